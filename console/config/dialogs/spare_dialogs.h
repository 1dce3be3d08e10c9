// The create-spare and force-spare dialogs without a screen. Create Spare chooses an
// adapter, the kind of spare (pool or dedicated), for a dedicated spare the array it
// protects, and the drive; it opens either with nothing preset or with an array
// preset (the array's "Create Dedicated Spare"). Force a Spare chooses the member of
// an array that a spare is to replace. Neither sends anything: the caller does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "api/service_records.h"
#include "console/config/wizard/create_array_wizard.h"
#include "console/config/wizard/wizard_facts.h"

namespace vmr::console::config {

using CreateSpareRequest = std::array<uint8_t, api::spare_request::kWireSize>;

class CreateSpareModel {
 public:
  // `preset_array`: the element of the array that a dedicated spare is for, or -1.
  CreateSpareModel(const ConfigFacts& facts, int32_t preset_array = -1);

  bool Preset() const { return preset_ >= 0; }
  const std::vector<AdapterFacts>& Adapters() const { return adapters_; }
  int AdapterIndex() const { return adapter_; }
  const AdapterFacts* Adapter() const;
  void SelectAdapter(int index);
  // "Pool" (false) or "Dedicated" (true) clicked.
  void SetDedicated(bool dedicated);
  bool Dedicated() const { return dedicated_; }

  // The array rows (dedicated spares only) and the drive rows, with their selections.
  const std::vector<const ArrayFacts*>& Arrays() const { return arrays_; }
  int ArrayIndex() const { return array_; }
  void SelectArray(int index);
  const std::vector<const DriveFacts*>& Drives() const { return drives_; }
  int DriveIndex() const { return drive_; }
  void SelectDrive(int index) { drive_ = index >= 0 && index < static_cast<int>(drives_.size()) ? index : -1; }
  uint32_t RequiredMb() const { return required_mb_; }

  struct Buttons {
    bool pool_enabled = false, dedicated_enabled = false;
    bool ok_enabled = false, drives_enabled = false, arrays_enabled = false;
  };
  const Buttons& Enabling() const { return buttons_; }

  // OK: a message when a choice is missing or too small; else the results are set.
  Message Ok();
  int32_t ChosenDrive() const { return chosen_drive_; }
  int32_t ChosenArray() const { return chosen_array_; }
  // Command 6 (dedicated, with an array) or 41 (pool), and its request.
  uint32_t Code() const;
  CreateSpareRequest Request() const;

 private:
  void Refill();
  void FillDrives();
  void Enable();

  std::vector<AdapterFacts> adapters_;
  int adapter_ = -1;
  int32_t preset_ = -1;
  bool dedicated_ = false;
  std::vector<const ArrayFacts*> arrays_;
  int array_ = -1;
  std::vector<const DriveFacts*> drives_;
  int drive_ = -1;
  uint32_t required_mb_ = 0;
  Buttons buttons_;
  int32_t chosen_drive_ = -1;
  int32_t chosen_array_ = -1;
};

class ForceSpareModel {
 public:
  explicit ForceSpareModel(const ArrayFacts* array);
  // The members that a spare may replace (never a spare), by location.
  const std::vector<DriveFacts>& Members() const { return members_; }
  bool Enabled() const { return array_ != nullptr; }
  int Selected() const { return selected_; }
  void Select(int index) { selected_ = index >= 0 && index < static_cast<int>(members_.size()) ? index : -1; }
  // The member chosen at OK, or -1 when nothing is selected (OK then does nothing).
  int32_t Chosen() const { return selected_ < 0 ? -1 : members_[selected_].element; }

 private:
  const ArrayFacts* array_;
  std::vector<DriveFacts> members_;
  int selected_ = -1;
};

}  // namespace vmr::console::config
