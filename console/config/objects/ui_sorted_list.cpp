/*
 * Owns its objects in a vector kept in CompareTo order, with a multimap from key to the same raw
 * pointers; Insert and Clear keep both in step, and Update forwards element notifications through
 * the key index.
 */
#include "console/config/objects/ui_sorted_list.h"

#include <algorithm>
#include <iterator>

namespace vmr::console::config {

RUIData* RUISortedList::Insert(std::unique_ptr<RUIData> object) {
  if (!object) return nullptr;
  RUIData* raw = object.get();
  // upper_bound puts the new object after every one it compares equal to, so equal objects keep
  // their insertion order.
  auto at = std::upper_bound(objects_.begin(), objects_.end(), raw,
                             [](const RUIData* a, const std::unique_ptr<RUIData>& b) {
                               return a->CompareTo(b.get()) < 0;
                             });
  objects_.insert(at, std::move(object));
  by_key_.emplace(raw->GetKey(), raw);
  return raw;
}

RUIData* RUISortedList::FindByKey(const RElementKey& key) const {
  auto range = by_key_.equal_range(key);
  if (range.first == range.second) return nullptr;
  // With a single match no scan of the list is needed.
  if (std::next(range.first) == range.second) return range.first->second;
  // The first in list order when several objects share a key.
  RUIData* first = nullptr;
  size_t best = objects_.size();
  for (auto it = range.first; it != range.second; ++it) {
    // The scan stops at the best position found so far, so each further match checks only earlier
    // places.
    for (size_t i = 0; i < objects_.size() && i < best; ++i) {
      if (objects_[i].get() == it->second) {
        best = i;
        first = it->second;
      }
    }
  }
  return first;
}

size_t RUISortedList::CountDevices() const {
  return static_cast<size_t>(std::count_if(objects_.begin(), objects_.end(), [](const auto& o) {
    return o->Class() == UIClass::kScsi;
  }));
}

void RUISortedList::Update(RSubject* subject, uint32_t code, void* data) {
  if (!data) return;
  const auto* element = static_cast<const RElement*>(data);
  if (RUIData* object = FindByKey(element->Key())) object->Update(subject, code, data);
}

void RUISortedList::Clear() {
  // The index points into objects_, so it is emptied before those objects are destroyed.
  by_key_.clear();
  objects_.clear();
}

}  // namespace vmr::console::config
