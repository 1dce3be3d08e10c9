/*
 * Decodes one array's record into its name, picture and status, and decides which array commands
 * the console offers. GetCommandMask starts from all commands, or from a smaller set while a
 * utility runs. It removes those the adapter's feature flags do not offer and narrows the rest by
 * array kind. Then it ANDs the result with the kStateRows row chosen by state and offline reason.
 * Each Can* test starts from that mask and adds member, spare, partition or adapter checks. The
 * adapter is reached only through a member device or spare child, and the commands fill fixed-size
 * byte requests that Submit sends.
 */
#include "console/config/objects/ui_array.h"

#include <algorithm>
#include <ctime>

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/performance/performance_store.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace arr = api::comp::array;
using namespace api::comp;

namespace {

// Kind codes that tell the partition-check and cache requests their target is an array;
// CheckPartition, ReloadCacheSettings and SetCacheSettings write them next to the element number.
constexpr uint32_t kPartitionKindArray = 6;
constexpr uint32_t kCacheKindArray = 6;
// Factor used by ReloadCacheSettings for an adjustable cache: assigned blocks times 8, halved, so
// 100 assigned blocks give a cache_amount_ of 400.
constexpr uint32_t kDefaultBlockSize = 8;
// Starting mask while a utility runs, before the adapter, kind and state limits are applied to it.
constexpr uint16_t kBusyMask = 0x2D60;
// Priority and flags that Initialize writes into the schedule part of its job request.
constexpr uint8_t kInitializePriority = 32;
constexpr uint32_t kInitializeFlags = 2112;
// Job kind codes that Initialize and ExpandMigrate put in the request's kind byte.
constexpr uint8_t kJobInitialize = 3;
constexpr uint8_t kJobExpand = 13;

// Allowed commands by state: offline reasons 1, 2, 3, 4, 5, 8, 7, 6, 11, then
// critical, fault tolerant, OK, and anything else.
constexpr uint16_t kStateRows[] = {0x0231, 0x2FA1, 0x0000, 0x2F60, 0x2FE1, 0x2FE1, 0x0231,
                                   0x0231, 0x0011, 0x5F65, 0xDFEB, 0xD3E1, 0x0000};

// Gives the index into kStateRows. Unlisted offline reasons and unknown states share the last row,
// which is zero, so such arrays get no commands. For example, offline reason 8 selects row 5 and a
// critical array selects row 9.
int StateRow(uint32_t state, uint32_t reason) {
  switch (state) {
    case kArrayOffline:
      switch (reason) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        case 4: return 3;
        case 5: return 4;
        case 8: return 5;
        case 7: return 6;
        case 6: return 7;
        case 11: return 8;
        default: return 12;
      }
    case kArrayCritical: return 9;
    case kArrayFaultTolerant: return 10;
    case kArrayOk: return 11;
    default: return 12;
  }
}

// Spare drive states that UsableSpare accepts; a spare in any other state is left out of
// CanForceSpare and of the spare counts in GetInformation.
bool GoodDrive(uint32_t state) { return state == 1 || state == 7 || state == 8; }
// Member states taken as healthy; a member in any other state makes CanReconstruct possible and
// becomes the target that Reconstruct picks.
bool GoodMember(uint32_t state) { return state == kDeviceOk || state == kDeviceGood; }

}  // namespace

// Name, picture and status are ready after construction, but partition flags and cache settings
// are read only by a later Refresh.
RUIArray::RUIArray(const RElementKey& key) : RUIData(kClass, kTypeArray, key) {
  FetchElement();
  Decode();
}

uint32_t RUIArray::RaidType() const { return Record().U32(arr::kRaidType); }
uint32_t RUIArray::State() const { return Record().U32(arr::kState); }
uint32_t RUIArray::OfflineReason() const { return Record().U32(arr::kOfflineReason); }
uint32_t RUIArray::Utility() const { return Record().U8(arr::kUtility); }
uint32_t RUIArray::OrderNumber() const { return Record().U8(arr::kLun); }
uint32_t RUIArray::CapacityMb() const { return Record().U32(arr::kCapacityMb); }
// Member blocks divided by 2048, so 4,096,000 blocks give 2000 MB; CanUseSpare compares spare
// sizes against this figure.
uint32_t RUIArray::MemberSizeMb() const { return MemberBlocks() / 2048; }
uint32_t RUIArray::MemberBlocks() const { return Record().U32(arr::kMemberBlocks); }
uint32_t RUIArray::StripeKb() const { return Record().U32(arr::kStripeKb); }
uint32_t RUIArray::ArrayKind() const { return Record().U32(arr::kArrayKind); }
// A count that Bound does not report as known makes MembersMissing true and shows as the unknown
// text in GetInformation.
BoundedCount RUIArray::MemberCount() const {
  return Bound(Record().U32(arr::kMemberCount), kMaxArrayMembers);
}

// Utility codes that count as running; any other code, zero included, counts as idle.
bool UtilityCodeRunning(uint32_t utility) {
  switch (utility) {
    case 1: case 2: case 3: case 5: case 6: case 13: case 14: return true;
    default: return false;
  }
}

// Picks the picture and status text by precedence: a running utility wins over a pause, and a
// pause wins over the state. For offline reason 5, kind 1 gets the needs-reboot text, while other
// kinds get the needs-init-and-reboot text.
ArrayLook LookOfArray(uint32_t state, uint32_t offline_reason, uint32_t kind, uint32_t utility,
                      bool paused) {
  if (UtilityCodeRunning(utility)) return {kPicArrayBusy, text::kUtilityRunning};
  if (paused) return {kPicArrayCritical, text::kPaused};
  switch (state) {
    case kArrayOffline:
      switch (offline_reason) {
        case 1:
        case 7: return {kPicArrayOfflineDown, text::kOfflineDownDrives};
        case 2: return {kPicArrayNew, text::kOfflineNeedsInit};
        case 4: return {kPicArrayBusy, text::kOfflineInitializing};
        case 5:
          return {kPicArrayNew, kind == 1 ? text::kOfflineNeedsReboot : text::kOfflineNeedsInitReboot};
        case 8: return {kPicArrayNew, text::kOfflineNeedsReboot};
        default: return {kPicArrayOfflineDown, text::kOffline};
      }
    case kArrayCritical: return {kPicArrayCritical, text::kCritical};
    case kArrayFaultTolerant: return {kPicArrayOk, text::kFaultTolerant};
    case kArrayOk: return {kPicArrayOk, text::kOk};
    default: return {kPicArrayTrouble, text::kMajorTrouble};
  }
}

bool RUIArray::UtilityRunning() const { return UtilityCodeRunning(Utility()); }
// The pause bit comes from the record's flags byte, so a paused array gets an empty command mask.
bool RUIArray::Paused() const { return Record().U8(arr::kFlags) & kArrayPaused; }
bool RUIArray::NotShutDownProperly() const { return Record().U8(arr::kShutdownMark) & 1; }
bool RUIArray::IsBusyOrPaused() const { return UtilityRunning() || Paused(); }
// True only for a fault-tolerant array that has no running utility and no pause.
bool RUIArray::IsFaultTolerantIdle() const {
  return State() == kArrayFaultTolerant && !IsBusyOrPaused();
}

// A record that names more members than an array holds counts as missing members,
// which keeps every command that needs them all disabled.
bool RUIArray::MembersMissing() const {
  // An unknown count answers true at once, so commands that need every member stay off.
  const BoundedCount count = MemberCount();
  if (!count.known) return true;
  std::vector<RUIScsi*> members;
  CollectChildren(members);
  // Only member devices among the children are counted, so a record naming 4 members with 3
  // present reports missing members.
  return members.size() < count.value;
}

std::string RUIArray::PartitionText() const {
  return (partition_flags_ & api::kPartOsPartitions) ? text::kPartitioned : text::kUnused;
}

// Without a record the object keeps the generic kind name, an empty status and picture 0, and
// returns before touching the record.
void RUIArray::Decode() {
  if (!HasRecord()) {
    name_ = text::kArrayKind;
    status_.clear();
    picture_ = 0;
    return;
  }
  const auto* element = dynamic_cast<const RArrayElement*>(Element());
  // The element's own name is preferred; when the element is not an RArrayElement, the fixed-size
  // name field of the record is read instead.
  name_ = element ? element->Name() : Record().Text(arr::kName, arr::kNameSize);
  if (name_.empty()) name_ = text::kArrayKind;
  // Only spare children are counted here; see GetChildCount.
  dedicated_spares_ = GetChildCount();
  const ArrayLook look = LookOfArray(State(), OfflineReason(), ArrayKind(), Utility(), Paused());
  picture_ = look.picture;
  status_ = look.status;
}

// The partition check and cache reload come after Decode because both go through GetCommandMask,
// which reads the freshly fetched record.
void RUIArray::Refresh() {
  FetchElement();
  Decode();
  CheckPartition();
  ReloadCacheSettings();
}

// Counts spare children only; member devices are skipped. The result is compared against the
// adapter's dedicated-spare limit.
int RUIArray::GetChildCount() const {
  int n = 0;
  for (RUIData* c : Children()) n += c->Class() == UIClass::kSpare ? 1 : 0;
  return n;
}

void RUIArray::Update(RSubject* subject, uint32_t code, void* data) {
  switch (code) {
    // An element alert rereads the cache settings, and also refreshes the adapter when its cache
    // is adjustable so that the adapter's unused-cache figure follows the change.
    case kNoteElementAlert: {
      ReloadCacheSettings();
      RUIAdapter* adapter = GetAdapter();
      if (adapter && (adapter->GetFeatureFlags2() & kAf2AdjustableCache)) adapter->Refresh();
      break;
    }
    // This status note is consumed without any refresh.
    case kNoteArrayStatus23:
      break;
    // Job and array events redo the whole Refresh, including the partition check and the cache
    // reload.
    case kNoteArrayJobEvent:
    case kNoteArrayEvent:
      Refresh();
      break;
    default:
      RUIData::Update(subject, code, data);
      break;
  }
}

// Member devices are asked first and spares second, and the first adapter found is returned. An
// array whose children give no adapter gets nullptr, which turns off every test that needs the
// adapter.
RUIAdapter* RUIArray::GetAdapter() const {
  for (RUIData* c : Children()) {
    if (auto* d = c->As<RUIScsi>()) {
      if (RUIAdapter* a = d->GetAdapter()) return a;
    }
  }
  for (RUIData* c : Children()) {
    if (auto* s = c->As<RUISpare>()) {
      if (RUIAdapter* a = s->GetAdapter()) return a;
    }
  }
  return nullptr;
}

uint16_t RUIArray::GetCommandMask() const {
  // Without a record every bit is set, so the mask step of any Can* test passes for an array that
  // has not been read.
  if (!HasRecord()) return 0xFFFF;
  // A paused array offers no command at all, whatever its state.
  if (Paused()) return 0;
  uint32_t m = UtilityRunning() ? kBusyMask : 0xFFFF;
  const RUIAdapter* adapter = GetAdapter();
  // With no adapter only delete is left; this return skips the kind and state rows.
  if (!adapter) return kCmdDelete;
  const uint32_t f = adapter->GetFeatureFlags(), f2 = adapter->GetFeatureFlags2();
  if (!(f & kAfCaching)) m &= ~uint32_t{kCmdOptimize};
  if (!(f2 & kAf2AdjustableCache)) m &= ~uint32_t{kCmdAdjustableCache};
  if (!(f & kAfFlag12)) m &= ~uint32_t{kCmdUnused4000};
  if (!(f2 & kAf2InitExisting)) m &= ~uint32_t{kCmdInitialize};
  if (!(f2 & kAf2UserReconstruct)) m &= ~uint32_t{kCmdReconstruct};
  if (!(f & kAfDedicatedSpares)) m &= ~uint32_t{kCmdDedicatedSpare | kCmdDedicatedSpare2};
  // Forcing a spare needs the adapter to offer either a spare pool or dedicated spares.
  if (!(f & (kAfSparePool | kAfDedicatedSpares))) m &= ~uint32_t{kCmdForceSpare};
  const uint32_t kind = ArrayKind();
  // Kinds 3 to 7 keep the mask unchanged, kinds 1, 8 and 9 are narrowed by fixed masks, and any
  // other kind gets no commands.
  if (kind == 1) {
    m &= 0xF3F1;
  } else if (kind >= 3 && kind <= 7) {
  } else if (kind == 8) {
    m &= 0xF371;
  } else if (kind == 9) {
    m &= 0x1;
  } else {
    m = 0;
  }
  // The state row is applied last, so it can only remove commands that the earlier steps left on.
  return static_cast<uint16_t>(m & kStateRows[StateRow(State(), OfflineReason())]);
}

bool RUIArray::CanDelete() const {
  // Deletion is also refused while the last partition check found OS partitions on the array.
  return (GetCommandMask() & kCmdDelete) && !(partition_flags_ & api::kPartOsPartitions);
}
bool RUIArray::CanVerify() const { return GetCommandMask() & kCmdVerify; }
bool RUIArray::CanBlink() const { return GetCommandMask() & kCmdBlink; }
bool RUIArray::CanRename() const { return GetCommandMask() & kCmdRename; }

bool RUIArray::CanReconstruct() const {
  if (!(GetCommandMask() & kCmdReconstruct)) return false;
  std::vector<RUIScsi*> members;
  CollectChildren(members);
  // Reconstruction needs at least one member whose state is not healthy.
  const bool bad = std::any_of(members.begin(), members.end(),
                               [](const RUIScsi* d) { return !GoodMember(d->GetState()); });
  if (!bad) return false;
  // Missing members block reconstruction except on kind 6.
  return !MembersMissing() || ArrayKind() == 6;
}

bool RUIArray::CanUseSpare(const RUISpare* spare) const {
  const uint32_t kind = ArrayKind();
  // Kinds 1 and 8 never take a spare, and a null spare is refused.
  if (!spare || kind == 1 || kind == 8) return false;
  // The spare must be at least the member size: with 2000 MB members, a 1999 MB spare fails.
  return spare->GetSizeMB() >= MemberSizeMb();
}

bool RUIArray::UsableSpare(const RUISpare* spare) const {
  return GoodDrive(spare->GetDriveState());
}

bool RUIArray::CanForceSpare() const {
  if (!(GetCommandMask() & kCmdForceSpare)) return false;
  // A usable dedicated spare child is enough here, without any size check.
  for (RUIData* c : Children())
    if (auto* s = c->As<RUISpare>(); s && UsableSpare(s)) return true;
  const RUIAdapter* adapter = GetAdapter();
  if (!adapter) return false;
  std::vector<RUISpare*> spares;
  adapter->GetSpares(spares);
  // Otherwise a pool spare on the adapter must be usable, not dedicated and large enough for the
  // members.
  return std::any_of(spares.begin(), spares.end(), [&](RUISpare* s) {
    return UsableSpare(s) && !s->IsDedicated() && CanUseSpare(s);
  });
}

bool RUIArray::CanReactivate() const {
  return (GetCommandMask() & kCmdReactivate) && !MembersMissing();
}

bool RUIArray::CanInitialize() const {
  const RUIAdapter* adapter = GetAdapter();
  // Initialization also needs every member present, the adapter's initialize-existing flag and no
  // OS partitions.
  return (GetCommandMask() & kCmdInitialize) && !MembersMissing() && adapter &&
         (adapter->GetFeatureFlags2() & kAf2InitExisting) &&
         !(partition_flags_ & api::kPartOsPartitions);
}

bool RUIArray::CanMakeFirstVirtual() const {
  const RUIAdapter* adapter = GetAdapter();
  // The first-virtual and change-LUN tests share the LUN command bit and differ only in the
  // flags-2 bit they need. Both are refused while any array on the adapter is busy.
  return (GetCommandMask() & kCmdLun) && adapter &&
         (adapter->GetFeatureFlags2() & kAf2LunAtCreation) && !adapter->AnyArrayBusy();
}

bool RUIArray::CanChangeLun() const {
  const RUIAdapter* adapter = GetAdapter();
  return (GetCommandMask() & kCmdLun) && adapter &&
         (adapter->GetFeatureFlags2() & kAf2LunChangeable) && !adapter->AnyArrayBusy();
}

bool RUIArray::CanPauseIO() const {
  // An array that is already paused cannot be paused again.
  if (!(GetCommandMask() & kCmdPauseIo) || Paused()) return false;
  const RUIAdapter* adapter = GetAdapter();
  if (!adapter) return false;
  const RUIScsi* first = FirstChild<RUIScsi>();
  // Only the first member device is checked for an existing pause.
  if (first && first->IsPaused()) return false;
  // An adapter that allows zero pause units never offers the pause command.
  return adapter->MaxPauseUnits() != 0;
}

bool RUIArray::CanTakeDedicatedSpare() const {
  const RUIAdapter* adapter = GetAdapter();
  // With a limit of 2 and two spare children the test fails; the limit comes from the adapter.
  return (GetCommandMask() & kCmdDedicatedSpare) && adapter &&
         GetChildCount() < adapter->MaxDedicatedSpares();
}

bool RUIArray::CanOptimizeCache() const {
  const RUIAdapter* adapter = GetAdapter();
  return (GetCommandMask() & kCmdOptimize) && adapter &&
         (adapter->GetFeatureFlags() & kAfCaching);
}

bool RUIArray::IsCacheAdjustable() const {
  const RUIAdapter* adapter = GetAdapter();
  return (GetCommandMask() & kCmdAdjustableCache) && adapter &&
         (adapter->GetFeatureFlags() & kAfCaching);
}

bool RUIArray::CanExpand() const {
  if (!(GetCommandMask() & kCmdExpand)) return false;
  const RUIAdapter* adapter = GetAdapter();
  if (!adapter || !(adapter->GetFeatureFlags2() & kAf2OnlineExpansion)) return false;
  const uint32_t kind = ArrayKind();
  // Kind 3 expands only with dedicated-spare support, and kind 8 only with the expandable-volumes
  // flag.
  if (kind == 3 && !(adapter->GetFeatureFlags() & kAfDedicatedSpares)) return false;
  if (kind == 8 && !(adapter->GetFeatureFlags2() & kAf2VolumesExpandable)) return false;
  return !MembersMissing();
}

bool RUIArray::CanCheckPartition() const {
  const RUIAdapter* adapter = GetAdapter();
  // True when no adapter is found, so CheckPartition still sends its request for an array without
  // an adapter.
  return !adapter || (adapter->GetFeatureFlags2() & kAf2CheckPartitions);
}

bool RUIArray::CheckPartition() {
  if (!HasRecord() || !CanCheckPartition()) return false;
  // The result is read from the same buffer after Submit. On failure partition_flags_ keeps its
  // earlier value, and the function returns false.
  std::array<uint8_t, api::partition_request::kWireSize> request{};
  platform::StoreU32(request.data() + api::partition_request::kElement,
                     static_cast<uint32_t>(GetKey().Element()));
  platform::StoreU32(request.data() + api::partition_request::kKind, kPartitionKindArray);
  if (!Submit(CMD_CHECK_PARTITION, request)) return false;
  partition_flags_ = platform::LoadU32(request.data() + api::partition_request::kResult);
  return true;
}

void RUIArray::ReloadCacheSettings() {
  // Nothing is read unless one of the two cache tests passes; the adapter is refreshed first so
  // its unused-cache figure is current.
  if (!CanOptimizeCache() && !IsCacheAdjustable()) return;
  RUIAdapter* adapter = GetAdapter();
  if (!adapter) return;
  adapter->Refresh();
  std::array<uint8_t, api::cache_settings::kWireSize> request{};
  platform::StoreU16(request.data() + api::cache_settings::kKind, kCacheKindArray);
  platform::StoreU16(request.data() + api::cache_settings::kIndex,
                     static_cast<uint16_t>(GetKey().Element()));
  if (!Submit(CMD_GET_CACHE_INFO, request)) return;
  const uint8_t* answer = request.data() + api::cache_settings::kRecord;
  if (IsCacheAdjustable()) {
    // The product is formed in 64 bits before halving, so a large block count cannot wrap before
    // it is divided.
    cache_amount_ = static_cast<uint32_t>(
        uint64_t{kDefaultBlockSize} * platform::LoadU32(answer + api::cache_record::kAssignedBlocks) / 2);
    // For an adjustable cache only the amount is kept; dropping cache_ makes GetCacheSettings
    // return false.
    cache_.reset();
    return;
  }
  // The settings object is created once and then refilled in place on later reloads.
  if (!cache_) cache_ = std::make_unique<RCacheSettings>(CurrentPerformanceStore());
  cache_->ReadWire(answer);
  // The adapter reports unused cache in KB, and dividing by 4 gives 4 KB blocks: 1024 KB becomes
  // 256.
  cache_->unused_adapter_cache = adapter->GetUnusedCache() / 4;
  cache_->array_name = name_;
  if (const RUIPerformanceStore* store = CurrentPerformanceStore()) {
    // The setting name is taken from the performance store entry whose four values match the ones
    // just read.
    if (const RUIPerformanceSetting* s = store->FindByValues(
            cache_->demand, cache_->look_ahead, cache_->write_back, cache_->write_through)) {
      cache_->setting_name = s->name;
    }
  }
}

bool RUIArray::GetCacheSettings(RCacheSettings& out) {
  if (!cache_) return false;
  // Only the adapter's unused figure is refreshed here; the settings themselves stay as the last
  // reload left them.
  if (const RUIAdapter* adapter = GetAdapter())
    cache_->unused_adapter_cache = adapter->GetUnusedCache() / 4;
  out = *cache_;
  return true;
}

uint32_t RUIArray::GetCacheKB() const {
  // An adjustable cache reports the computed amount; otherwise the figure comes from the settings
  // object, or 0 when none was read.
  if (IsCacheAdjustable()) return cache_amount_;
  return cache_ ? cache_->AssignedKb() : 0;
}

bool RUIArray::SetCacheSettings(const RCacheSettings* settings) {
  // A null request counts as success and sends nothing.
  if (!settings) return true;
  bool ok;
  // Disabling, or switching caching off, uses the short switch record, with command 2 for disable
  // and 3 for switch-off; every other change sends the full settings record.
  if (settings->disable || settings->SwitchesCachingOff()) {
    std::array<uint8_t, api::cache_switch::kRecordSize> request{};
    platform::StoreU16(request.data() + api::cache_switch::kKind, kCacheKindArray);
    platform::StoreU16(request.data() + api::cache_switch::kIndex,
                       static_cast<uint16_t>(GetKey().Element()));
    ok = Submit(settings->disable ? CMD_CACHE_MODE_2 : CMD_CACHE_MODE_3, request);
  } else {
    std::array<uint8_t, api::cache_settings::kWireSize> request{};
    platform::StoreU16(request.data() + api::cache_settings::kKind, kCacheKindArray);
    platform::StoreU16(request.data() + api::cache_settings::kIndex,
                       static_cast<uint16_t>(GetKey().Element()));
    settings->WriteWire(request.data() + api::cache_settings::kRecord);
    ok = Submit(CMD_SET_CACHE_INFO, request);
    // After a successful set the stored settings are dropped, so GetCacheSettings returns false
    // until the next ReloadCacheSettings.
    if (ok) cache_.reset();
  }
  return ok;
}

// ---- Commands. ----

bool RUIArray::PauseIO(const PauseRequest* request) {
  // A null request fails without sending anything; a copy is submitted, so nothing done to the
  // buffer reaches the caller's request.
  if (!request) return false;
  PauseRequest copy = *request;
  return Submit(CMD_PAUSE_CHANNEL_IO, copy);
}

bool RUIArray::DownDrive(const RUIScsi* device) {
  if (!device) return false;
  std::array<uint8_t, api::down_request::kWireSize> request{};
  platform::StoreU32(request.data() + api::down_request::kDevice,
                     static_cast<uint32_t>(device->GetKey().Element()));
  return Submit(CMD_DOWN_DRIVE, request);
}

bool RUIArray::Reconstruct(JobRequest& request) {
  namespace jr = api::job_request;
  namespace jp = api::job_param;
  // The drive count is zeroed first, so an early false return leaves the request naming no drive.
  platform::StoreU16(request.data() + jr::kParams + jp::kDriveCount, 0);
  platform::StoreU32(request.data() + jr::kParams + jp::kTarget,
                     static_cast<uint32_t>(GetKey().Element()));
  const RUIScsi* target = nullptr;
  // The target is the first member device found in a state that is not healthy.
  for (RUIData* c : Children())
    if (auto* d = c->As<RUIScsi>(); d && !GoodMember(d->GetState())) {
      target = d;
      break;
    }
  if (!target || !theDataStore) return false;
  // The member drive of this array that stands on the device.
  std::unique_ptr<RElement> drive;
  int32_t cursor = 0;
  // Up to 64 drive elements below the device are scanned. The first one found is kept as a
  // fallback and replaced by the one linked to this array. For example, with drives in two arrays
  // where the second belongs to this array, the second is used.
  for (int i = 0; i < 64; ++i) {
    auto found = theDataStore->Query(kTypeDevice, kOpScanDownward, target->GetKey(), 0, &cursor,
                                     kTypeDrive);
    if (!found) break;
    const bool ours = std::any_of(found->ParentLinks().begin(), found->ParentLinks().end(),
                                  [&](const RLink& l) { return l.Key() == GetKey(); });
    if (!drive || ours) drive = std::move(found);
    if (ours) break;
  }
  if (!drive) return false;
  platform::StoreU32(request.data() + jr::kParams + jp::kDrive,
                     static_cast<uint32_t>(drive->Key().Element()));
  platform::StoreU16(request.data() + jr::kParams + jp::kDriveCount, 1);
  return Submit(CMD_RECONSTRUCT, request);
}

bool RUIArray::Initialize() {
  namespace jr = api::job_request;
  JobRequest request{};
  request[jr::kKind] = kJobInitialize;
  // Priority and flags are placed at their offsets within the job schedule, measured from the
  // schedule's start.
  request[jr::kSchedule + (api::job::kPriority - api::job::kSchedule)] = kInitializePriority;
  platform::StoreU32(request.data() + jr::kSchedule + (api::job::kFlags - api::job::kSchedule),
                     kInitializeFlags);
  platform::StoreU32(request.data() + jr::kParams + api::job_param::kTarget,
                     static_cast<uint32_t>(GetKey().Element()));
  return Submit(CMD_INITIALIZE, request);
}

bool RUIArray::Reactivate() {
  std::array<uint8_t, api::array_request::kWireSize> request{};
  platform::StoreU32(request.data() + api::array_request::kArray,
                     static_cast<uint32_t>(GetKey().Element()));
  return Submit(CMD_REACTIVATE_ARRAY, request);
}

bool RUIArray::ExpandMigrate(uint32_t new_type, const std::vector<const RUIScsi*>& new_members) {
  // No schedule is given, so the schedule bytes of the request stay zero.
  return ExpandMigrate(new_type, new_members, nullptr);
}

bool RUIArray::ExpandMigrate(uint32_t new_type, const std::vector<const RUIScsi*>& new_members,
                             const uint8_t* schedule) {
  namespace jr = api::job_request;
  namespace jp = api::job_param;
  // A list longer than the request can hold is refused before anything is built.
  if (new_members.size() > jp::kMaxNewMembers) return false;
  JobRequest request{};
  uint8_t* p = request.data() + jr::kParams;
  request[jr::kKind] = kJobExpand;
  if (schedule) std::copy(schedule, schedule + api::job::kScheduleSize, request.data() + jr::kSchedule);
  platform::StoreU32(p + jp::kTarget, static_cast<uint32_t>(GetKey().Element()));
  p[jp::kNewType] = static_cast<uint8_t>(new_type);
  // Both stripe fields carry the current stripe, cut to 16 bits; the new RAID type is cut to one
  // byte.
  platform::StoreU16(p + jp::kStripe1, static_cast<uint16_t>(StripeKb()));
  platform::StoreU16(p + jp::kStripe2, static_cast<uint16_t>(StripeKb()));
  p[jp::kNewCount] = static_cast<uint8_t>(new_members.size());
  for (size_t i = 0; i < new_members.size(); ++i)
    platform::StoreU32(p + jp::kNewMembers + 4 * i,
                       static_cast<uint32_t>(new_members[i]->GetKey().Element()));
  return Submit(CMD_EXPAND_MIGRATE, request);
}

namespace {

std::string DateText(uint32_t seconds, const char* none) {
  // A zero time gives the caller's fallback text, and so does a failed conversion. Other times are
  // shown in the locale's %c format.
  if (seconds == 0) return none;
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  char buffer[128];
  if (!localtime_r(&t, &local) || std::strftime(buffer, sizeof buffer, "%c", &local) == 0)
    return none;
  return buffer;
}

}  // namespace

bool RUIArray::GetInformation(ArrayInformation& out) const {
  if (!HasRecord()) return false;
  const RecordView r = Record();
  const RUIAdapter* adapter = GetAdapter();
  // The output is reset first, so any field not set below keeps its default.
  out = ArrayInformation{};
  out.server_name = GetServerName();
  out.name = name_;
  out.status = status_;
  out.adapter_model = adapter ? adapter->GetModelName() : std::string(text::kNa);
  out.raid_type = std::string(RaidTypeText(RaidType()));
  const BoundedCount members = MemberCount();
  out.member_count = members.known ? Format("%u", members.value) : std::string(text::kUnknown);
  out.capacity = Format(text::kMb, static_cast<int>(CapacityMb()));
  out.member_size = Format(text::kMb, static_cast<int>(MemberSizeMb()));
  // No stripe is shown for RAID 1 or for volume sets.
  if (RaidType() != kRaid1 && RaidType() != kVolumeSet)
    out.stripe = Format(text::kKb, static_cast<int>(StripeKb()));
  out.order = OrderNumber();
  for (RUIData* c : Children())
    if (auto* s = c->As<RUISpare>(); s && UsableSpare(s)) ++out.dedicated_spares;
  if (adapter) {
    std::vector<RUISpare*> spares;
    adapter->GetSpares(spares);
    // Pool spares are counted with the same rule that CanForceSpare uses.
    for (RUISpare* s : spares)
      if (UsableSpare(s) && !s->IsDedicated() && CanUseSpare(s)) ++out.pool_spares;
  }
  // When the adapter has the no-dates flag, the last verify and last reconstruct dates show as not
  // available; the creation date is always read.
  const bool no_dates = adapter && (adapter->GetFeatureFlags2() & kAf2NoRecreateVerifyDates);
  out.created = DateText(r.U32(arr::kCreated), text::kNotAvailable);
  out.last_verify =
      no_dates ? std::string(text::kNotAvailable) : DateText(r.U32(arr::kLastVerify), text::kNever);
  out.last_reconstruct = no_dates ? std::string(text::kNotAvailable)
                                  : DateText(r.U32(arr::kLastReconstruct), text::kNever);
  out.partitions = partition_flags_ & api::kPartOsPartitions;
  out.partitions_known = partition_flags_ & api::kPartKnownToOs;
  if (!adapter) {
    out.partitions_text = out.known_text = text::kNa;
  } else if (adapter->GetFeatureFlags2() & kAf2CheckPartitions) {
    out.partitions_text = out.partitions ? text::kYes : text::kNo;
    out.known_text = out.partitions_known ? text::kYes : text::kNo;
  }
  const bool caching = adapter && (adapter->GetFeatureFlags() & kAfCaching);
  const bool enabled = cache_ && cache_->enabled;
  out.cache_state = caching ? (enabled ? text::kEnabled : text::kDisabled) : text::kNa;
  // A setting name is shown only when caching is offered, enabled and adjustable.
  out.setting_name = caching && enabled && (adapter->GetFeatureFlags2() & kAf2AdjustableCache)
                         ? cache_->setting_name
                         : std::string(text::kNa);
  out.utility = std::string(UtilityWord(Utility()));
  for (RUIData* c : Children()) {
    const auto* d = c->As<RUIScsi>();
    // Only member devices whose state flags have the 8 bit set get a line.
    if (!d || !(d->StateFlags() & 8)) continue;
    out.member_lines.push_back(Format(text::kMemberLine, d->LocationText().c_str(),
                                      d->Vendor().c_str(), d->Product().c_str(),
                                      d->Revision().c_str()));
  }
  out.picture = kPicArrayPage;
  return true;
}

bool RUIArray::GetTypeAndId(int* type, int* id) const {
  *type = api::kKindArray;
  *id = GetKey().Element();
  return true;
}

int RUIArray::CompareTo(const RUIData* other) const {
  // A null or non-array object makes this array sort first; arrays are ordered by their order
  // number.
  const auto* o = other ? other->As<RUIArray>() : nullptr;
  if (!o) return -1;
  const uint32_t a = OrderNumber(), b = o->OrderNumber();
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool RUIArray::GetDisplayRow(RUIDisplayInfo& row) {
  if (!HasRecord()) return false;
  const char* kind = RaidType() == kVolumeSet ? text::kVolumeSetKind : text::kArrayKind;
  const std::string partition = PartitionText();
  row = RUIDisplayInfo{};
  row.picture = picture_;
  row.list_name = Format(text::kKindAndName, kind, name_.c_str());
  row.tree_label = Format(text::kKindNameAndUse, kind, name_.c_str(), partition.c_str());
  const std::string word(UtilityWord(Utility()));
  // While a utility runs, the tree label gets the utility word as a suffix, and the status column
  // shows that word instead of the decoded status.
  if (UtilityRunning()) row.tree_label += Format(text::kUtilitySuffix, word.c_str());
  row.utilization = partition;
  row.status = UtilityRunning() ? word : status_;
  row.capacity = Format(text::kMb, static_cast<int>(CapacityMb()));
  row.order = Format(text::kNumber, static_cast<int>(OrderNumber()));
  row.type = std::string(RaidTypeText(RaidType()));
  return true;
}

}  // namespace vmr::console::config
