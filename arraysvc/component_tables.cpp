/*
 * Turns the in-memory Model into fixed-size component records and connection triples, as a
 * physical tree (server, adapters, channels, devices, enclosures) and a logical tree (server,
 * array groups, spare pools, arrays, member drives, spares), plus links from physical devices to
 * their logical drives and spares. BuildTables drives the walk and calls one record builder per
 * kind; each builder starts from Blank, so every record carries its kind and the same
 * configuration stamp. Derived values such as array health, capacity and unused adapter cache come
 * from the exported helpers, which Cache also uses.
 */
#include "arraysvc/component_tables.h"

#include <algorithm>

#include "api/component_record.h"
#include "api/service_records.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::StoreText;
using platform::StoreU16;
using platform::StoreU32;
using platform::StoreU8;
namespace c = api::comp;

namespace {

// Zero-fills the record, so any field a builder does not store reads as zero, then writes the kind
// and stamp common to all records.
api::ApiComponent Blank(uint16_t kind, uint32_t stamp) {
  api::ApiComponent r{};
  StoreU16(r.data() + c::kKind, kind);
  StoreU32(r.data() + c::kConfigStamp, stamp);
  return r;
}

// Looks a channel up by its model index; callers treat a null result as channel number 0.
const Channel* FindChannel(const Model& m, uint32_t index) {
  return FindBy(m.channels, &Channel::index, index);
}

// Maps a job kind to the utility code an array record shows; any other kind gives kUtilityNone,
// which ArrayRecord skips.
uint8_t UtilityOf(uint8_t kind) {
  switch (kind) {
    case api::kJobReconstruct: return c::kUtilityReconstruct;
    case api::kJobInitialize: return c::kUtilityInitialize;
    case api::kJobVerify: return c::kUtilityVerify;
    case api::kJobExpand: return c::kUtilityExpand;
    default: return c::kUtilityNone;
  }
}

api::ApiComponent ServerRecord(const Model& m, uint32_t stamp) {
  auto r = Blank(api::kKindServer, stamp);
  StoreText(r.data() + c::server::kName, c::server::kNameSize, m.system.name);
  StoreU8(r.data() + c::server::kSystemByte, m.system.os_code);
  return r;
}

api::ApiComponent AdapterRecord(const Model& m, const Adapter& a, uint32_t stamp) {
  namespace f = c::adapter;
  auto r = Blank(api::kKindAdapter, stamp);
  uint8_t* p = r.data();
  StoreU32(p + f::kState, a.down ? c::kAdapterDown : c::kAdapterOk);
  StoreU8(p + f::kFamily, a.family);
  StoreText(p + f::kModel, f::kModelSize, a.model);
  StoreU16(p + f::kFirmwareMajor, a.firmware_major);
  StoreU16(p + f::kFirmwareMinor, a.firmware_minor);
  // The channel count is counted from the model rather than stored on the adapter.
  uint32_t channels = 0;
  for (const auto& ch : m.channels)
    if (ch.adapter == a.index) ++channels;
  StoreU32(p + f::kChannelCount, channels);
  StoreU32(p + f::kTotalCacheKb, a.total_cache_kb);
  StoreU8(p + f::kPciBus, a.pci_bus);
  StoreU8(p + f::kIrq, a.irq);
  StoreU16(p + f::kBusKind, a.bus_kind);
  StoreU32(p + f::kFlags, a.flags);
  StoreU32(p + f::kRaidLevels, a.raid_levels);
  StoreU8(p + f::kMaxPauseUnits, a.max_pause_units);
  StoreU8(p + f::kMaxArraysPerModel, a.max_arrays_per_model);
  StoreU8(p + f::kMaxDedicatedSparesPerArray, a.max_dedicated_spares);
  StoreU8(p + f::kMaxArraysPerDrive, a.max_arrays_per_drive);
  StoreU8(p + f::kMaxDrivesPerArray, a.max_drives_per_array);
  StoreU16(p + f::kMinStripeKb, a.min_stripe_kb);
  StoreU16(p + f::kMaxStripeKb, a.max_stripe_kb);
  StoreText(p + f::kDriverText, f::kDriverTextSize, a.driver_text);
  // Reported in the same 4 KB units that Cache::Set checks against.
  StoreU32(p + f::kUnusedCacheBlocks, UnusedCacheUnits(m, a));
  StoreU8(p + f::kRescanning, 0);
  StoreU32(p + f::kFlags2, a.flags2);
  StoreU8(p + f::kMaxArraysPerBoard, a.max_arrays_per_board);
  StoreU8(p + f::kMaxPoolSpares, a.max_pool_spares);
  StoreU8(p + f::kMaxDevicesPerChannelPlus1, a.max_devices_per_channel_plus1);
  StoreU8(p + f::kMaxRaid0Members, a.max_raid0);
  StoreU8(p + f::kMaxRaid3Members, a.max_raid3);
  StoreU8(p + f::kMaxRaid4Members, a.max_raid4);
  StoreU8(p + f::kMaxRaid5Members, a.max_raid5);
  StoreU8(p + f::kMaxRaid01Members, a.max_raid01);
  StoreU8(p + f::kMaxVolumeSetMembers, a.max_volume_set);
  StoreU8(p + f::kCacheMode, a.cache_mode);
  c::StoreFixedText(p + f::kSerial, f::kSerialSize, a.serial);
  c::StoreFixedText(p + f::kPairSerial, f::kSerialSize, a.pair_serial);
  StoreU8(p + f::kLunCount, a.lun_count);
  // Without a battery the state reads kBatteryAbsent and the percent and voltage read 0, whatever
  // the battery fields hold.
  StoreU8(p + f::kBatteryState, a.battery.present ? a.battery.state : uint8_t{c::kBatteryAbsent});
  StoreU8(p + f::kBatteryPercent, a.battery.present ? a.battery.percent : 0);
  StoreU32(p + f::kBatteryCentivolts, a.battery.present ? a.battery.centivolts : 0);
  StoreU32(p + f::kMigrationOptions, a.migration);
  c::StoreFixedText(p + f::kIdentText, f::kIdentTextSize, a.ident_text);
  return r;
}

api::ApiComponent ChannelRecord(const Model& m, const Channel& ch, uint32_t stamp) {
  namespace f = c::channel;
  auto r = Blank(api::kKindChannel, stamp);
  uint8_t* p = r.data();
  // The device count includes enclosures on the channel, matching the physical connections
  // BuildTables makes below a channel.
  uint32_t count = 0;
  for (const auto& d : m.devices)
    if (d.channel == ch.index) ++count;
  for (const auto& e : m.enclosures)
    if (e.channel == ch.index) ++count;
  StoreU32(p + f::kState, ch.paused ? c::kChannelPaused : c::kChannelActive);
  StoreU32(p + f::kMaxDevices, ch.max_devices);
  StoreU32(p + f::kDeviceCount, count);
  StoreU16(p + f::kBusWidth, ch.bus_width);
  // Widths of 16 bits or more mark the channel wide, e.g. 16 gives 1 and 8 gives 0.
  StoreU32(p + f::kWide, ch.bus_width >= 16 ? 1 : 0);
  StoreU8(p + f::kNumber, ch.number);
  return r;
}

api::ApiComponent DeviceRecord(const Model& m, const Device& d, uint32_t stamp) {
  namespace f = c::device;
  auto r = Blank(api::kKindDevice, stamp);
  uint8_t* p = r.data();
  StoreU16(p + f::kPeripheralType, d.type);
  StoreU16(p + f::kScsiId, d.scsi_id);
  StoreU32(p + f::kCapacityBlocks, d.capacity_blocks);
  StoreU32(p + f::kState, d.state);
  uint8_t flags = 0;
  if (d.paused) flags |= c::kDevPaused;
  if (d.reconstruct_target) flags |= c::kDevReconstructTarget;
  if (d.smart_enabled) flags |= c::kDevSmartEnabled;
  StoreU8(p + f::kFlags, flags);
  // A device is marked a member if any array lists it or any expansion job is adding it, and a
  // spare if any spare entry names it; the flags accumulate, so one device can carry both.
  uint8_t state_flags = d.hot_plug ? c::kDevHotPlug : 0;
  for (const auto& a : m.arrays)
    for (const auto& mem : a.members)
      if (mem.device == d.index) state_flags |= c::kDevMember;
  for (const Job& j : m.jobs)
    if (j.kind == api::kJobExpand)
      for (uint32_t n : j.new_members)
        if (n == d.index) state_flags |= c::kDevMember;
  for (const auto& s : m.spares)
    if (s.device == d.index) state_flags |= c::kDevSpare;
  StoreU8(p + f::kStateFlags, state_flags);
  StoreU8(p + f::kLun, d.lun);
  c::StoreFixedText(p + f::kVendor, f::kVendorSize, d.vendor);
  c::StoreFixedText(p + f::kProduct, f::kProductSize, d.product);
  c::StoreFixedText(p + f::kRevision, f::kRevisionSize, d.revision);
  // A device whose channel is not in the model reports channel number 0.
  const Channel* ch = FindChannel(m, d.channel);
  StoreU8(p + f::kChannelNumber, ch ? ch->number : 0);
  StoreU8(p + f::kTransferRate, d.transfer_rate);
  StoreU16(p + f::kBusWidth, d.bus_width);
  StoreU8(p + f::kCapabilities, d.smart_supported ? c::kDevCapSmart : 0);
  StoreU8(p + f::kSmartState, d.smart_state);
  return r;
}

api::ApiComponent EnclosureRecord(const Enclosure& e, const Model& m, uint32_t stamp) {
  namespace f = c::enclosure;
  auto r = Blank(api::kKindEnclosure, stamp);
  uint8_t* p = r.data();
  // Type, presence and installation are fixed values; only the status follows e.responding.
  StoreU8(p + f::kType, c::kEnclosureSafte);
  StoreU8(p + f::kPresent, 1);
  StoreU8(p + f::kInstalled, 1);
  StoreU32(p + f::kStatus, e.responding ? c::kEnclosureOk : c::kEnclosureNotResponding);
  const Channel* ch = FindChannel(m, e.channel);
  StoreU16(p + f::kChannelNumber, ch ? ch->number : 0);
  StoreU8(p + f::kScsiId, e.scsi_id);
  StoreU8(p + f::kLun, e.lun);
  // With no channel or no adapter the bus number falls back to kBusUnknown.
  const Adapter* adapter = ch ? FindBy(m.adapters, &Adapter::index, ch->adapter) : nullptr;
  const uint8_t bus = adapter ? adapter->pci_bus : uint8_t{f::kBusUnknown};
  StoreU8(p + f::kBusNumber, bus);
  StoreText(p + f::kName, f::kNameSize, e.name);
  StoreU32(p + f::kPowerOnMinutes, e.power_on_minutes);
  StoreU32(p + f::kPowerOnCycles, e.power_on_cycles);
  StoreU16(p + f::kBusWidth, e.bus_width);
  c::StoreFixedText(p + f::kVendor, f::kVendorSize, e.vendor);
  c::StoreFixedText(p + f::kProduct, f::kProductSize, e.product);
  c::StoreFixedText(p + f::kRevision, f::kRevisionSize, e.revision);
  c::StoreFixedText(p + f::kSerial, f::kSerialSize, e.serial);
  StoreText(p + f::kDiagnostics, f::kDiagnosticsSize, e.diagnostics);
  // The configuration loader bounds the counts so that the status area fits; check
  // again here rather than write past the body.
  auto layout = c::MakeEnclosureLayout(e.fans.size(), e.supplies.size(), e.slots.size(),
                                       e.temperatures_f.size());
  // When the counts do not fit, the record is returned with the common fields only: the counts
  // stay zero and no status bytes are written.
  if (!layout) return r;
  StoreU8(p + f::kFanCount, static_cast<uint8_t>(e.fans.size()));
  StoreU8(p + f::kPowerSupplyCount, static_cast<uint8_t>(e.supplies.size()));
  StoreU8(p + f::kSlotCount, static_cast<uint8_t>(e.slots.size()));
  StoreU8(p + f::kDoorLockPresent, e.door_present ? 1 : 0);
  StoreU8(p + f::kSensorCount, static_cast<uint8_t>(e.temperatures_f.size()));
  StoreU8(p + f::kSpeakerPresent, e.speaker ? 1 : 0);
  for (size_t i = 0; i < e.fans.size(); ++i) p[layout->fans + i] = e.fans[i];
  for (size_t i = 0; i < e.supplies.size(); ++i) p[layout->supplies + i] = e.supplies[i];
  for (size_t i = 0; i < e.slots.size(); ++i) p[layout->slots + i] = e.slots[i];
  // Without a door lock the door byte reads kDoorNotInstalled instead of e.door.
  p[layout->door] = e.door_present ? e.door : uint8_t{c::kDoorNotInstalled};
  p[layout->speaker] = e.speaker ? 0 : 0x80;
  for (size_t i = 0; i < e.temperatures_f.size(); ++i) {
    // Temperatures are shifted by kTemperatureBias and clamped to the int8 range before the byte
    // is stored, so an out-of-range reading saturates instead of wrapping.
    int raw = std::clamp(e.temperatures_f[i] + f::kTemperatureBias, -128, 127);
    p[layout->sensors + i] = static_cast<uint8_t>(static_cast<int8_t>(raw));
  }
  StoreU16(p + layout->alerts, e.alerts);
  return r;
}

api::ApiComponent DriveRecord(const Model& m, const Array& a, uint32_t device, size_t position,
                              uint32_t stamp) {
  namespace f = c::drive;
  auto r = Blank(api::kKindMemberDrive, stamp);
  uint8_t* p = r.data();
  StoreU32(p + f::kDevice, device);
  StoreU32(p + f::kArray, a.index);
  StoreU32(p + f::kPosition, static_cast<uint32_t>(position));
  // Positions are shown from 1; e.g. position 2 on channel number 1, SCSI ID 5 gives "Member 3
  // (B:5)", and a device not in the model leaves just "Member 3".
  std::string name = "Member " + std::to_string(position + 1);
  for (const auto& d : m.devices) {
    if (d.index != device) continue;
    const Channel* ch = FindChannel(m, d.channel);
    name += std::string(" (") + ChannelLetter(ch ? ch->number : 0) + ":" +
            std::to_string(d.scsi_id) + ")";
  }
  StoreText(p + f::kName, f::kNameSize, name);
  return r;
}

api::ApiComponent SpareRecord(const Model& m, const Spare& s, uint32_t stamp) {
  namespace f = c::spare;
  auto r = Blank(api::kKindSpare, stamp);
  uint8_t* p = r.data();
  StoreU32(p + f::kDevice, s.device);
  // A nonzero array index means a dedicated spare; 0 means a pool spare.
  StoreU32(p + f::kType, s.array ? c::kSpareDedicated : c::kSparePool);
  const Device* d = FindBy(m.devices, &Device::index, s.device);
  const Adapter* adapter = d ? AdapterOf(m, *d) : nullptr;
  // The group number comes from the adapter of the spare's device, or is 0 if either is not found.
  const uint32_t group = adapter ? adapter->group_number : 0;
  std::string name = "Pool spare";
  if (s.array) {
    // A dedicated spare whose array is not found keeps the name "Pool spare".
    if (const Array* a = FindBy(m.arrays, &Array::index, s.array)) name = "Spare for " + a->name;
  }
  StoreU32(p + f::kGroupNumber, group);
  StoreU32(p + f::kArray, s.array);
  StoreText(p + f::kName, f::kNameSize, name);
  return r;
}

// A connection is three words: the stamp, the upper index and the lower index, as BuildTables
// passes parent then child.
api::ApiConnection Connection(uint32_t stamp, uint32_t upper, uint32_t lower) {
  api::ApiConnection k{};
  StoreU32(k.data() + api::kConnFirst, stamp);
  StoreU32(k.data() + api::kConnUpper, upper);
  StoreU32(k.data() + api::kConnLower, lower);
  return k;
}

void SortByIndex(std::vector<std::pair<uint32_t, api::ApiComponent>>& t) {
  std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

// These are the levels for which StatusOf reports one bad member as critical rather than offline.
bool IsRedundant(uint32_t raid_type) {
  return raid_type == c::kRaid1 || raid_type == c::kRaid3 || raid_type == c::kRaid4 ||
         raid_type == c::kRaid5 || raid_type == c::kRaid01;
}

// Both kDeviceOk and kDeviceGood count as healthy; every other state makes a bad member.
bool IsHealthy(uint32_t state) { return state == c::kDeviceOk || state == c::kDeviceGood; }

// A drive can stand in for a member when it has at least the array's blocks per member.
bool HoldsAMember(const Device& drive, const Array& array) {
  return drive.capacity_blocks >= array.member_blocks;
}

// Channel numbers 0 to 25 map to 'A' to 'Z', e.g. 2 gives 'C'; larger numbers fall back to 'A'.
char ChannelLetter(uint8_t number) { return static_cast<char>('A' + (number <= 25 ? number : 0)); }

// Sums the KB of every present cache on the adapter's arrays (block_size * assigned_blocks / 2, as
// Cache computes it) and returns what is left in 4 KB units, rounded down; e.g. 65536 KB total
// with 4000 KB used gives 15384, and usage at or above the total gives 0 rather than wrapping.
uint32_t UnusedCacheUnits(const Model& m, const Adapter& a) {
  uint64_t used_kb = 0;
  for (const auto& arr : m.arrays) {
    if (arr.adapter != a.index || !arr.cache.present) continue;
    used_kb += static_cast<uint64_t>(arr.cache.block_size) * arr.cache.assigned_blocks / 2;
  }
  if (used_kb >= a.total_cache_kb) return 0;
  return static_cast<uint32_t>((a.total_cache_kb - used_kb) / 4);
}

uint32_t CapacityMb(const Array& a) {
  // Counts data members by level: mirrors keep half, parity levels lose one and all others use
  // every member; e.g. RAID 5 with 4 members of 2097152 blocks gives 3 * 2097152 / 2048 = 3072 MB,
  // and RAID 1 with 3 members counts 1 data member.
  uint64_t n = a.members.size();
  uint64_t data = n;
  switch (a.raid_type) {
    case c::kRaid1:
    case c::kRaid01: data = n / 2; break;
    case c::kRaid3:
    case c::kRaid4:
    case c::kRaid5: data = n > 0 ? n - 1 : 0; break;
    default: break;
  }
  return static_cast<uint32_t>(data * a.member_blocks / 2048);
}

ArrayStatus StatusOf(const Model& m, const Array& a) {
  ArrayStatus s;
  // Initialization takes precedence over member health: such an array is always offline for that
  // reason.
  if (a.initializing) {
    s.state = c::kArrayOffline;
    s.offline_reason = c::kOfflineInitializing;
    return s;
  }
  size_t bad = 0;
  for (const auto& mem : a.members) {
    // A member whose device is not in the model stays not ok and counts as bad; if several devices
    // share the index, the last one decides.
    bool ok = false;
    for (const auto& d : m.devices)
      if (d.index == mem.device) ok = IsHealthy(d.state);
    if (!ok) ++bad;
  }
  // A non-redundant array is offline on any bad member; a redundant one is fault tolerant with
  // none, critical with one and offline with two or more.
  if (!IsRedundant(a.raid_type)) {
    s.state = bad ? c::kArrayOffline : c::kArrayOk;
  } else if (bad == 0) {
    s.state = c::kArrayFaultTolerant;
  } else if (bad == 1) {
    s.state = c::kArrayCritical;
  } else {
    s.state = c::kArrayOffline;
  }
  if (s.state == c::kArrayOffline) s.offline_reason = c::kOfflineDownDrives;
  return s;
}

api::ApiComponent ArrayRecord(const Model& m, const Array& a, uint32_t stamp) {
  namespace f = c::array;
  auto r = Blank(api::kKindArray, stamp);
  uint8_t* p = r.data();
  StoreText(p + f::kName, f::kNameSize, a.name);
  StoreU32(p + f::kMemberCount, static_cast<uint32_t>(a.members.size()));
  uint32_t present = 0;
  // Counts members whose device exists and is not kDeviceMissing; a device in any other unhealthy
  // state still counts as present.
  for (const auto& mem : a.members)
    for (const auto& d : m.devices)
      if (d.index == mem.device && d.state != c::kDeviceMissing) ++present;
  StoreU32(p + f::kMembersPresent, present);
  StoreU32(p + f::kRaidType, a.raid_type);
  ArrayStatus st = StatusOf(m, a);
  StoreU32(p + f::kState, st.state);
  StoreU32(p + f::kOfflineReason, st.offline_reason);
  StoreU8(p + f::kFlags, a.paused ? c::kArrayPaused : 0);
  StoreU8(p + f::kShutdownMark, a.unsafe_shutdown ? 1 : 0);
  // Only running jobs on this array with a known utility are shown; when several match, the last
  // in m.jobs wins.
  for (const auto& j : m.jobs) {
    if (j.state != api::kJobRunning || j.target != a.index) continue;
    uint8_t u = UtilityOf(j.kind);
    if (u == c::kUtilityNone) continue;
    StoreU8(p + f::kUtility, u);
    StoreU8(p + f::kUtilityPercent, static_cast<uint8_t>(j.percent()));
  }
  StoreU8(p + f::kLun, a.lun);
  StoreU32(p + f::kCapacityMb, CapacityMb(a));
  StoreU32(p + f::kMemberBlocks, a.member_blocks);
  // RAID 1 and volume sets report a stripe of 0 whatever stripe_kb holds.
  bool no_stripe = a.raid_type == c::kRaid1 || a.raid_type == c::kVolumeSet;
  StoreU32(p + f::kStripeKb, no_stripe ? 0 : a.stripe_kb);
  StoreU32(p + f::kCreated, a.created);
  StoreU32(p + f::kLastVerify, a.last_verify);
  StoreU32(p + f::kLastReconstruct, a.last_reconstruct);
  StoreText(p + f::kDescription, f::kDescriptionSize, a.description);
  // The RAID type is written a second time into the array-kind field.
  StoreU32(p + f::kArrayKind, a.raid_type);
  uint32_t group = 0;
  for (const auto& ad : m.adapters)
    if (ad.index == a.adapter) group = ad.group_number;
  StoreU32(p + f::kGroupNumber, group);
  StoreU32(p + f::kAdapter, a.adapter);
  return r;
}

ComponentTables BuildTables(const Model& m, uint32_t stamp) {
  ComponentTables t;
  // The server record heads both trees, each time under kServerIndex.
  t.physical.emplace_back(kServerIndex, ServerRecord(m, stamp));
  t.logical.emplace_back(kServerIndex, ServerRecord(m, stamp));
  // Physical records are emitted depth first per adapter: the adapter, then each of its channels
  // followed by that channel's devices and enclosures; channels, devices and enclosures not
  // reachable from a model adapter get no record.
  for (const auto& a : m.adapters) {
    t.physical.emplace_back(a.index, AdapterRecord(m, a, stamp));
    t.physical_connections.push_back(Connection(stamp, kServerIndex, a.index));
    for (const auto& ch : m.channels) {
      if (ch.adapter != a.index) continue;
      t.physical.emplace_back(ch.index, ChannelRecord(m, ch, stamp));
      t.physical_connections.push_back(Connection(stamp, a.index, ch.index));
      for (const auto& d : m.devices) {
        if (d.channel != ch.index) continue;
        t.physical.emplace_back(d.index, DeviceRecord(m, d, stamp));
        t.physical_connections.push_back(Connection(stamp, ch.index, d.index));
      }
      for (const auto& e : m.enclosures) {
        if (e.channel != ch.index) continue;
        t.physical.emplace_back(e.index, EnclosureRecord(e, m, stamp));
        t.physical_connections.push_back(Connection(stamp, ch.index, e.index));
      }
    }
    // The adapter's array group and spare pool head its logical tree.
    auto group = Blank(api::kKindArrayGroup, stamp);
    // Group names come from the adapter's group number, e.g. 3 gives "Array group 3"; the group
    // and pool records use the adapter's group_index and pool_index as their own indexes.
    StoreText(group.data() + c::array_group::kName, c::array_group::kNameSize,
              "Array group " + std::to_string(a.group_number));
    StoreU32(group.data() + c::array_group::kNumber, a.group_number);
    StoreU32(group.data() + c::array_group::kAdapter, a.index);
    t.logical.emplace_back(a.group_index, group);
    t.logical_connections.push_back(Connection(stamp, kServerIndex, a.group_index));
    auto pool = Blank(api::kKindSparePool, stamp);
    StoreText(pool.data() + c::spare_pool::kName, c::spare_pool::kNameSize, "Spare pool");
    StoreU32(pool.data() + c::spare_pool::kAdapter, a.index);
    t.logical.emplace_back(a.pool_index, pool);
    t.logical_connections.push_back(Connection(stamp, kServerIndex, a.pool_index));
    for (const auto& arr : m.arrays) {
      if (arr.adapter != a.index) continue;
      t.logical.emplace_back(arr.index, ArrayRecord(m, arr, stamp));
      t.logical_connections.push_back(Connection(stamp, a.group_index, arr.index));
      // Each member drive gets a record, a logical link below its array and a physical-to-logical
      // link from its device.
      auto add_drive = [&](uint32_t device, uint32_t drive, size_t position) {
        t.logical.emplace_back(drive, DriveRecord(m, arr, device, position, stamp));
        t.logical_connections.push_back(Connection(stamp, arr.index, drive));
        t.phys_log_connections.push_back(Connection(stamp, device, drive));
      };
      for (size_t i = 0; i < arr.members.size(); ++i) add_drive(arr.members[i].device, arr.members[i].drive, i);
      // The drives an expansion is adding are the array's from its start on.
      size_t next = arr.members.size();
      for (const Job& j : m.jobs)
        if (j.kind == api::kJobExpand && j.target == arr.index)
          for (size_t i = 0; i < j.new_members.size() && i < j.new_drives.size(); ++i)
            if (std::none_of(arr.members.begin(), arr.members.end(),
                             [&](const Member& mem) { return mem.device == j.new_members[i]; }))
              add_drive(j.new_members[i], j.new_drives[i], next++);
      // Dedicated spares are linked below their array here, while their records are added in the
      // spare loop below.
      for (const auto& s : m.spares) {
        if (s.array != arr.index) continue;
        t.logical_connections.push_back(Connection(stamp, arr.index, s.index));
      }
    }
  }
  // Every spare gets a record and a link from its device; only pool spares go on to the pool link.
  for (const auto& s : m.spares) {
    t.logical.emplace_back(s.index, SpareRecord(m, s, stamp));
    t.phys_log_connections.push_back(Connection(stamp, s.device, s.index));
    if (s.array) continue;
    // A pool spare hangs below its adapter's pool.
    for (const auto& d : m.devices) {
      if (d.index != s.device) continue;
      const Channel* ch = FindChannel(m, d.channel);
      if (!ch) continue;
      for (const auto& a : m.adapters)
        if (a.index == ch->adapter)
          t.logical_connections.push_back(Connection(stamp, a.pool_index, s.index));
    }
  }
  // Sorting happens after the walk, so the record lists come out in index order while the
  // connection lists keep their build order.
  SortByIndex(t.physical);
  SortByIndex(t.logical);
  return t;
}

}  // namespace vmr::arraysvc
