// The data object of a storage enclosure (a SCSI processor device that reports its
// slots, fans, power supplies and temperature sensors).
#pragma once

#include <cstdint>
#include <string>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

enum EnclosurePicture : int32_t { kPicEnclosure = 229, kPicProcessor = 211 };

class RUIEncl : public RUIData {
 public:
  static constexpr UIClass kClass = UIClass::kEncl;
  // Fetches the element at once.
  explicit RUIEncl(const RElementKey& key);

  void Refresh() override;
  // Element notifications are ignored: the views refresh the object when told.
  void Update(RSubject*, uint32_t, void*) override {}
  bool GetDisplayRow(RUIDisplayInfo& row) override;
  RUIAdapter* GetAdapter() const override;
  bool PauseIO(const PauseRequest*) override { return true; }
  bool GetTypeAndId(int* type, int* id) const override;
  int CompareTo(const RUIData* other) const override;

  // Accessors; without a record they answer the values in brackets.
  bool IsPresent() const;             // [false]
  uint32_t GetStatus() const;         // [255]
  uint32_t GetType() const;           // [0]
  uint32_t GetScsiId() const;         // [65535]
  uint32_t GetLun() const;            // [65535]
  uint32_t GetChannelNumber() const;  // [65535]
  uint32_t GetBusNumber() const;      // [65535]; 255 unknown
  uint32_t GetSlotCount() const;      // [65535]
  uint32_t GetFanCount() const;       // [65535]
  uint32_t GetPowerSupplyCount() const;         // [65535]
  uint32_t GetTemperatureSensorCount() const;   // [65535]
  std::string GetManufacturer() const;          // ["ERROR"]
  std::string GetFirmwareRevision() const;      // ["ERROR"]
  std::string GetIdentification() const;        // ["ERROR"]
  std::string GetProduct() const;               // ["ERROR"]
  std::string GetDiagnostics() const;           // ["ERROR"]
  // The identification without trailing blanks, each byte as two lower-case hex digits.
  std::string GetNameHex() const;
  uint32_t GetInstalled() const;        // [0]
  uint32_t GetPowerOnMinutes() const;   // type 2 only, else 0
  uint32_t GetPowerOnCycles() const;    // type 2 only, else 0
  uint32_t GetSensorSlots() const;      // 15 for type 2, else 0 [65535]
  // False only when some unit reports a fault (a fan malfunctioning, a supply in a
  // bad state); units not installed or in an unknown state do not count. [true]
  bool AllFansOK() const;
  bool AllPowerSuppliesOK() const;
  int GetFanStatus(int i) const;        // [-1]
  int GetPowerSupplyStatus(int i) const;  // [-1]
  int GetTemperature(int i) const;      // [-1]
  bool IsTemperatureAlert(int i) const;
  int GetDoorLockStatus() const;
  bool IsOverTemperature() const;
  bool HasInformation() const { return IsPresent(); }

  const std::string& Name() const { return name_; }
  const std::string& StatusText() const { return status_; }
  const std::string& TypeText() const { return type_; }
  int32_t Picture() const { return picture_; }

 private:
  void Decode();

  std::string name_;
  std::string status_;
  std::string type_;
  int32_t picture_ = 0;
};

}  // namespace vmr::console::config
