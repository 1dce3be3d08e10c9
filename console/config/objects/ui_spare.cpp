/*
 * Decodes a spare from its record and its child drive: Refresh fetches the element, decides
 * whether the spare is dedicated and picks its picture from the drive. The drive, the first child
 * RUIScsi, supplies state, size, product and blinking; the adapter is taken from the drive, and a
 * dedicated spare's array is its first parent RUIArray, cached in array_. Blink, Delete and
 * TestSpares send their requests through Submit.
 */
#include "console/config/objects/ui_spare.h"

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/model/element_types.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace sp = api::comp::spare;

RUISpare::RUISpare(const RElementKey& key) : RUIData(kClass, kTypeSpare, key) { FetchElement(); }

RUIAdapter* RUISpare::GetAdapter() const {
  const RUIScsi* drive = Drive();
  return drive ? drive->GetAdapter() : nullptr;
}

uint32_t RUISpare::SpareNumber() const { return Record().U32(sp::kDevice); }

void RUISpare::Refresh() {
  FetchElement();
  // Only a record with the dedicated bit keeps an array; without the bit array_ is reset, dropping
  // any array found earlier.
  array_ = (Record().U32(sp::kType) & api::comp::kSpareDedicatedBit) ? FirstParent<RUIArray>()
                                                                     : nullptr;
  const RUIScsi* drive = Drive();
  // A missing drive shows as down, and a paused drive shows as paused whatever its state.
  if (!drive) {
    picture_ = kPicSpareDown;
  } else if (drive->IsPaused()) {
    picture_ = kPicSparePaused;
  } else {
    switch (drive->GetState()) {
      case api::comp::kDeviceDown: picture_ = kPicSpareDown; break;
      case api::comp::kDeviceDeleted: picture_ = kPicSpareDeleted; break;
      default: picture_ = kPicSpare; break;
    }
  }
}

bool RUISpare::IsDedicated() {
  // While array_ is empty the first parent array is looked up again, so a spare under an array
  // counts as dedicated even when Refresh found no dedicated bit.
  if (!array_) array_ = FirstParent<RUIArray>();
  return array_ != nullptr;
}

std::string RUISpare::GetArrayName() { return IsDedicated() ? array_->Name() : std::string(); }

bool RUISpare::GetInformation(SpareInformation& out) {
  const RUIScsi* drive = Drive();
  if (!HasRecord() || !drive) return false;
  const RUIAdapter* adapter = GetAdapter();
  out = SpareInformation{};
  out.server_name = GetServerName();
  out.state = drive->StateText();
  if (IsDedicated()) {
    out.target = std::string(text::kFor) + array_->Name();
  } else {
    out.target = text::kForPool;
    std::vector<RUIArray*> arrays;
    // A pool spare lists each array of its adapter that CanUseSpare accepts; without an adapter
    // the list stays empty.
    if (adapter) adapter->GetArrays(arrays);
    for (const RUIArray* a : arrays) {
      if (!a->CanUseSpare(this)) continue;
      out.servable.push_back(Format(text::kServableLine, a->Name().c_str(),
                                    std::string(RaidTypeText(a->RaidType())).c_str()));
    }
  }
  out.product = drive->Product();
  out.capacity = Format(text::kMb, static_cast<int>(drive->GetSizeMB()));
  out.adapter_model = adapter ? adapter->GetModelName() : std::string();
  out.picture = kPicSparePage;
  return true;
}

bool RUISpare::CanBlink() const {
  const RUIScsi* drive = Drive();
  return drive && drive->CanBlink();
}

bool RUISpare::CanDelete() {
  const RUIScsi* drive = Drive();
  // Refused for a missing, down or paused drive, and for a dedicated spare whose array is running
  // a utility.
  if (!drive || drive->GetState() == api::comp::kDeviceDown || drive->IsPaused()) return false;
  return !IsDedicated() || !array_->UtilityRunning();
}

uint32_t RUISpare::GetDriveState() const {
  const RUIScsi* drive = Drive();
  return drive ? drive->GetState() : 0;
}

uint32_t RUISpare::GetSizeMB() const {
  const RUIScsi* drive = Drive();
  return drive ? drive->GetSizeMB() : 0;
}

bool RUISpare::Blink(bool on) {
  RUIScsi* drive = Drive();
  if (!drive) return false;
  // Turning the light on goes through the drive; turning it off sends a stop request naming the
  // spare's own element.
  if (on) return drive->BlinkOn();
  std::array<uint8_t, api::blink_request::kWireSize> request{};
  request[api::blink_request::kScope] = 0;
  platform::StoreU32(request.data() + api::blink_request::kElement,
                     static_cast<uint32_t>(GetKey().Element()));
  request[api::blink_request::kMode] = api::blink_request::kBlinkStop;
  return Submit(CMD_BLINK_LIGHT, request);
}

bool RUISpare::Delete() {
  std::array<uint8_t, api::spare_request::kWireSize> request{};
  platform::StoreU32(request.data() + api::spare_request::kDevice, SpareNumber());
  // A dedicated spare's request also carries its array's element number and uses the dedicated
  // command; a pool spare sends only the spare number.
  if (IsDedicated()) {
    platform::StoreU32(request.data() + api::spare_request::kArray,
                       static_cast<uint32_t>(array_->GetKey().Element()));
    return Submit(CMD_DELETE_SPARE, request);
  }
  return Submit(CMD_DELETE_POOL_SPARE, request);
}

bool RUISpare::TestSpares(JobRequest& request) { return Submit(CMD_TEST_SPARES, request); }

int RUISpare::CompareTo(const RUIData* other) const {
  // A null object or one of another class always sorts after this one; spares order among
  // themselves by element number.
  if (!other || other->Class() != kClass) return -1;
  const int32_t a = GetKey().Element(), b = other->GetKey().Element();
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool RUISpare::GetDisplayRow(RUIDisplayInfo& row) {
  const RUIScsi* drive = Drive();
  if (!HasRecord() || !drive) return false;
  row = RUIDisplayInfo{};
  row.picture = picture_;
  if (IsDedicated()) {
    row.list_name = Format(text::kSpareFor, array_->Name().c_str());
    row.utilization = text::kDedicatedSpare;
  } else {
    row.list_name = text::kPoolSpare;
    std::vector<RUIArray*> arrays;
    if (const RUIAdapter* adapter = GetAdapter()) adapter->GetArrays(arrays);
    std::string names;
    for (const RUIArray* a : arrays) {
      if (!a->CanUseSpare(this)) continue;
      // The first name is led by a space and each later one by the join text: arrays A and B give
      // " 'A'", the join text, then "'B'".
      names += names.empty() ? " " : text::kListJoin;
      names += "'" + a->Name() + "'";
    }
    // Empty when the adapter has no array this spare could serve.
    if (!names.empty()) row.utilization = Format(text::kSpareForList, names.c_str());
  }
  row.tree_label = row.list_name;
  row.status = drive->StateText();
  row.capacity = drive->Product();
  return true;
}

}  // namespace vmr::console::config
