#include "console/core/model/subject.h"

#include <algorithm>

namespace vmr::console {

bool RSubject::Attach(RObserver* observer) {
  if (!observer) return false;
  observers_.push_back(observer);
  return true;
}

bool RSubject::Detach(RObserver* observer) {
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it == observers_.end() || observer == nullptr) return false;
  if (passes_ > 0) {
    *it = nullptr;  // the running pass skips it; compacted when the pass ends
  } else {
    observers_.erase(it);
  }
  return true;
}

int RSubject::Notify(RSubject* subject, uint32_t code, void* data) {
  ++passes_;
  // Index walk over the entries present at the start: entries appended meanwhile wait
  // for the next pass, and a detached entry reads as nullptr.
  const size_t count = observers_.size();
  for (size_t i = 0; i < count && i < observers_.size(); ++i) {
    RObserver* o = observers_[i];
    if (o) o->Update(subject, code, data);
  }
  if (--passes_ == 0) Compact();
  return 1;
}

size_t RSubject::ObserverCount() const {
  return static_cast<size_t>(
      std::count_if(observers_.begin(), observers_.end(), [](RObserver* o) { return o != nullptr; }));
}

void RSubject::Compact() {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr), observers_.end());
}

}  // namespace vmr::console
