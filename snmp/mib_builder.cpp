/*
 * Fills the MIB store from the loaded physical and logical component tables. Run calls 18 step
 * methods in group order and stops at the first one that fails. Nothing stands in for groups whose
 * rows come from another step or from no step at all. The physical steps make bus-port,
 * controller, device and enclosure rows, together with their operational-state, statistics and
 * worldwide-id rows and associations. The logical steps make extents, protected spaces, volume
 * sets and redundancy groups, and Links then joins rows across groups. Steps copy row indexes and
 * look rows up again after further insertions instead of keeping pointers.
 */
#include "snmp/mib_builder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "api/component_record.h"
#include "platform/bytes.h"
#include "snmp/mib_links.h"

namespace vmr::snmp {

namespace {

using platform::LoadU16;
using platform::LoadU32;
using platform::LoadU8;
namespace comp = api::comp;

constexpr int32_t kMibRevision = 4;
constexpr size_t kAdapterNameMax = 255;
constexpr size_t kWorldwideAdapterTextMax = 247;
constexpr size_t kEnclosureDescriptionMax = 64;
constexpr size_t kArrayNameMax = 32;
constexpr int32_t kBridgeBusWidth = 16;
constexpr const char* kBridgePortText = "SCSI ID: not given, LUN: not given";
constexpr const char* kVendorWord = "Corvane ";
constexpr const char* kSingleName = "UNNAMED SINGLE";
constexpr int32_t kIdentifierType = 4;

std::string Text(const api::ApiComponent& r, size_t offset, size_t width) {
  return platform::LoadText(r.data() + offset, width);
}

// A fixed slot with every NUL turned into a blank.
std::string BlankedSlot(const api::ApiComponent& r, size_t offset, size_t width) {
  std::string s(reinterpret_cast<const char*>(r.data() + offset), width);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

int32_t DeviceTypeOf(uint16_t peripheral) {
  // Peripheral codes 0..11 go through the table and any larger code gives 2. For example, code 1
  // gives 12 and code 20 gives 2.
  static const int32_t kMap[] = {3, 12, 1, 1, 6, 8, 1, 7, 14, 1, 1, 1};
  return peripheral < 12 ? kMap[peripheral] : 2;
}

int32_t EnclosureTypeOf(uint8_t type) {
  // Only the single values 1, 2, 4 and 8 are mapped. Any other value, such as 3, gives 2.
  switch (type) {
    case 1: return 3;
    case 2: return 4;
    case 4: return 5;
    case 8: return 6;
    default: return 2;
  }
}

int32_t RedundancyKindOf(uint32_t raid_type) {
  switch (raid_type) {
    case api::comp::kRaid0: return kRedundancyStriping;
    // RAID 1 and RAID 0+1 both count as mirroring.
    case api::comp::kRaid1:
    case api::comp::kRaid01: return kRedundancyMirroring;
    case api::comp::kRaid5: return kRedundancyParity;
    default: return kRedundancyOther;
  }
}

class Builder {
 public:
  Builder(MibStore& store, const LoadedTables& tables, DiagLog& log)
      : s_(store), t_(tables), log_(log) {}

  bool Run() {
    using Step = bool (Builder::*)();
    // acyc_rebuildtable: the 18 steps in group order.
    static const Step kSteps[kGroupCount] = {
        &Builder::MibRevision, &Builder::HostAdapters, &Builder::Channels, &Builder::Devices,
        &Builder::Enclosures,  &Builder::Extents,      &Builder::Nothing,  &Builder::VolumeSets,
        &Builder::RedundancyGroups, &Builder::Nothing, &Builder::OverallStatus, &Builder::Nothing,
        &Builder::Nothing,     &Builder::Links,        &Builder::Nothing,  &Builder::Nothing,
        &Builder::TrapLogCount, &Builder::Nothing};
    for (Step step : kSteps)
      if (!(this->*step)()) return false;
    return true;
  }

  bool Links() { return acyc_rebuildMIB(s_, t_, log_); }

 private:
  // Used for groups whose rows another step creates or that have no rows.
  bool Nothing() { return true; }

  bool MibRevision() {
    MibRow* r = s_.acycmiba_newscalar(kGroupMibRevision);
    if (r == nullptr) return false;
    r->columns[1] = MibValue::Int(kMibRevision);
    r->columns[2] = MibValue::Int(0);
    return true;
  }

  // An operational-state row for `from` with its association.
  MibRow* OpRow(int from_group, uint32_t from_index, uint32_t component, uint32_t kind) {
    // Columns 2 to 11 get fixed starting values. The refresh op makes Answer fetch the live state
    // before any column is read.
    MibRow* op = s_.acycmiba_newrow(kGroupOperationalState);
    if (op == nullptr) return nullptr;
    op->component = component;
    op->kind = kind;
    op->refresh = RefreshOp::kOperationalState;
    op->columns[2] = MibValue::Int(0);
    for (int c = 3; c <= 6; ++c) op->columns[c] = MibValue::Int(2);
    for (int c = 7; c <= 9; ++c) op->columns[c] = MibValue::Int(0);
    op->columns[10] = MibValue::Int(2);
    op->columns[11] = MibValue::Int(2);
    // The index is copied before the association is added. The row is then returned through
    // FindRow instead of the pointer held from before that insertion.
    uint32_t op_index = op->index;
    if (s_.add_association(kAssocOperationalState, from_group, from_index, kGroupOperationalState,
                           op_index) == nullptr)
      return nullptr;
    return s_.FindRow(kGroupOperationalState, op_index);
  }

  // A performance-statistics row for `from` with its association.
  bool StatsRow(int from_group, uint32_t from_index, uint32_t component, uint32_t component_kind) {
    MibRow* st = s_.acycmiba_newrow(kGroupPerformanceStats);
    if (st == nullptr) return false;
    st->component = component;
    st->component_kind = component_kind;
    st->refresh = RefreshOp::kPerformanceStats;
    // Every column from 2 to the group's last column starts at 0 and is filled by the live
    // refresh.
    for (uint32_t c = 2; c <= Group(kGroupPerformanceStats).columns; ++c)
      st->columns[c] = MibValue::Int(0);
    return s_.add_association(kAssocStatistical, from_group, from_index, kGroupPerformanceStats,
                              st->index) != nullptr;
  }

  MibRow* BusPort(uint32_t component, uint32_t port_kind, std::string text, int32_t width,
                  int32_t column8, int32_t column9) {
    // The caller supplies the port text, the bus width and columns 8 and 9; the other columns are
    // fixed. Column 1 is answered from the row index.
    MibRow* bp = s_.acycmiba_newrow(kGroupBusPort);
    if (bp == nullptr) return nullptr;
    bp->component = component;
    bp->kind = port_kind;
    bp->columns[2] = MibValue::Int(9);
    bp->columns[3] = MibValue::Text("SCSI Parallel");
    bp->columns[4] = MibValue::Int(3);
    bp->columns[5] = MibValue::Text(std::move(text));
    bp->columns[6] = MibValue::Int(0);
    bp->columns[7] = MibValue::Int(width);
    bp->columns[8] = MibValue::Int(column8);
    bp->columns[9] = MibValue::Int(column9);
    bp->columns[10] = MibValue::Int(2);
    bp->columns[11] = MibValue::Text("SCSI connector");
    bp->columns[12] = MibValue::Int(3);
    return bp;
  }

  bool Worldwide(int from_group, uint32_t from_index, std::string text) {
    MibRow* w = s_.acycmiba_newrow(kGroupWorldwideId);
    if (w == nullptr) return false;
    w->columns[2] = MibValue::Int(kIdentifierType);
    w->columns[3] = MibValue::Text(std::move(text));
    return s_.add_association(kAssocWorldwideIdentifier, from_group, from_index, kGroupWorldwideId,
                              w->index) != nullptr;
  }

  // A bridge adapter, recognised by its model-name prefix, first gets its own device-side bus port
  // with operational and statistics rows. Every adapter then gets a storage-controller row with a
  // worldwide id, an operational row and a statistics row.
  bool HostAdapters() {
    for (const LoadedComponent& c : t_.physical) {
      if (c.Kind() != api::kKindAdapter) continue;
      const uint8_t* r = c.record.data();
      std::string name = Text(c.record, comp::adapter::kModel, comp::adapter::kModelSize);
      if (name.size() > kAdapterNameMax) name.resize(kAdapterNameMax);
      bool bridge = name.compare(0, comp::adapter::kBridgePrefix.size(),
                                 comp::adapter::kBridgePrefix) == 0;
      uint32_t port_index = 0;
      if (bridge) {
        MibRow* bp = BusPort(c.index, kPortDeviceSide, kBridgePortText, kBridgeBusWidth, 0, 1);
        if (bp == nullptr) return false;
        port_index = bp->index;
        if (OpRow(kGroupBusPort, port_index, c.index, kOpHostAdapter) == nullptr) return false;
        if (!StatsRow(kGroupBusPort, port_index, c.index, c.Kind())) return false;
      }
      MibRow* sc = s_.acycmiba_newrow(kGroupStorageController);
      if (sc == nullptr) return false;
      sc->component = c.index;
      sc->component_kind = c.Kind();
      sc->bridge = bridge;
      sc->refresh = RefreshOp::kSecondsSinceStart;
      // The text is the model, the firmware major number and the minor number, each separated by a
      // blank. For example, major 2 and minor 10 give "<model> 2 10".
      std::string text = name + " " + std::to_string(LoadU16(r + comp::adapter::kFirmwareMajor)) +
                         " " + std::to_string(LoadU16(r + comp::adapter::kFirmwareMinor));
      sc->columns[2] = MibValue::Text(text);
      sc->columns[3] = MibValue::Int(2);
      sc->columns[4] = MibValue::Int(2);
      sc->columns[5] = MibValue::Int(0);
      uint32_t sc_index = sc->index;
      // At most 247 bytes of text follow the eight-byte vendor word, so the id stays within 255
      // bytes.
      std::string wwid = kVendorWord + text.substr(0, kWorldwideAdapterTextMax);
      if (!Worldwide(kGroupStorageController, sc_index, wwid)) return false;
      if (OpRow(kGroupStorageController, sc_index, c.index, kOpHostAdapter) == nullptr)
        return false;
      if (!StatsRow(kGroupStorageController, sc_index, c.index, c.Kind())) return false;
      if (bridge) {
        // The port is looked up again by its saved index, since rows were added after it was made.
        if (s_.FindRow(kGroupBusPort, port_index) == nullptr) {
          log_.acyc_writelog("acyc_rebuildMIB: Bridge controller, but no bus port\n");
          return false;
        }
        // The bridge's port is the source and the controller the target.
        if (s_.add_association(kAssocPhysicalOrganization, kGroupBusPort, port_index,
                               kGroupStorageController, sc_index) == nullptr)
          return false;
      }
    }
    return true;
  }

  bool Channels() {
    for (const LoadedComponent& c : t_.physical) {
      if (c.Kind() != api::kKindChannel) continue;
      const uint8_t* r = c.record.data();
      // The channel port's text stays empty until the links pass gives it the adapter's SCSI ID.
      // Column 9 takes the maximum device count, clamped to int32.
      MibRow* bp = BusPort(c.index, kPortChannel, "", LoadU16(r + comp::channel::kBusWidth), 0,
                           ClampToInt32(LoadU32(r + comp::channel::kMaxDevices)));
      if (bp == nullptr) return false;
      uint32_t bp_index = bp->index;
      if (OpRow(kGroupBusPort, bp_index, c.index, kOpChannel) == nullptr) return false;
      if (!StatsRow(kGroupBusPort, bp_index, c.index, c.Kind())) return false;
    }
    return true;
  }

  bool Devices() {
    for (const LoadedComponent& c : t_.physical) {
      if (c.Kind() != api::kKindDevice) continue;
      const uint8_t* r = c.record.data();
      // For example, SCSI ID 3 and LUN 0 give "SCSI ID: 3, LUN: 0".
      std::string where = "SCSI ID: " + std::to_string(LoadU16(r + comp::device::kScsiId)) +
                          ", LUN: " + std::to_string(LoadU8(r + comp::device::kLun));
      MibRow* bp = BusPort(c.index, kPortDeviceSide, where, LoadU16(r + comp::device::kBusWidth),
                           LoadU8(r + comp::device::kTransferRate), 1);
      if (bp == nullptr) return false;
      uint32_t bp_index = bp->index;
      if (OpRow(kGroupBusPort, bp_index, c.index, kOpDevice) == nullptr) return false;
      if (!StatsRow(kGroupBusPort, bp_index, c.index, c.Kind())) return false;

      MibRow* sd = s_.acycmiba_newrow(kGroupStorageDevice);
      if (sd == nullptr) return false;
      sd->component = c.index;
      sd->component_kind = c.Kind();
      sd->columns[2] = MibValue::Int(DeviceTypeOf(LoadU16(r + comp::device::kPeripheralType)));
      sd->columns[3] = MibValue::Text(
          BlankedSlot(c.record, comp::device::kVendor, comp::device::kVendorSize) +
          BlankedSlot(c.record, comp::device::kProduct, comp::device::kProductSize) +
          BlankedSlot(c.record, comp::device::kRevision, comp::device::kRevisionSize));
      sd->columns[4] = MibValue::Text(std::to_string(LoadU8(r + comp::device::kLun)));
      sd->columns[5] = MibValue::Int(0);
      // The capacity is the block count halved and clamped. For example, 1000 blocks give 500.
      sd->columns[6] = MibValue::Int(ClampToInt32(LoadU32(r + comp::device::kCapacityBlocks) / 2));
      // Columns 7 to 12 all start at 2.
      for (int col = 7; col <= 12; ++col) sd->columns[col] = MibValue::Int(2);
      uint32_t sd_index = sd->index;
      if (!Worldwide(kGroupStorageDevice, sd_index,
                     BlankedSlot(c.record, comp::device::kVendor, comp::device::kVendorSize) +
                         BlankedSlot(c.record, comp::device::kProduct, comp::device::kProductSize)))
        return false;
      if (OpRow(kGroupStorageDevice, sd_index, c.index, kOpDevice) == nullptr) return false;
      if (!StatsRow(kGroupStorageDevice, sd_index, c.index, c.Kind())) return false;
      // Each device's bus port becomes the source of its physical-organization association.
      if (s_.add_association(kAssocPhysicalOrganization, kGroupBusPort, bp_index,
                             kGroupStorageDevice, sd_index) == nullptr)
        return false;
    }
    return true;
  }

  // Unlike devices and channels, enclosures get no statistics rows, and their port always reports
  // LUN 0.
  bool Enclosures() {
    for (const LoadedComponent& c : t_.physical) {
      if (c.Kind() != api::kKindEnclosure) continue;
      const uint8_t* r = c.record.data();
      std::string where =
          "SCSI ID: " + std::to_string(LoadU8(r + comp::enclosure::kScsiId)) + ", LUN: 0";
      MibRow* bp =
          BusPort(c.index, kPortDeviceSide, where, LoadU16(r + comp::enclosure::kBusWidth), 0, 1);
      if (bp == nullptr) return false;
      uint32_t bp_index = bp->index;
      if (OpRow(kGroupBusPort, bp_index, c.index, kOpEnclosure) == nullptr) return false;

      MibRow* en = s_.acycmiba_newrow(kGroupEnclosure);
      if (en == nullptr) return false;
      en->component = c.index;
      en->component_kind = c.Kind();
      en->columns[2] = MibValue::Int(EnclosureTypeOf(LoadU8(r + comp::enclosure::kType)));
      std::string desc = Text(c.record, comp::enclosure::kName, comp::enclosure::kNameSize);
      if (desc.size() > kEnclosureDescriptionMax) desc.resize(kEnclosureDescriptionMax);
      en->columns[3] = MibValue::Text(desc);
      uint32_t en_index = en->index;
      if (OpRow(kGroupEnclosure, en_index, c.index, kOpEnclosure) == nullptr) return false;
      if (s_.add_association(kAssocPhysicalOrganization, kGroupBusPort, bp_index, kGroupEnclosure,
                             en_index) == nullptr)
        return false;
    }
    return true;
  }

  // The capacity of the physical component a drive or spare names, halved.
  int32_t DriveCapacity(uint32_t physical) const {
    const LoadedComponent* d = t_.FindPhysical(physical);
    if (d == nullptr) return 0;
    return ClampToInt32(LoadU32(d->record.data() + comp::device::kCapacityBlocks) / 2);
  }

  MibRow* Extent(const LoadedComponent& c, uint32_t kind) {
    MibRow* pe = s_.acycmiba_newrow(kGroupPhysicalExtent);
    if (pe == nullptr) return nullptr;
    // component holds the physical device named in the drive record, and logical holds the logical
    // component's own index. The links pass finds devices through the first and array members
    // through the second.
    pe->component = LoadU32(c.record.data() + comp::drive::kDevice);
    pe->logical = c.index;
    pe->kind = kind;
    pe->columns[2] = MibValue::Int(DriveCapacity(pe->component));
    pe->columns[3] = MibValue::Int(0);
    return pe;
  }

  bool ProtectedSpace(const MibRow& extent, uint32_t kind, int32_t usable) {
    MibRow* ps = s_.acycmiba_newrow(kGroupProtectedSpace);
    if (ps == nullptr) return false;
    // ref holds the extent's index; the links pass finds the protected space through it.
    ps->ref = extent.index;
    ps->kind = kind;
    ps->columns[2] = MibValue::Int(usable);
    return true;
  }

  bool Extents() {
    for (const LoadedComponent& c : t_.logical) {
      const uint8_t* r = c.record.data();
      switch (c.Kind()) {
        // A member's protected space starts with 0 usable space, while a single's takes its
        // extent's capacity. A spare gets no protected space.
        case api::kKindMemberDrive: {
          MibRow* pe = Extent(c, kExtentMember);
          if (pe == nullptr || !ProtectedSpace(*pe, kExtentMember, 0)) return false;
          break;
        }
        case api::kKindSingleDrive: {
          MibRow* pe = Extent(c, kExtentSingle);
          if (pe == nullptr || !ProtectedSpace(*pe, kExtentSingle, pe->columns[2].integer))
            return false;
          break;
        }
        case api::kKindSpare: {
          MibRow* pe = Extent(c, kExtentSpare);
          if (pe == nullptr) return false;
          uint32_t type = LoadU32(r + comp::spare::kType);
          // A dedicated spare is kind 1. Every other type is kind 2 and takes its group and array
          // from the record; a type that is neither known value is logged first.
          if (type == api::comp::kSpareDedicated) {
            pe->spare_kind = 1;
          } else {
            if (type != api::comp::kSparePool)
              log_.acyc_writelog("Spare is neither pool nor dedicated\n");
            pe->spare_kind = 2;
            pe->array_group = LoadU32(r + comp::spare::kGroupNumber);
            pe->array_index = LoadU32(r + comp::spare::kArray);
          }
          break;
        }
        default: break;
      }
    }
    return true;
  }

  bool VolumeSets() {
    // acyc_rebuildvolumesets: singles first, then arrays.
    std::vector<uint32_t> singles;
    // The single indexes are collected before any volume set is added. Each protected space is
    // then looked up again inside the loop.
    for (const MibRow& ps : s_.Rows(kGroupProtectedSpace))
      if (ps.kind == kExtentSingle) singles.push_back(ps.index);
    for (uint32_t ps_index : singles) {
      MibRow* ps = s_.FindRow(kGroupProtectedSpace, ps_index);
      int32_t capacity = ps->columns[2].integer;
      uint32_t extent_ref = ps->ref;
      MibRow* vs = s_.acycmiba_newrow(kGroupVolumeSet);
      if (vs == nullptr) return false;
      // A single's volume set leaves component unset and points at its protected space through
      // ref. The links pass picks singles out by component 0.
      vs->ref = ps_index;
      vs->columns[2] = MibValue::Text(kSingleName);
      vs->columns[3] = MibValue::Int(capacity);
      vs->columns[4] = MibValue::Int(0);
      vs->columns[5] = MibValue::Int(0);
      uint32_t vs_index = vs->index;
      MibRow* pe = s_.FindRow(kGroupPhysicalExtent, extent_ref);
      MibRow* op;
      // The operational row follows the extent's physical device. Without the extent it is logged
      // and gets component 0 and a kind of its own.
      if (pe != nullptr) {
        op = OpRow(kGroupVolumeSet, vs_index, pe->component, kOpDevice);
      } else {
        log_.acyc_writelog("acyc_rebuildvolumesets: unable to set status device\n");
        op = OpRow(kGroupVolumeSet, vs_index, 0, kOpSingleWithoutDevice);
      }
      if (op == nullptr) return false;
    }
    for (const LoadedComponent& c : t_.logical) {
      if (c.Kind() != api::kKindArray) continue;
      const uint8_t* r = c.record.data();
      MibRow* vs = s_.acycmiba_newrow(kGroupVolumeSet);
      if (vs == nullptr) return false;
      vs->component = c.index;
      std::string name = Text(c.record, comp::array::kName, comp::array::kNameSize);
      if (name.size() > kArrayNameMax) name.resize(kArrayNameMax);
      vs->columns[2] = MibValue::Text(name);
      // Array volume sets start with capacity 0.
      vs->columns[3] = MibValue::Int(0);
      vs->columns[4] = MibValue::Int(0);
      vs->columns[5] = MibValue::Int(0);
      vs->member_count = LoadU32(r + comp::array::kMemberCount);
      vs->raid_type = LoadU32(r + comp::array::kRaidType);
      vs->redundancy = RedundancyKindOf(vs->raid_type);
      if (OpRow(kGroupVolumeSet, vs->index, c.index, kOpArray) == nullptr) return false;
    }
    return true;
  }

  bool RedundancyGroups() {
    for (const LoadedComponent& c : t_.logical) {
      if (c.Kind() != api::kKindArray) continue;
      MibRow* rg = s_.acycmiba_newrow(kGroupRedundancyGroup);
      if (rg == nullptr) return false;
      rg->component = c.index;
      rg->raid_type = LoadU32(c.record.data() + comp::array::kRaidType);
      int32_t type;
      // These type codes differ from the redundancy kinds used by VolumeSets. An unknown RAID type
      // is logged and gets 2.
      switch (rg->raid_type) {
        case api::comp::kRaid0: type = 1; break;
        case api::comp::kRaid1:
        case api::comp::kRaid01: type = 3; break;
        case api::comp::kRaid5: type = 4; break;
        default:
          log_.acyc_writelog("RAID type is strange.\n");
          type = 2;
          break;
      }
      rg->columns[2] = MibValue::Int(type);
    }
    return true;
  }

  bool OverallStatus() {
    MibRow* os = s_.acycmiba_newscalar(kGroupOverallStatus);
    if (os == nullptr) return false;
    os->refresh = RefreshOp::kOverallStatus;
    // The value starts at 1 and is replaced by the live refresh.
    os->columns[1] = MibValue::Int(1);
    return true;
  }

  bool TrapLogCount() {
    // An existing count row is left as it is. A new one counts the trap-log rows present at this
    // point.
    if (s_.Scalar(kGroupTrapLogCount) != nullptr) return true;
    MibRow* count = s_.acycmiba_newscalar(kGroupTrapLogCount);
    if (count == nullptr) return false;
    count->columns[1] = MibValue::Int(static_cast<int32_t>(s_.Rows(kGroupTrapLog).size()));
    return true;
  }

  MibStore& s_;
  const LoadedTables& t_;
  DiagLog& log_;
};

}  // namespace

bool RunBuildSteps(MibStore& store, const LoadedTables& tables, DiagLog& log) {
  return Builder(store, tables, log).Run();
}

}  // namespace vmr::snmp
