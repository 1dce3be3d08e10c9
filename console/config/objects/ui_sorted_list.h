// The objects of one kind of a configuration document, sorted by the class's own
// order, owned by the list (clearing it destroys them). Look-ups by key are kept in
// an index, so a document of several hundred devices links its arrays quickly.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

class RUISortedList : public RObserver {
 public:
  RUISortedList() = default;
  RUISortedList(const RUISortedList&) = delete;
  RUISortedList& operator=(const RUISortedList&) = delete;

  // Inserts in sort order (after equal ones); answers the stored object.
  RUIData* Insert(std::unique_ptr<RUIData> object);
  // The first object whose key equals `key`, or nullptr.
  RUIData* FindByKey(const RElementKey& key) const;
  // The number of RUIScsi objects held.
  size_t CountDevices() const;
  // With an element as data: passes (subject, code, data) to the object of the
  // element's key.
  void Update(RSubject* subject, uint32_t code, void* data) override;
  void Clear();

  size_t size() const { return objects_.size(); }
  bool empty() const { return objects_.empty(); }
  RUIData* at(size_t i) const { return objects_[i].get(); }
  const std::vector<std::unique_ptr<RUIData>>& Objects() const { return objects_; }

 private:
  std::vector<std::unique_ptr<RUIData>> objects_;
  std::multimap<RElementKey, RUIData*> by_key_;
};

}  // namespace vmr::console::config
