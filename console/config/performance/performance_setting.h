// One named performance setting: the four cache figures of an array (demand caching,
// look-ahead factor, write-back and write-through cache) under a name, and whether
// the user may delete it. A collectable of class 333 ("RUIPerformanceSetting"); its
// stored form is one record of the settings file:
//
//   +0  4 bytes  record marker "$##$"
//   +4  u32      demand caching
//   +8  u32      look-ahead caching factor
//   +12 u32      write-back cache (cache blocks)
//   +16 u32      write-through cache (cache blocks)
//   +20 i16      predefined (non-zero: the user may not delete it)
//   +22 u32      name length n (at most kMaxStoredName)
//   +26 n bytes  name, no terminator
//
// Restoring first skips, one byte at a time, whatever lies before the next marker.
// It fails (and the setting is to be discarded) at the end of the file, or when the
// body is cut short or names a length above kMaxStoredName.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/persist/collectable.h"

namespace vmr::console::config {

inline constexpr persist::ClassId kClassPerformanceSetting = 333;
inline constexpr const char kPerformanceSettingName[] = "RUIPerformanceSetting";
inline constexpr std::string_view kRecordMarker = "$##$";
// The record's name buffer holds 128 bytes with the terminator.
inline constexpr uint32_t kMaxStoredName = 127;
// The setting dialog refuses longer names.
inline constexpr size_t kMaxSettingName = 64;

class RUIPerformanceSetting : public persist::Collectable {
 public:
  RUIPerformanceSetting() = default;
  RUIPerformanceSetting(std::string name, uint32_t demand, uint32_t look_ahead,
                        uint32_t write_back, uint32_t write_through, int16_t predefined = 0)
      : demand(demand),
        look_ahead(look_ahead),
        write_back(write_back),
        write_through(write_through),
        name(std::move(name)),
        predefined(predefined) {}

  // A new empty setting (four zeros, no name, not predefined).
  std::unique_ptr<RUIPerformanceSetting> NewSpecies() const {
    return std::make_unique<RUIPerformanceSetting>();
  }
  std::unique_ptr<RUIPerformanceSetting> Copy() const {
    return std::make_unique<RUIPerformanceSetting>(*this);
  }
  // By name, byte for byte (case-sensitive).
  int CompareTo(const RUIPerformanceSetting& other) const { return name.compare(other.name); }
  // The four figures are equal (the name and the predefined flag do not count).
  bool SameValues(const RUIPerformanceSetting& other) const {
    return demand == other.demand && look_ahead == other.look_ahead &&
           write_back == other.write_back && write_through == other.write_through;
  }

  persist::ClassId IsA() const override { return kClassPerformanceSetting; }
  void SaveGuts(persist::RecordFile& file) const override;
  bool RestoreGuts(persist::RecordFile& file) override;

  uint32_t demand = 0;
  uint32_t look_ahead = 0;
  uint32_t write_back = 0;
  uint32_t write_through = 0;
  std::string name;
  int16_t predefined = 0;
};

}  // namespace vmr::console::config
