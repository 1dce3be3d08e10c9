// Subjects and observers: the model tells its views what changed. Notify calls every
// attached observer in the order of attachment, synchronously, on the caller's
// thread. An observer may attach or detach observers (itself included) from inside
// Update: a detached observer is not called again, one attached during a pass is
// first called by the next Notify. The subject does not own its observers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vmr::console {

class RSubject;

class RObserver {
 public:
  virtual ~RObserver() = default;
  virtual void Update(RSubject* subject, uint32_t code, void* data) = 0;
};

class RSubject {
 public:
  RSubject() = default;
  virtual ~RSubject() = default;
  RSubject(const RSubject&) = delete;
  RSubject& operator=(const RSubject&) = delete;

  // Appends; an observer attached twice is called twice.
  bool Attach(RObserver* observer);
  // Removes the first occurrence; false when not attached.
  bool Detach(RObserver* observer);
  // Calls Update(subject, code, data) on every observer; answers 1.
  int Notify(RSubject* subject, uint32_t code, void* data);
  int Notify(uint32_t code, void* data) { return Notify(this, code, data); }
  size_t ObserverCount() const;

 private:
  void Compact();
  std::vector<RObserver*> observers_;  // nullptr: detached during a pass
  int passes_ = 0;
};

}  // namespace vmr::console
