/*
 * Represents one SCSI device under a channel, usually a disk, for the configuration console.
 * Refresh reloads the record, decodes the state-flag bits and gathers the arrays and spares that
 * use the disk. It then may ask the server to check partitions and finally calls Decode, which
 * builds the type text, the usage text and the pictures. State, location and description texts are
 * built on demand from the record, those cached lists, the parent channel and the adapter. Blink,
 * pause and down actions fill fixed-size wire requests and pass them to Submit.
 */
#include "console/config/objects/ui_scsi.h"

#include <algorithm>

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_channel.h"
#include "console/config/objects/ui_spare.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/files/string_table.h"
#include "console/core/model/element_types.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace dev = api::comp::device;
using namespace api::comp;

namespace {

constexpr int32_t kPicDiskOk = 195;
constexpr int32_t kPicDiskDown = 196;
constexpr int32_t kPicDiskOther = 197;
constexpr int32_t kPicDiskBusy = 198;
constexpr int32_t kPicDiskPaused = 199;
constexpr int32_t kPicOtherDevice = 207;
constexpr int32_t kPicDiskPage = 501;
// Kind value written into the partition-check request to mark the target as a device.
constexpr uint32_t kPartitionKindDevice = 4;

// Two distinct state codes both count as healthy for pictures, availability and the down action.
bool Good(uint32_t state) { return state == kDeviceOk || state == kDeviceGood; }

// Pictures by peripheral type 1 to 9: state good, other state, description page.
struct TypePictures {
  int32_t good, other, page;
};
// Indexed directly by peripheral type; row 0 only fills the slot, so types 1 to 9 line up. Decode
// checks the type against the table size before indexing.
constexpr TypePictures kTypePictures[] = {
    {0, 0, 0},       {220, 221, 503}, {209, 210, 504}, {211, 212, 505}, {222, 223, 506},
    {184, 185, 502}, {213, 214, 507}, {205, 206, 508}, {191, 192, 509}, {193, 194, 510},
};

}  // namespace

// Only fetches the element; the use text, the pictures and the parent lists stay empty until the
// first Refresh.
RUIScsi::RUIScsi(const RElementKey& key) : RUIData(kClass, kTypeDevice, key) { FetchElement(); }

uint32_t RUIScsi::PeripheralType() const { return Record().U16(dev::kPeripheralType); }
bool RUIScsi::IsDisk() const { return HasRecord() && PeripheralType() == kPeriphDisk; }
uint32_t RUIScsi::GetState() const { return Record().U32(dev::kState); }
uint16_t RUIScsi::GetScsiId() const {
  return HasRecord() ? Record().U16(dev::kScsiId) : kNoScsiIdValue;
}
uint32_t RUIScsi::CapacityBlocks() const { return Record().U32(dev::kCapacityBlocks); }
std::string RUIScsi::Vendor() const {
  return TrimRight(Record().Text(dev::kVendor, dev::kVendorSize));
}
std::string RUIScsi::Product() const {
  return TrimRight(Record().Text(dev::kProduct, dev::kProductSize));
}
std::string RUIScsi::Revision() const {
  return TrimRight(Record().Text(dev::kRevision, dev::kRevisionSize));
}

RUIChannel* RUIScsi::GetChannel() const { return FirstParent<RUIChannel>(); }

RUIAdapter* RUIScsi::GetAdapter() const {
  const RUIChannel* channel = GetChannel();
  return channel ? channel->GetAdapter() : nullptr;
}

void RUIScsi::Refresh() {
  FetchElement();
  const uint8_t bits = Record().U8(dev::kStateFlags);
  // The low three record bits are reversed into bits 3, 2 and 1. For example, 0x3 gives 8|4 = 12
  // and 0x4 gives 2.
  state_flags_ = ((bits & 0x1) ? 8u : 0u) | ((bits & 0x2) ? 4u : 0u) | ((bits & 0x4) ? 2u : 0u);
  // The lists are cleared before being gathered again, so non-disks keep none; only disks collect
  // arrays and spares.
  arrays_.clear();
  spares_.clear();
  if (IsDisk()) {
    CollectParents(arrays_);
    CollectParents(spares_);
    // Must follow the collection, because CanCheckPartition requires both lists to be empty.
    // Decode comes after it because the use text reads partition_flags_.
    CheckPartition();
  }
  Decode();
}

bool RUIScsi::CanCheckPartition() const {
  const RUIAdapter* adapter = GetAdapter();
  // A missing adapter does not block the check; only an adapter that lacks the feature bit does.
  if (adapter && !(adapter->GetFeatureFlags2() & kAf2CheckPartitions)) return false;
  const uint32_t state = GetState();
  // Only unused disks whose state lies between 3 and 7 inclusive are checked.
  return IsDisk() && arrays_.empty() && spares_.empty() && state >= 3 && state <= 7;
}

bool RUIScsi::CheckPartition() {
  if (!CanCheckPartition()) return false;
  // The zeroed buffer carries the element and kind out, and Submit's answer is read back from the
  // result offset of the same buffer.
  std::array<uint8_t, api::partition_request::kWireSize> request{};
  platform::StoreU32(request.data() + api::partition_request::kElement,
                     static_cast<uint32_t>(GetKey().Element()));
  platform::StoreU32(request.data() + api::partition_request::kKind, kPartitionKindDevice);
  if (!Submit(CMD_CHECK_PARTITION, request)) return false;
  // On a failed submit the earlier partition flags are kept unchanged.
  partition_flags_ = platform::LoadU32(request.data() + api::partition_request::kResult);
  return true;
}

void RUIScsi::Decode() {
  const uint32_t type = PeripheralType();
  type_ = std::string(DeviceTypeText(type));
  use_.clear();
  // Without a record only the type text and the generic picture are set, and description_picture_
  // keeps its last value.
  if (!HasRecord()) {
    picture_ = kPicOtherDevice;
    return;
  }
  const uint32_t state = GetState();
  if (type == kPeriphDisk) {
    const RUIAdapter* adapter = GetAdapter();
    const bool checks = adapter && (adapter->GetFeatureFlags2() & kAf2CheckPartitions);
    if (arrays_.empty() && spares_.empty()) {
      // An unused disk reads "partitioned" or "unused" when the adapter checks partitions, and
      // "single" when it does not.
      use_ = checks ? ((partition_flags_ & api::kPartOsPartitions) ? text::kPartitioned
                                                                  : text::kUnused)
                    : text::kSingle;
    } else {
      for (size_t i = 0; i < arrays_.size(); ++i) {
        if (i) use_ += text::kListJoin;
        use_ += Format(text::kMemberOf, arrays_[i]->Name().c_str());
      }
      if (!spares_.empty()) {
        if (!use_.empty()) use_ += "  ";
        // Dedicated spares are named one by one; pool spares are only counted, then summed up once
        // as one or several.
        int pool = 0;
        bool first = true;
        for (RUISpare* s : spares_) {
          if (!s->IsDedicated()) {
            ++pool;
            continue;
          }
          if (!first) use_ += text::kListJoin;
          use_ += Format(text::kSpareFor, s->GetArrayName().c_str());
          first = false;
        }
        if (pool == 1) use_ += text::kPoolSpare;
        if (pool > 1) use_ += text::kPoolSpares;
      }
    }
    description_picture_ = kPicDiskPage;
    // A disk counts as busy if any array it belongs to runs a utility.
    const bool busy_array = std::any_of(arrays_.begin(), arrays_.end(),
                                        [](const RUIArray* a) { return a->UtilityRunning(); });
    // A paused disk always shows the paused picture. Otherwise the state picks a base picture,
    // which the two checks below may override in order.
    if (IsPaused()) {
      picture_ = kPicDiskPaused;
    } else {
      if (state == kDeviceDown) {
        picture_ = kPicDiskDown;
      } else if (Good(state)) {
        picture_ = kPicDiskOk;
      } else if (state == kDeviceInRecovery) {
        picture_ = kPicDiskPaused;
      } else {
        picture_ = kPicDiskOther;
      }
      // A busy array overrides only the down and good pictures.
      if ((state == kDeviceDown || Good(state)) && busy_array) picture_ = kPicDiskBusy;
      // Checked last, so a down disk that is a reconstruct target shows paused even when its array
      // is busy.
      if (state == kDeviceDown && (Record().U8(dev::kFlags) & kDevReconstructTarget))
        picture_ = kPicDiskPaused;
    }
  } else if (type < std::size(kTypePictures)) {
    picture_ = Good(state) ? kTypePictures[type].good : kTypePictures[type].other;
    description_picture_ = kTypePictures[type].page;
  } else {
    // Types past the table use the generic picture when good and the next picture number when not,
    // with no description page.
    picture_ = Good(state) ? kPicOtherDevice : kPicOtherDevice + 1;
    description_picture_ = 0;
  }
}

// A down disk that serves as a spare reads "failed spare" instead of "down".
const char* DiskStateWord(uint32_t state, bool spare) {
  switch (state) {
    case kDeviceDown: return spare ? text::kFailedSpare : text::kDeviceDown;
    case kDeviceOk: return text::kOk;
    case kDeviceAllocated: return text::kAllocated;
    case kDeviceDeleted: return text::kDeleted;
    case kDeviceMissing: return text::kMissing;
    case kDeviceInRecovery: return text::kInRecovery;
    case kDeviceUnconfigured: return text::kUnconfigured;
    default: return text::kDeviceUnknown;
  }
}

std::string RUIScsi::StateText() const {
  if (!HasRecord()) return {};
  const uint32_t type = PeripheralType(), state = GetState();
  std::string s;
  if (type == kPeriphDisk) {
    // Disk states are worded in full; CD-ROMs give only OK or unknown, and other types start with
    // an empty text.
    s = DiskStateWord(state, !spares_.empty());
  } else if (type == kPeriphCdRom) {
    s = state == kDeviceOk ? text::kOk : text::kDeviceUnknown;
  }
  for (const RUIArray* a : arrays_) {
    if (!a->UtilityRunning()) continue;
    s += text::kListJoin;
    if (a->Utility() == kUtilityReconstruct) {
      s += Format((Record().U8(dev::kFlags) & kDevReconstructTarget) ? text::kReconstructTarget
                                                                      : text::kReconstructing,
                  a->Name().c_str());
    } else {
      s += UtilitySentence(a->Utility(), a->Name());
    }
    // Only the first array with a running utility is reported.
    break;
  }
  if (IsPaused()) {
    s += text::kListJoin;
    s += text::kIoPaused;
  }
  return s;
}

std::string RUIScsi::LocationText() const {
  const RUIChannel* channel = GetChannel();
  const std::string letter = ChannelLetter(channel ? channel->GetChannelNumber() : 0);
  const RUIAdapter* adapter = GetAdapter();
  // With a known PCI bus the location also carries the bus number; otherwise the short
  // channel-letter form is used.
  if (adapter && adapter->GetBusNumber() != api::comp::adapter::kNoPciBus) {
    return Format(text::kBusLocation, adapter->GetBusNumber(), letter.c_str(), GetScsiId());
  }
  return ShortLocationText();
}

std::string RUIScsi::ShortLocationText() const {
  const RUIChannel* channel = GetChannel();
  const std::string format(ConsoleString(kStrDriveLocation));
  return Format(format.c_str(), ChannelLetter(channel ? channel->GetChannelNumber() : 0).c_str(),
                GetScsiId());
}

// Bit 0 of the flags byte is the pause (the other bits carry other flags); a paused
// channel pauses its devices.
bool RUIScsi::IsPaused() const {
  // The pause bit in the flags byte is honored only for disks.
  if (IsDisk() && (Record().U8(dev::kFlags) & kDevPaused)) return true;
  const RUIChannel* channel = GetChannel();
  return channel && channel->IsPaused();
}

bool RUIScsi::IsAvailable() const {
  if (!IsDisk()) return false;
  // The users are read from the links, so the test holds before the first Refresh.
  for (RUIData* p : Parents())
    if (p->Class() == UIClass::kArray || p->Class() == UIClass::kSpare) return false;
  const RUIAdapter* adapter = GetAdapter();
  // Even an unused good disk is unavailable when the adapter reports no RAID levels or the disk
  // holds OS partitions.
  return Good(GetState()) && adapter && adapter->GetRaidLevels() != 0 &&
         !(partition_flags_ & api::kPartOsPartitions);
}

bool RUIScsi::CanBlink() const {
  if (!IsDisk()) return false;
  // A disk in no array may blink unless it is missing; an array member may blink only when none of
  // its arrays is busy or paused.
  if (arrays_.empty()) return GetState() != kDeviceMissing;
  return std::none_of(arrays_.begin(), arrays_.end(),
                      [](const RUIArray* a) { return a->IsBusyOrPaused(); });
}

bool RUIScsi::CanDownDrive() const {
  // Only a good member of fault-tolerant idle arrays that is not also a spare may be taken down.
  if (arrays_.empty() || !spares_.empty() || !Good(GetState())) return false;
  return std::all_of(arrays_.begin(), arrays_.end(),
                     [](const RUIArray* a) { return a->IsFaultTolerantIdle(); });
}

bool RUIScsi::CanPauseIO() const {
  if (IsPaused()) return false;
  const RUIAdapter* adapter = GetAdapter();
  // Without an adapter nothing blocks the pause.
  if (!adapter) return true;
  return adapter->MaxPauseUnits() != 0 && !adapter->AnyArrayBusy();
}

bool RUIScsi::BlinkOn() {
  if (!HasRecord() || !ServerKey()) return false;
  std::array<uint8_t, api::blink_request::kWireSize> request{};
  // BlinkOn and BlinkOff build the same request and differ only in the mode byte.
  request[api::blink_request::kScope] = 255;
  platform::StoreU32(request.data() + api::blink_request::kElement,
                     static_cast<uint32_t>(GetKey().Element()));
  request[api::blink_request::kMode] = api::blink_request::kBlinkStart;
  return Submit(CMD_BLINK_LIGHT, request);
}

bool RUIScsi::BlinkOff() {
  if (!HasRecord() || !ServerKey()) return false;
  std::array<uint8_t, api::blink_request::kWireSize> request{};
  request[api::blink_request::kScope] = 255;
  platform::StoreU32(request.data() + api::blink_request::kElement,
                     static_cast<uint32_t>(GetKey().Element()));
  request[api::blink_request::kMode] = api::blink_request::kBlinkStop;
  return Submit(CMD_BLINK_LIGHT, request);
}

bool RUIScsi::PauseIO(const PauseRequest* request) {
  if (!request) return false;
  // A local copy is what gets passed, so the caller's const request is not handed to Submit.
  PauseRequest copy = *request;
  return Submit(CMD_PAUSE_CHANNEL_IO_ALT, copy);
}

bool RUIScsi::DownDrive() {
  // The request carries only the device's element number.
  std::array<uint8_t, api::down_request::kWireSize> request{};
  platform::StoreU32(request.data() + api::down_request::kDevice,
                     static_cast<uint32_t>(GetKey().Element()));
  return Submit(CMD_DOWN_DRIVE, request);
}

bool RUIScsi::GetDescription(DeviceDescription& out) const {
  if (!HasRecord()) return false;
  const RecordView r = Record();
  const RUIAdapter* adapter = GetAdapter();
  out = DeviceDescription{};
  out.type = type_;
  out.server_name = GetServerName();
  out.adapter_model = adapter ? adapter->GetModelName() : std::string();
  out.location = LocationText();
  out.scsi_id = GetScsiId();
  out.state = StateText();
  out.device_number = r.U8(dev::kLun);
  out.flags = state_flags_;
  out.use = use_;
  out.partition_flags = partition_flags_;
  // Capacity is shown only for disks, in whole megabytes.
  if (IsDisk()) out.capacity = Format(text::kMb, static_cast<int>(GetSizeMB()));
  // A text field is filled only when its first record byte is nonzero, so an empty vendor, product
  // or revision stays blank.
  if (r.U8(dev::kVendor)) out.vendor = Vendor();
  if (r.U8(dev::kProduct)) out.product = Product();
  if (r.U8(dev::kRevision)) out.revision = Revision();
  // SMART shows "not available" unless an adapter reports the SMART feature; then the device flag
  // picks enabled or disabled.
  if (!adapter || !(adapter->GetFeatureFlags() & kAfSmartDrives)) {
    out.smart = text::kNotAvailable;
  } else {
    out.smart = (r.U8(dev::kFlags) & kDevSmartEnabled) ? text::kEnabled : text::kDisabled;
  }
  // Per-use lines appear only when the disk has more than one user; for example, one array plus
  // one spare gives two lines.
  if (arrays_.size() + spares_.size() > 1) {
    for (const RUIArray* a : arrays_) {
      out.usage_lines.push_back(Format(text::kUsageLine, a->Name().c_str(),
                                       static_cast<unsigned long>(a->MemberSizeMb()),
                                       a->UtilityRunning() ? std::string(UtilityWord(a->Utility())).c_str() : ""));
    }
    for (RUISpare* s : spares_) {
      out.usage_lines.push_back(Format(text::kUsageLine,
                                       s->IsDedicated() ? text::kDedicatedSpare : text::kPoolSpare,
                                       static_cast<unsigned long>(s->GetSizeMB()), ""));
    }
  }
  // Both partition answers need the adapter's partition-check feature; without it both read "not
  // available".
  if (adapter && (adapter->GetFeatureFlags2() & kAf2CheckPartitions)) {
    out.partition_bit1_text = (partition_flags_ & api::kPartKnownToOs) ? text::kYes : text::kNo;
    out.partition_bit0_text = (partition_flags_ & api::kPartOsPartitions) ? text::kYes : text::kNo;
  } else {
    out.partition_bit1_text = out.partition_bit0_text = text::kNotAvailable;
  }
  out.picture = description_picture_;
  return true;
}

bool RUIScsi::GetTypeAndId(int* type, int* id) const {
  *type = api::kKindDevice;
  *id = GetKey().Element();
  return true;
}

// Orders devices by channel number and then by SCSI ID; a device with no channel counts as channel
// 0. A non-SCSI other gives -1.
int RUIScsi::CompareTo(const RUIData* other) const {
  const auto* o = other ? other->As<RUIScsi>() : nullptr;
  if (!o) return -1;
  const RUIChannel* c1 = GetChannel();
  const RUIChannel* c2 = o->GetChannel();
  const uint32_t n1 = c1 ? c1->GetChannelNumber() : 0, n2 = c2 ? c2->GetChannelNumber() : 0;
  if (n1 != n2) return n1 < n2 ? -1 : 1;
  const uint16_t a = GetScsiId(), b = o->GetScsiId();
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool RUIScsi::GetDisplayRow(RUIDisplayInfo& row) {
  if (!HasRecord()) return false;
  row = RUIDisplayInfo{};
  row.picture = picture_;
  row.list_name = type_;
  // The tree label adds the use text to the type only when a use text exists.
  row.tree_label = use_.empty() ? type_ : Format(text::kTypeAndUse, type_.c_str(), use_.c_str());
  row.utilization = use_;
  row.status = StateText();
  if (IsDisk()) row.capacity = Format(text::kMb, static_cast<int>(GetSizeMB()));
  row.scsi_id = Format(text::kNumber, GetScsiId());
  row.model = Product();
  row.manufacturer = Vendor();
  return true;
}

}  // namespace vmr::console::config
