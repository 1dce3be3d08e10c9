// The data object of one SCSI device on a channel: a disk or another peripheral. It
// decodes the device's type, use, state and location texts, keeps the lists of the
// arrays and spares that use the device, and offers blink, pause I/O and down-drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

class RUIArray;
class RUIChannel;
class RUISpare;

inline constexpr uint16_t kNoScsiIdValue = 65535;

// The state word of a disk drive: "OK", "down" ("failed spare" for a spare),
// "in recovery", ...
const char* DiskStateWord(uint32_t state, bool spare);

// What the device's Status and Description pages show.
struct DeviceDescription {
  std::string type;
  std::string server_name;
  std::string adapter_model;
  std::string location;
  uint16_t scsi_id = 0;
  std::string state;
  uint8_t device_number = 0;
  uint32_t flags = 0;
  std::string use;
  uint32_t partition_flags = 0;
  std::string capacity;
  std::string vendor;
  std::string product;
  std::string revision;
  std::string smart;
  std::vector<std::string> usage_lines;  // when more than one array or spare uses it
  std::string partition_bit1_text;  // "Yes"/"No", or "Not Available"
  std::string partition_bit0_text;
  int32_t picture = 0;
};

class RUIScsi : public RUIData {
 public:
  static constexpr UIClass kClass = UIClass::kScsi;
  // Fetches the element at once (so that it sorts when linked); decodes on Refresh.
  explicit RUIScsi(const RElementKey& key);

  void Refresh() override;
  // Element notifications are ignored: the views refresh the object when told.
  void Update(RSubject*, uint32_t, void*) override {}
  bool GetDisplayRow(RUIDisplayInfo& row) override;
  RUIAdapter* GetAdapter() const override;
  bool BlinkOn() override;
  bool BlinkOff();
  bool IsPaused() const override;
  bool PauseIO(const PauseRequest* request) override;
  bool CanPauseIO() const override;
  bool GetTypeAndId(int* type, int* id) const override;
  int CompareTo(const RUIData* other) const override;
  // The channel above the device (its first parent channel).
  RUIChannel* GetChannel() const;

  bool GetDescription(DeviceDescription& out) const;
  bool DownDrive();
  bool IsAvailable() const;
  bool CanBlink() const;
  bool CanDownDrive() const;
  bool CanCheckPartition() const;
  // Asks the server for the partition state again; false (flags kept) when the check
  // is not possible or the server does not answer.
  bool CheckPartition();

  bool IsDisk() const;
  uint32_t PeripheralType() const;
  uint32_t GetState() const;  // 0 without record
  uint16_t GetScsiId() const;  // 65535 without record
  uint32_t CapacityBlocks() const;
  uint32_t GetSizeMB() const { return CapacityBlocks() / 2048; }
  uint32_t StateFlags() const { return state_flags_; }
  uint32_t PartitionFlags() const { return partition_flags_; }
  std::string Vendor() const;
  std::string Product() const;
  std::string Revision() const;
  std::string LocationText() const;
  std::string ShortLocationText() const;
  const std::string& UseText() const { return use_; }
  const std::string& TypeText() const { return type_; }
  std::string StateText() const;
  int32_t Picture() const { return picture_; }
  int32_t DescriptionPicture() const { return description_picture_; }
  const std::vector<RUIArray*>& Arrays() const { return arrays_; }
  const std::vector<RUISpare*>& Spares() const { return spares_; }

 private:
  void Decode();

  std::string use_;
  std::string type_;
  int32_t picture_ = 0;
  int32_t description_picture_ = 0;
  uint32_t state_flags_ = 0;
  uint32_t partition_flags_ = 0;
  std::vector<RUIArray*> arrays_;
  std::vector<RUISpare*> spares_;
};

}  // namespace vmr::console::config
