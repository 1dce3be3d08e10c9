// An enclosure (element type 13): its identification texts, location numbers and
// component counts derived from its component record, and the status queries of its
// fans, power supplies, door lock and temperature sensors read from the record's
// status area.
//
// What a caller may rely on: an enclosure whose record is not of the SAF-TE format,
// or whose status word is above 1, is stored but marked invalid and answers 0 for
// every status query. A query never reads past the record: an index at or above its
// count, or counts whose status area would not fit in the record, answer 0.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/component_record.h"
#include "platform/bytes.h"
#include "console/core/model/element.h"

namespace vmr::console {

// Answers of the status queries (0 means "not reported").
enum FanStatus : int {
  kFanUnknown = 0,
  kFanOperational = 1,
  kFanMalfunctioning = 2,
  kFanAbsent = 3
};
enum PowerStatus : int {
  kPowerUnknown = 0,
  kPowerStatusOn = 1,
  kPowerStatusOff = 2,
  kPowerStatusBadOn = 3,
  kPowerStatusBadOff = 4,
  kPowerStatusNotReported = 5,
  kPowerStatusAbsent = 6,
};
enum DoorStatus : int {
  kDoorUnknown = 0,
  kDoorStatusLocked = 1,
  kDoorStatusUnlocked = 2,
  kDoorAbsent = 3
};

// The status word a console-side event sets: not responding, or responding again.
inline constexpr int32_t kEnclosureWordLost = -1;
inline constexpr int32_t kEnclosureWordBack = 1;

class REnclosureElement
    : public RElementClass<REnclosureElement, kTypeEnclosure, kClassEnclosure> {
 public:
  void CopyFrom(const RElement& other) override;
  void SetRecord(const uint8_t* record, size_t size) override;
  void Refresh() override;
  void OnEvent(uint32_t code, const uint8_t* event) override;

  const std::string& Vendor() const { return vendor_; }
  const std::string& Revision() const { return revision_; }
  const std::string& SerialText() const { return serial_; }
  const std::string& EnclosureName() const { return name_; }
  const std::string& Product() const { return product_; }
  int32_t StatusWord() const { return status_word_; }
  uint8_t Format() const { return format_; }
  bool Valid() const { return valid_ != 0; }
  // In the element's order: SCSI ID, LUN, channel number, bus number.
  uint16_t Location(int i) const { return i >= 0 && i < 4 ? location_[i] : 0; }
  uint16_t SlotCount() const { return slots_; }
  uint16_t FanCount() const { return fans_; }
  uint16_t PowerSupplyCount() const { return supplies_; }
  uint16_t SensorCount() const { return sensors_; }
  bool DoorLockPresent() const { return door_lock_ != 0; }
  // Read from the kept record whatever its format, each within its own slot.
  bool Present() const { return Record()[api::comp::enclosure::kPresent] != 0; }
  uint8_t Installed() const { return Record()[api::comp::enclosure::kInstalled]; }
  uint32_t PowerOnMinutes() const {
    return platform::LoadU32(Record().data() + api::comp::enclosure::kPowerOnMinutes);
  }
  uint32_t PowerOnCycles() const {
    return platform::LoadU32(Record().data() + api::comp::enclosure::kPowerOnCycles);
  }
  std::string Diagnostics() const {
    return platform::LoadText(Record().data() + api::comp::enclosure::kDiagnostics,
                              api::comp::enclosure::kDiagnosticsSize);
  }
  bool SpeakerPresent() const { return speaker_ != 0; }

  int FanState(int i) const;
  int PowerSupplyState(int i) const;
  int DoorLockState(int i) const;
  // The sensor's reading, in degrees Fahrenheit; 0 when not reported.
  int Temperature(int i) const;
  bool TemperatureAlert(int i) const;
  bool OverTemperature() const;

 private:
  // Where the status area's parts lie for the element's counts; nothing when the
  // record is not a valid SAF-TE record or the area would not fit in it.
  std::optional<api::comp::EnclosureLayout> Layout() const;

  std::string vendor_;
  std::string revision_;
  std::string serial_;
  std::string name_;
  std::string product_;
  int32_t status_word_ = 0;
  uint8_t format_ = 0;
  uint8_t valid_ = 0;
  uint16_t location_[4] = {0, 0, 0, 0};
  uint16_t slots_ = 0;
  uint16_t fans_ = 0;
  uint16_t supplies_ = 0;
  uint16_t sensors_ = 0;
  uint8_t door_lock_ = 0;
  uint8_t speaker_ = 0;
};

}  // namespace vmr::console
