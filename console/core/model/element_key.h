// The key of every element: the server's number and the element's number. A
// server's own key is (n, 1); the null key (0, 0) is what a lookup answers when
// nothing is found.
#pragma once

#include <cstdint>
#include <string>

#include "console/core/model/element_types.h"
#include "platform/persist/collectable.h"

namespace vmr::console {

class RElementKey : public persist::Collectable {
 public:
  RElementKey() = default;
  RElementKey(int32_t system, int32_t element) : system_(system), element_(element) {}
  RElementKey(const RElementKey&) = default;
  RElementKey& operator=(const RElementKey&) = default;

  static const RElementKey& Null();
  static RElementKey ServerKey(int32_t system) { return RElementKey(system, 1); }

  int32_t System() const { return system_; }
  int32_t Element() const { return element_; }
  bool IsNull() const { return system_ == 0 && element_ == 0; }
  RElementKey SystemKey() const { return IsNull() ? RElementKey() : RElementKey(system_, 1); }
  // The name of the listed server this key belongs to; empty when none is listed.
  std::string GetServerName() const;
  uint32_t Hash() const {
    return (static_cast<uint32_t>(element_) & 0xFFFF) |
           ((static_cast<uint32_t>(system_) & 0xFFFF) << 4);
  }

  bool operator==(const RElementKey& o) const {
    return system_ == o.system_ && element_ == o.element_;
  }
  // Keys order by server, then element: the dictionaries' iteration order.
  bool operator<(const RElementKey& o) const {
    return system_ != o.system_ ? system_ < o.system_ : element_ < o.element_;
  }

  persist::ClassId IsA() const override { return kClassElementKey; }
  void SaveGuts(persist::RecordFile& f) const override;
  bool RestoreGuts(persist::RecordFile& f) override;

 private:
  int32_t system_ = 0;
  int32_t element_ = 0;
};

}  // namespace vmr::console
