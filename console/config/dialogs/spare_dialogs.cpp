/*
 * Keeps the Create Spare choices consistent as a cascade: the adapter decides the array rows, the
 * chosen array's member size decides the drive rows, and button enabling follows last. Refill
 * reruns all three steps and SelectArray only the last two, so no list points into a stale one.
 * adapters_ is filled once here and never changed, which keeps the pointers in arrays_ and drives_
 * valid. Ok copies the chosen elements out, and Code and Request read only those copies.
 */
#include "console/config/dialogs/spare_dialogs.h"

#include "api/component_record.h"
#include "console/core/files/string_table.h"
#include "platform/bytes.h"

namespace vmr::console::config {

using namespace api::comp;

CreateSpareModel::CreateSpareModel(const ConfigFacts& facts, int32_t preset_array) : preset_(preset_array) {
  // An adapter is offered when it can take either kind of spare, or when it holds the preset array
  // even if it can take neither.
  for (const AdapterFacts& a : facts.adapters)
    if (a.can_pool_spare || a.can_dedicated_spare || (preset_ >= 0 && a.FindArray(preset_)))
      adapters_.push_back(a);
  adapter_ = adapters_.empty() ? -1 : 0;
  if (Preset()) {
    // With a preset, the adapter holding the preset array is chosen and Dedicated is fixed.
    // Without one, Dedicated starts only on an adapter with dedicated spares and no pool.
    for (size_t i = 0; i < adapters_.size(); ++i)
      if (adapters_[i].FindArray(preset_)) adapter_ = static_cast<int>(i);
    dedicated_ = true;
  } else if (const AdapterFacts* a = Adapter()) {
    dedicated_ = !(a->flags & kAfSparePool) && (a->flags & kAfDedicatedSpares);
  }
  Refill();
}

const AdapterFacts* CreateSpareModel::Adapter() const {
  return adapter_ >= 0 && adapter_ < static_cast<int>(adapters_.size()) ? &adapters_[adapter_] : nullptr;
}

void CreateSpareModel::SelectAdapter(int index) {
  if (Preset()) return;
  adapter_ = index >= 0 && index < static_cast<int>(adapters_.size()) ? index : -1;
  Refill();
}

void CreateSpareModel::SetDedicated(bool dedicated) {
  if (Preset()) return;
  dedicated_ = dedicated;
  Refill();
}

void CreateSpareModel::SelectArray(int index) {
  array_ = index >= 0 && index < static_cast<int>(arrays_.size()) ? index : -1;
  // Pool spares need no minimum, so required_mb_ is 0 and every free drive passes FillDrives. With
  // a preset, the drive list built by Refill is kept.
  required_mb_ = dedicated_ && array_ >= 0 ? arrays_[array_]->member_size_mb : 0;
  if (!Preset()) FillDrives();
  Enable();
}

void CreateSpareModel::Refill() {
  arrays_.clear();
  array_ = -1;
  required_mb_ = 0;
  const AdapterFacts* a = Adapter();
  if (a && dedicated_) {
    for (const ArrayFacts& x : a->arrays)
      if (x.takes_dedicated_spare || x.element == preset_) arrays_.push_back(&x);
    for (size_t i = 0; i < arrays_.size(); ++i)
      if (Preset() ? arrays_[i]->element == preset_ : i == 0) array_ = static_cast<int>(i);
    if (array_ >= 0) required_mb_ = arrays_[array_]->member_size_mb;
  }
  FillDrives();
  Enable();
}

void CreateSpareModel::FillDrives() {
  drives_.clear();
  drive_ = -1;
  const AdapterFacts* a = Adapter();
  if (!a || (dedicated_ && array_ < 0)) return;
  for (const DriveFacts& d : a->free_drives)
    if (!dedicated_ || d.SizeMb() >= required_mb_) drives_.push_back(&d);
  if (!drives_.empty()) drive_ = 0;
}

void CreateSpareModel::Enable() {
  buttons_ = Buttons{};
  const AdapterFacts* a = Adapter();
  if (!a) return;
  const bool pool = a->flags & kAfSparePool;
  const bool dedicated = a->flags & kAfDedicatedSpares;
  if (Preset()) {
    buttons_.dedicated_enabled = true;
  } else {
    buttons_.pool_enabled = pool;
    buttons_.dedicated_enabled = dedicated;
    // Dedicated survives only where the adapter has dedicated spares. Otherwise the kind becomes
    // Dedicated only on an adapter with dedicated spares and no pool, so clicking Pool there turns
    // back into Dedicated.
    if (!(dedicated_ && dedicated)) dedicated_ = !pool && dedicated;
    // An adapter without a free drive offers neither kind (the dialog is left with
    // Cancel). A list empty only because of the kind chosen (Dedicated, with no array
    // that takes a spare or none with members small enough) keeps both kinds, so the
    // administrator can go back to Pool.
    if (a->free_drives.empty()) buttons_.pool_enabled = buttons_.dedicated_enabled = false;
  }
  buttons_.ok_enabled = !drives_.empty();
  buttons_.drives_enabled = !drives_.empty();
  buttons_.arrays_enabled = !arrays_.empty() && dedicated_;
}

Message CreateSpareModel::Ok() {
  if (!Adapter() || drive_ < 0) return MakeMessage(kCfgNoDriveSelected);
  if (dedicated_) {
    if (array_ < 0) return MakeMessage(kCfgNoArraySelected);
    if (drives_[drive_]->SizeMb() < required_mb_) return MakeMessage(kCfgSpareTooSmall);
  }
  // Before a successful Ok, Code answers 41 and Request carries the device -1 with all bits set.
  chosen_drive_ = drives_[drive_]->element;
  chosen_array_ = dedicated_ ? arrays_[array_]->element : -1;
  return {};
}

uint32_t CreateSpareModel::Code() const {
  return dedicated_ && chosen_array_ >= 0 ? 6u : 41u;
}

CreateSpareRequest CreateSpareModel::Request() const {
  CreateSpareRequest r{};
  platform::StoreU32(r.data() + api::spare_request::kDevice, static_cast<uint32_t>(chosen_drive_));
  if (Code() == 6u)
    platform::StoreU32(r.data() + api::spare_request::kArray, static_cast<uint32_t>(chosen_array_));
  return r;
}

ForceSpareModel::ForceSpareModel(const ArrayFacts* array) : array_(array) {
  if (array_) members_ = array_->members;
  if (!members_.empty()) selected_ = 0;
}

}  // namespace vmr::console::config
