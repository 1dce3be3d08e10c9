// One link from an element to another: the other element's type (which names the
// dictionary to find it in) and its key. Stored as the type (16-bit) followed by the
// key stored recursively.
#pragma once

#include "console/core/model/element_key.h"

namespace vmr::console {

class RLink : public persist::Collectable {
 public:
  RLink() = default;
  RLink(int32_t type, RElementKey key) : type_(type), key_(key) {}
  RLink(const RLink&) = default;
  RLink& operator=(const RLink&) = default;

  int32_t Type() const { return type_; }
  const RElementKey& Key() const { return key_; }
  bool Matches(int32_t type, const RElementKey& key) const { return type_ == type && key_ == key; }

  persist::ClassId IsA() const override { return kClassLink; }
  void SaveGuts(persist::RecordFile& f) const override;
  bool RestoreGuts(persist::RecordFile& f) override;

 private:
  int32_t type_ = 0;
  RElementKey key_;
};

}  // namespace vmr::console
