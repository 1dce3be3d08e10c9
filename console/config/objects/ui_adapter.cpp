/*
 * Models one adapter as a console data object read from its element's record. The constructor and
 * Refresh both fetch the element and then Decode, which caches the model name, the bridge flag and
 * the tree picture. The other getters read the record on each call through a bounded view, so a
 * missing field reads as 0 or empty. Collections walk the object tree: channels are children,
 * devices and enclosures are the channels' children, and arrays and spares are found as the
 * parents of those devices. On top of these sit the creation tests, the LUN lists, the description
 * page, the capability list and the display row.
 */
#include "console/config/objects/ui_adapter.h"

#include <algorithm>

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_channel.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/performance/performance_store.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/model/element_types.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace ad = api::comp::adapter;
using namespace api::comp;

namespace {

// A model starting with these letters marks a bridge. A shorter model compares unequal and counts
// as an adapter.
constexpr std::string_view kBridgeModelPrefix = "KRT";

template <typename T>
void AddOnce(std::vector<T*>& out, T* item) {
  // The linear search keeps the first-seen order and drops repeats.
  if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
}

// The logical objects of kind T that use any of `devices`, each once.
template <typename T>
bool UsersOf(const std::vector<RUIScsi*>& devices, std::vector<T*>& out) {
  // An array built on several devices of this adapter is listed once. An array with no device here
  // is not found at all.
  out.clear();
  for (RUIScsi* d : devices)
    for (RUIData* p : d->Parents())
      if (auto* user = p->As<T>()) AddOnce(out, user);
  return !out.empty();
}

void InsertLun(std::vector<LunItem>& list, int16_t number, std::string text) {
  // lower_bound keeps the list sorted by number. An equal number goes in before the existing
  // entry, so duplicates are kept: inserting 2 into {1, 3} gives {1, 2, 3}.
  auto at = std::lower_bound(list.begin(), list.end(), number,
                             [](const LunItem& i, int16_t n) { return i.number < n; });
  list.insert(at, LunItem{number, std::move(text)});
}

bool HoldsLun(const std::vector<LunItem>& list, int16_t number) {
  return std::any_of(list.begin(), list.end(), [&](const LunItem& i) { return i.number == number; });
}

}  // namespace

RUIAdapter::RUIAdapter(const RElementKey& key) : RUIData(kClass, kTypeAdapter, key) {
  // Decode reads the record, so it must follow FetchElement here and in Refresh.
  FetchElement();
  Decode();
}

void RUIAdapter::Refresh() {
  FetchElement();
  Decode();
}

void RUIAdapter::Decode() {
  const RecordView r = Record();
  model_ = r.Text(ad::kModel, ad::kModelSize);
  bridge_ = model_.compare(0, kBridgeModelPrefix.size(), kBridgeModelPrefix) == 0;
  const bool paired = !GetPairSerialNumber().empty();
  // Rescanning takes precedence over down. Only bridges have paired pictures, and pairing is
  // judged by a non-empty partner serial.
  if (Rescanning()) {
    picture_ = bridge_ ? (paired ? kPicBridgePairedRescanning : kPicBridgeRescanning)
                       : kPicAdapterRescanning;
  } else if (Down()) {
    picture_ = bridge_ ? kPicBridgeDown : kPicAdapterDown;
  } else {
    picture_ = bridge_ ? (paired ? kPicBridgePaired : kPicBridge) : kPicAdapter;
  }
}

uint32_t RUIAdapter::GetRaidLevels() const { return Record().U32(ad::kRaidLevels); }
uint8_t RUIAdapter::GetBusNumber() const { return Record().U8(ad::kPciBus); }
uint32_t RUIAdapter::GetFeatureFlags() const { return Record().U32(ad::kFlags); }
uint32_t RUIAdapter::GetFeatureFlags2() const { return Record().U32(ad::kFlags2); }
uint32_t RUIAdapter::GetTotalCache() const { return Record().U32(ad::kTotalCacheKb); }
uint32_t RUIAdapter::GetUnusedCache() const {
  // The field counts 4 KB blocks. 1000 blocks give 4000 KB, and a count whose KB value passes
  // UINT32_MAX is clamped to UINT32_MAX.
  const uint64_t kb = uint64_t{Record().U32(ad::kUnusedCacheBlocks)} * 4;
  return kb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kb);
}
uint32_t RUIAdapter::GetUnusedCacheBlocks() const { return Record().U32(ad::kUnusedCacheBlocks); }
const std::string& RUIAdapter::GetModelName() const {
  // Every adapter returns the same static string and each call overwrites it, so a caller keeping
  // the text must copy it before the next call.
  static std::string shared;
  shared = model_;
  return shared;
}
uint8_t RUIAdapter::MaxPauseUnits() const { return Record().U8(ad::kMaxPauseUnits); }
uint8_t RUIAdapter::MaxArraysPerModel() const { return Record().U8(ad::kMaxArraysPerModel); }
uint8_t RUIAdapter::MaxDedicatedSpares() const {
  return Record().U8(ad::kMaxDedicatedSparesPerArray);
}
// Only the value 1 means rescanning.
bool RUIAdapter::Rescanning() const { return Record().U8(ad::kRescanning) == 1; }
bool RUIAdapter::Down() const { return Record().U32(ad::kState) == kAdapterDown; }

int RUIAdapter::GetMaxMembers(int type_code) const {
  const RecordView r = Record();
  // RAID 1 is always two members and any unlisted type code gets 16. The other limits come from
  // the record, and read as 0 when the record lacks them.
  switch (type_code) {
    case kRaid0: return r.U8(ad::kMaxRaid0Members);
    case kRaid1: return 2;
    case kRaid3: return r.U8(ad::kMaxRaid3Members);
    case kRaid4: return r.U8(ad::kMaxRaid4Members);
    case kRaid01: return r.U8(ad::kMaxRaid01Members);
    case kRaid5: return r.U8(ad::kMaxRaid5Members);
    case kVolumeSet: return r.U8(ad::kMaxVolumeSetMembers);
    default: return 16;
  }
}

int RUIAdapter::SupportsSpareKind(int kind) const {
  // Kind 1 answers 1 when the adapter has a spare pool and kind 3 answers 2 when it has dedicated
  // spares; every other case answers 0.
  if (kind == 1) return (GetFeatureFlags() & kAfSparePool) ? 1 : 0;
  if (kind == 3) return (GetFeatureFlags() & kAfDedicatedSpares) ? 2 : 0;
  return 0;
}

std::string RUIAdapter::GetSerialNumber() const {
  return Record().Text(ad::kSerial, ad::kSerialSize);
}
std::string RUIAdapter::GetPairSerialNumber() const {
  return Record().Text(ad::kPairSerial, ad::kSerialSize);
}

bool RUIAdapter::HasAdapterFlag12() const {
  const RUIPerformanceStore* store = CurrentPerformanceStore();
  // Without a current performance store, the default options stand in. Both the option and the
  // adapter's feature bit must be set.
  const uint32_t options = store ? store->Options() : kPerformanceOptions;
  return (options & kOptionAdapterFlag12) && (GetFeatureFlags() & kAfFlag12);
}

bool RUIAdapter::CanOptimizeCache() const {
  if (!(GetFeatureFlags() & kAfCaching)) return false;
  std::vector<RUIArray*> arrays;
  GetArrays(arrays);
  return std::any_of(arrays.begin(), arrays.end(),
                     [](const RUIArray* a) { return a->HasCacheSettings(); });
}

// Always succeeds, and writes through both pointers, so neither may be null.
bool RUIAdapter::GetTypeAndId(int* type, int* id) const {
  *type = api::kKindAdapter;
  *id = GetKey().Element();
  return true;
}

bool RUIAdapter::RefreshIfPresent() {
  // Refreshes only while the data store still lists this key; no store or dictionary counts as
  // absent.
  RElementDictionary* d = theDataStore ? theDataStore->Dictionary(kTypeAdapter) : nullptr;
  if (!d || !d->Find(GetKey())) return false;
  Refresh();
  return true;
}

int RUIAdapter::CompareTo(const RUIData* other) const {
  // Adapters order by element number. A null or non-adapter object always makes this one sort
  // first.
  if (!other || other->Class() != kClass) return -1;
  const int32_t a = GetKey().Element(), b = other->GetKey().Element();
  return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- Collections. ----

bool RUIAdapter::GetDevices(std::vector<RUIScsi*>& out) const {
  // Only devices directly under channels count, in child order; the output is cleared first.
  out.clear();
  for (RUIData* c : Children()) {
    if (auto* ch = c->As<RUIChannel>()) {
      for (RUIData* d : ch->Children())
        if (auto* dev = d->As<RUIScsi>()) out.push_back(dev);
    }
  }
  return !out.empty();
}

bool RUIAdapter::GetArrays(std::vector<RUIArray*>& out) const {
  std::vector<RUIScsi*> devices;
  GetDevices(devices);
  return UsersOf(devices, out);
}

bool RUIAdapter::GetSpares(std::vector<RUISpare*>& out) const {
  std::vector<RUIScsi*> devices;
  GetDevices(devices);
  return UsersOf(devices, out);
}

bool RUIAdapter::GetEnclosures(std::vector<RUIEncl*>& out) const {
  // Enclosures, like devices, are found only under channels.
  out.clear();
  for (RUIData* c : Children())
    if (auto* ch = c->As<RUIChannel>())
      for (RUIData* e : ch->Children())
        if (auto* encl = e->As<RUIEncl>()) out.push_back(encl);
  return !out.empty();
}

bool RUIAdapter::GetAvailableDevices(std::vector<RUIScsi*>& out) const {
  GetDevices(out);
  // The list holds every device, minus those that report themselves unavailable.
  out.erase(std::remove_if(out.begin(), out.end(), [](const RUIScsi* d) { return !d->IsAvailable(); }),
            out.end());
  return !out.empty();
}

// ---- Tests. ----

bool RUIAdapter::AnyArrayBusy() const {
  std::vector<RUIArray*> arrays;
  GetArrays(arrays);
  return std::any_of(arrays.begin(), arrays.end(),
                     [](const RUIArray* a) { return a->UtilityRunning(); });
}

bool RUIAdapter::CanCreateArray() const {
  // An adapter with no RAID levels or no array limit can never create an array; with a limit of 8
  // and 8 arrays already present, the answer is also false.
  const uint32_t levels = GetRaidLevels();
  if (levels == 0) return false;
  std::vector<RUIArray*> arrays;
  GetArrays(arrays);
  const uint8_t max_arrays = MaxArraysPerModel();
  if (max_arrays == 0 || arrays.size() >= max_arrays) return false;
  std::vector<RUIScsi*> available;
  GetAvailableDevices(available);
  if (available.empty()) return false;
  // One drive makes a single-drive RAID 0 or a one-member volume set; a RAID 4 needs
  // three drives.
  if (available.size() == 1)
    return (GetFeatureFlags2() & kAf2SingleDriveRaid0) || (levels & kLevelVolumeSet);
  return true;
}

bool RUIAdapter::CanCreatePoolSpare() const {
  if (!(GetFeatureFlags() & kAfSparePool)) return false;
  std::vector<RUIScsi*> available;
  // A pool spare needs the pool feature, at least one available device and at least one free pool
  // slot.
  return GetAvailableDevices(available) && GetFreePoolSpareSlots() > 0;
}

bool RUIAdapter::CanCreateDedicatedSpare() const {
  if (!(GetFeatureFlags() & kAfDedicatedSpares)) return false;
  std::vector<RUIScsi*> available;
  if (!GetAvailableDevices(available)) return false;
  std::vector<RUIArray*> arrays;
  GetArrays(arrays);
  // A dedicated spare also needs some array on this adapter that can take one.
  return std::any_of(arrays.begin(), arrays.end(),
                     [](const RUIArray* a) { return a->CanTakeDedicatedSpare(); });
}

int RUIAdapter::GetFreePoolSpareSlots() const {
  if (!(GetFeatureFlags() & kAfSparePool)) return 0;
  std::vector<RUISpare*> spares;
  GetSpares(spares);
  int pool = 0;
  // Only spares that are not dedicated use pool slots. A limit of 4 with 3 pool spares leaves 1,
  // and a count above the limit gives 0.
  for (RUISpare* s : spares) pool += s->IsDedicated() ? 0 : 1;
  return std::max(0, int{Record().U8(ad::kMaxPoolSpares)} - pool);
}

int64_t RUIAdapter::GetInternalCache() const {
  // The result is total cache minus unused minus each array's share, and may go negative: 65536 KB
  // total, 4096 unused blocks (16384 KB) and arrays of 20000 and 10000 KB leave 19152 KB.
  int64_t kb = int64_t{GetTotalCache()} - int64_t{GetUnusedCache()};
  std::vector<RUIArray*> arrays;
  GetArrays(arrays);
  for (const RUIArray* a : arrays) kb -= a->GetCacheKB();
  return kb;
}

bool RUIAdapter::SetCacheBias(uint32_t value) {
  // The request starts zeroed, and only the low byte of the bias is sent, together with this
  // adapter's element number.
  std::array<uint8_t, api::cache_bias::kWireSize> request{};
  platform::StoreU32(request.data() + api::cache_bias::kAdapter,
                     static_cast<uint32_t>(GetKey().Element()));
  platform::StoreU32(request.data() + api::cache_bias::kValue, value & 0xFF);
  return Submit(CMD_SET_CACHE_BIAS, request);
}

// ---- LUN lists. ----

bool RUIAdapter::GetUsedLuns(std::vector<LunItem>& list) const {
  // Either LUN feature bit enables the lists. Entries are added to the caller's list without
  // clearing it: arrays at their order number with their name, and enclosures with the enclosure
  // label.
  if (!(GetFeatureFlags2() & (kAf2LunAtCreation | kAf2LunChangeable))) return false;
  std::vector<RUIArray*> arrays;
  GetArrays(arrays);
  for (const RUIArray* a : arrays) {
    const auto n = static_cast<int16_t>(a->OrderNumber());
    InsertLun(list, n, Format(text::kLunItem, n, a->Name().c_str()));
  }
  std::vector<RUIEncl*> enclosures;
  GetEnclosures(enclosures);
  for (const RUIEncl* e : enclosures) {
    const auto n = static_cast<int16_t>(e->GetLun());
    InsertLun(list, n, Format(text::kLunItem, n, text::kEnclosureLun));
  }
  return true;
}

bool RUIAdapter::GetFreeLuns(std::vector<LunItem>& list) const {
  if (!(GetFeatureFlags2() & (kAf2LunAtCreation | kAf2LunChangeable))) return false;
  // Numbers 0 to count-1 that are missing are added, then every used number is removed, including
  // ones the caller had put in. With a count of 4 and arrays at 0 and 2, the list becomes "1" and
  // "3".
  const int count = Record().U8(ad::kLunCount);
  for (int n = 0; n < count; ++n)
    if (!HoldsLun(list, static_cast<int16_t>(n)))
      InsertLun(list, static_cast<int16_t>(n), Format(text::kLunNumber, n));
  std::vector<LunItem> used;
  GetUsedLuns(used);
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const LunItem& i) { return HoldsLun(used, i.number); }),
             list.end());
  return true;
}

bool RUIAdapter::GetLunList(std::vector<LunItem>& list) const {
  if (!(GetFeatureFlags2() & (kAf2LunAtCreation | kAf2LunChangeable))) return false;
  const int count = Record().U8(ad::kLunCount);
  for (int n = 0; n < count; ++n)
    if (!HoldsLun(list, static_cast<int16_t>(n)))
      InsertLun(list, static_cast<int16_t>(n), Format(text::kLunNumber, n));
  std::vector<LunItem> used;
  GetUsedLuns(used);
  // Unlike GetFreeLuns, used numbers stay and take the used text: with a count of 3 and array DATA
  // at 1, the list reads "0", "1 -- DATA", "2". A used number outside the range is not added.
  for (LunItem& i : list)
    for (const LunItem& u : used)
      if (u.number == i.number) i.text = u.text;
  return true;
}

// ---- Description and capabilities. ----

std::string RUIAdapter::StateText() const {
  // Rescanning is reported before down, as in Decode's picture choice.
  if (Rescanning()) return text::kRescanning;
  if (Down()) return text::kDown;
  return text::kOk;
}

bool RUIAdapter::GetDescription(AdapterDescription& out) const {
  // Without a record nothing is filled and the caller's fields stay as they were.
  if (!HasRecord()) return false;
  const RecordView r = Record();
  const uint32_t f = GetFeatureFlags(), f2 = GetFeatureFlags2();
  out.server_name = GetServerName();
  out.state = StateText();
  out.model = model_;
  out.description1 = r.U16(ad::kFirmwareMajor);
  out.description2 = r.U16(ad::kFirmwareMinor);
  out.bus = r.U16(ad::kBusKind) == ad::kBusPci ? text::kPci : "";
  out.channels = r.U32(ad::kChannelCount);
  out.pci_bus = r.U8(ad::kPciBus);
  // The limits are kept in KB, as the wizard and the capability sentences read them.
  out.min_stripe_kb = r.U16(ad::kMinStripeKb);
  out.max_stripe_kb = r.U16(ad::kMaxStripeKb);
  bool battery = false;
  if (!(f2 & kAf2BatteryBacked)) {
    out.battery_state = text::kNa;
  } else {
    const uint8_t state = r.U8(ad::kBatteryState);
    battery = true;
    // States 0, 1 and 3 and the range 4 to 6 each have a word. Any other value, such as 2 or 7,
    // reads as absent and clears the battery flag, so voltage and percent then read N/A.
    if (state == 0) {
      out.battery_state = text::kOk;
    } else if (state == 1) {
      out.battery_state = text::kBatteryLow;
    } else if (state == 3) {
      out.battery_state = text::kBatteryCharging;
    } else if (state >= 4 && state <= 6) {
      out.battery_state = text::kBatteryCritical;
    } else {
      out.battery_state = text::kBatteryAbsent;
      battery = false;
    }
  }
  if (battery) {
    const long centivolts = static_cast<long>(r.U32(ad::kBatteryCentivolts));
    // Hundredths split into volts and two digits, so 1205 reads "12.05 V".
    out.voltage = Format(text::kVoltage, centivolts / 100, centivolts % 100);
  } else {
    out.voltage = text::kNa;
  }
  if (battery && (f2 & kAf2BatteryPercent)) {
    // The percentage is capped at 100, and -1 marks that there is none.
    out.percent = std::min<int>(r.U8(ad::kBatteryPercent), 100);
    out.percent_text = Format(text::kPercent, out.percent);
  } else {
    out.percent = -1;
    out.percent_text = text::kNa;
  }
  out.serial = GetSerialNumber();
  out.pair_serial = GetPairSerialNumber();
  out.cache = (f & kAfCaching) ? Format(text::kKb, static_cast<int>(GetTotalCache())) : text::kNa;
  out.ident_text = r.Text(ad::kIdentText, ad::kIdentTextSize);
  out.picture = bridge_ ? kPicBridgePage : kPicAdapterPage;
  // The record's first 32-bit word is passed on unchanged.
  out.first_value = r.U32(0);
  return true;
}

void RUIAdapter::GetCapabilities(std::vector<std::string>& out) const {
  out.clear();
  const RecordView r = Record();
  const uint32_t f = GetFeatureFlags(), f2 = GetFeatureFlags2(), levels = GetRaidLevels();
  // add_n leaves a line out when its number is 0, so unreported limits never show as zero.
  auto add = [&](const char* s) { out.emplace_back(s); };
  auto add_n = [&](const char* format, unsigned n) {
    if (n != 0) out.push_back(Format(format, static_cast<int>(n)));
  };
  constexpr const char* kSeparator = "  ------------------------";

  if (levels & kLevelRaid0) add("RAID 0");
  if (levels & kLevelRaid1) add("RAID 1");
  if (levels & kLevelRaid3) add("RAID 3");
  if (levels & kLevelRaid4) add("RAID 4");
  if (levels & kLevelRaid5) add("RAID 5");
  if (levels & kLevelRaid01) add("RAID 0/1");
  if (levels & kLevelVolumeSet) add("Volume set");
  if (f & kAfSparePool) add("Spare pool");
  if (f & kAfDedicatedSpares) add("Dedicated spares");
  // The list has three groups: levels and spare kinds, then limits and array features, then
  // hardware features. A separator follows a group only when that group added lines.
  if (!out.empty()) add(kSeparator);
  const size_t after_separator = out.size();

  add_n("Minimum stripe size is %d KB", r.U16(ad::kMinStripeKb));
  add_n("Maximum stripe size is %d KB", r.U16(ad::kMaxStripeKb));
  if (levels & kLevelRaid0) {
    if (f2 & kAf2SingleDriveRaid0) add("Single-drive RAID0");
    add_n("Maximum RAID0 members is %d", r.U8(ad::kMaxRaid0Members));
  }
  if (levels & kLevelRaid3) add_n("Maximum RAID3 members is %d", r.U8(ad::kMaxRaid3Members));
  if (levels & kLevelRaid4) add_n("Maximum RAID4 members is %d", r.U8(ad::kMaxRaid4Members));
  if (levels & kLevelRaid5) add_n("Maximum RAID5 members is %d", r.U8(ad::kMaxRaid5Members));
  if (levels & kLevelRaid01) add_n("Maximum RAID10 members is %d", r.U8(ad::kMaxRaid01Members));
  if (f & kAfSparePool) add_n("Maximum pool spares per board is %d", r.U8(ad::kMaxPoolSpares));
  if (f & kAfDedicatedSpares)
    add_n("Maximum dedicated spares per array is %d", r.U8(ad::kMaxDedicatedSparesPerArray));
  if (f & kAfAutoVerifyOnReboot) add("Automatic verify on reboot if needed");
  if (f & kAfAutoParityFix) add("Automatic parity fix on verify");
  // Optional initialization is claimed only when some RAID level exists and initialization is not
  // mandatory.
  if (levels != 0 && !(f & kAfInitMandatory)) add("Optional initialization of new arrays");
  if (f2 & kAf2OnlineExpansion) add("Online Capacity Expansion");
  if (f2 & kAf2LevelMigration) {
    add("RAID level migration");
    // The migrations come from the adapter's own migration word, not from its spare bits.
    const uint32_t migration = r.U32(ad::kMigrationOptions);
    if (migration & kMigrateRaid0To5) add("Migration from RAID0 to RAID5");
    if (migration & kMigrateRaid1To01) add("Migration from RAID1 to RAID10");
  }
  if (f2 & kAf2InitExisting) add("Initialization of an existing array");
  if (f2 & kAf2UserReconstruct) add("User-initiated reconstruction of an array");
  add_n("Maximum arrays per model is %d", r.U8(ad::kMaxArraysPerModel));
  add_n("Maximum arrays per board is %d", r.U8(ad::kMaxArraysPerBoard));
  add_n("Maximum arrays per drive is %d", r.U8(ad::kMaxArraysPerDrive));
  add_n("Maximum drives per array is %d", r.U8(ad::kMaxDrivesPerArray));
  if (levels != 0) {
    add((f2 & kAf2NoRecreateVerifyDates) ? "Date of last recreate and verify for array not available"
                                         : "Date of last recreate and verify for array");
  }
  if (f2 & kAf2LunAtCreation) add("Array LUN may be assigned at creation");
  if (f2 & kAf2OnlineExpansion) {
    if (f2 & kAf2StripeChangeOnExpand) add("Array stripe size may be changed with OCE operation");
    add((f2 & kAf2SeveralExpansions) ? "Supports multiple simultaneous OCE operations"
                                     : "Only one OCE operation at a time");
    if (f2 & kAf2VolumesExpandable) add("Volumes may be expanded using OCE");
  }
  if (out.size() > after_separator) add(kSeparator);
  if (f & kAfSafte) add("Supports SAFTE");
  if (f & kAfSes) add("Supports SES");
  if (f & kAfDecFaultBus) add("Supports DECFault Bus");
  if (f & kAfCaching) {
    add("Supports caching");
    if (f2 & kAf2AdjustableCache) add("User-adjustable cache parameters");
  }
  if (f2 & kAf2StripeChangeOnExpand) add("I/O statistics");
  if (f2 & kAf2BatteryBacked) {
    add("Battery-backed memory");
    if (f2 & kAf2BatteryRefresh) add("Battery refresh cycle");
    if (f2 & kAf2BatteryPercent) add("Provides percent charged for battery");
  }
  if (f2 & kAf2CheckPartitions) add("Check for O/S partitions");
  if (f & kAfSmartDrives) add("Indicates SMART drives");
  if (f & kAfWriteBack) add("Supports write-back I/O");
  if (f & kAfCacheWizard) add("Adapter-based cache wizard");
  const uint8_t devices_plus1 = r.U8(ad::kMaxDevicesPerChannelPlus1);
  // The field holds the maximum plus one, and 0 means not reported: a stored 16 prints 15.
  if (devices_plus1 != 0) out.push_back(Format("Maximum devices per channel is %d", devices_plus1 - 1));
  // Pause units are converted to seconds by the fixed unit length; 0 units are left out.
  add_n("Maximum Pause I/O timeout is %d seconds", r.U8(ad::kMaxPauseUnits) * ad::kPauseUnitSeconds);
  // An adapter reporting nothing at all still gets one explanatory line.
  if (out.empty()) add("(no capabilities available from driver)");
}

bool RUIAdapter::GetDisplayRow(RUIDisplayInfo& row) {
  if (!HasRecord()) return false;
  const std::string kind = bridge_ ? text::kBridgeKind : text::kAdapterKind;
  std::string name = model_;
  // The pair suffix appears when there is a partner or a nonzero pair number, even if the number
  // is 0.
  if (partner_ || pair_number_ != 0) name += " " + Format(text::kPairSuffix, pair_number_);
  // The row is reset, so no field from an earlier row survives.
  row = RUIDisplayInfo{};
  row.picture = picture_;
  row.list_name = kind;
  row.tree_label = kind + "  " + name;
  row.utilization = name;
  row.status = StateText();
  // A channel count above kMaxChannels is shown as unknown rather than trusted.
  const BoundedCount channels = Bound(Record().U32(ad::kChannelCount), kMaxChannels);
  row.capacity = channels.known ? Format(text::kChannelsCount, static_cast<int>(channels.value))
                                : std::string(text::kUnknown);
  row.model = model_;
  return true;
}

}  // namespace vmr::console::config
