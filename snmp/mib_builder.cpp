#include "snmp/mib_builder.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "api/component_record.h"
#include "platform/bytes.h"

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
constexpr int32_t kSpareAssociationValue = 3;

int32_t Clamp(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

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
  static const int32_t kMap[] = {3, 12, 1, 1, 6, 8, 1, 7, 14, 1, 1, 1};
  return peripheral < 12 ? kMap[peripheral] : 2;
}

int32_t EnclosureTypeOf(uint8_t type) {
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
    for (uint32_t c = 2; c <= Group(kGroupPerformanceStats).columns; ++c)
      st->columns[c] = MibValue::Int(0);
    return s_.add_association(kAssocStatistical, from_group, from_index, kGroupPerformanceStats,
                              st->index) != nullptr;
  }

  MibRow* BusPort(uint32_t component, uint32_t port_kind, std::string text, int32_t width,
                  int32_t column8, int32_t column9) {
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
      std::string text = name + " " + std::to_string(LoadU16(r + comp::adapter::kFirmwareMajor)) +
                         " " + std::to_string(LoadU16(r + comp::adapter::kFirmwareMinor));
      sc->columns[2] = MibValue::Text(text);
      sc->columns[3] = MibValue::Int(2);
      sc->columns[4] = MibValue::Int(2);
      sc->columns[5] = MibValue::Int(0);
      uint32_t sc_index = sc->index;
      std::string wwid = kVendorWord + text.substr(0, kWorldwideAdapterTextMax);
      if (!Worldwide(kGroupStorageController, sc_index, wwid)) return false;
      if (OpRow(kGroupStorageController, sc_index, c.index, kOpHostAdapter) == nullptr)
        return false;
      if (!StatsRow(kGroupStorageController, sc_index, c.index, c.Kind())) return false;
      if (bridge) {
        if (s_.FindRow(kGroupBusPort, port_index) == nullptr) {
          log_.acyc_writelog("acyc_rebuildMIB: Bridge controller, but no bus port\n");
          return false;
        }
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
      MibRow* bp = BusPort(c.index, kPortChannel, "", LoadU16(r + comp::channel::kBusWidth), 0,
                           Clamp(LoadU32(r + comp::channel::kMaxDevices)));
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
      sd->columns[6] = MibValue::Int(Clamp(LoadU32(r + comp::device::kCapacityBlocks) / 2));
      for (int col = 7; col <= 12; ++col) sd->columns[col] = MibValue::Int(2);
      uint32_t sd_index = sd->index;
      if (!Worldwide(kGroupStorageDevice, sd_index,
                     BlankedSlot(c.record, comp::device::kVendor, comp::device::kVendorSize) +
                         BlankedSlot(c.record, comp::device::kProduct, comp::device::kProductSize)))
        return false;
      if (OpRow(kGroupStorageDevice, sd_index, c.index, kOpDevice) == nullptr) return false;
      if (!StatsRow(kGroupStorageDevice, sd_index, c.index, c.Kind())) return false;
      if (s_.add_association(kAssocPhysicalOrganization, kGroupBusPort, bp_index,
                             kGroupStorageDevice, sd_index) == nullptr)
        return false;
    }
    return true;
  }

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
    return Clamp(LoadU32(d->record.data() + comp::device::kCapacityBlocks) / 2);
  }

  MibRow* Extent(const LoadedComponent& c, uint32_t kind) {
    MibRow* pe = s_.acycmiba_newrow(kGroupPhysicalExtent);
    if (pe == nullptr) return nullptr;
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
    ps->ref = extent.index;
    ps->kind = kind;
    ps->columns[2] = MibValue::Int(usable);
    return true;
  }

  bool Extents() {
    for (const LoadedComponent& c : t_.logical) {
      const uint8_t* r = c.record.data();
      switch (c.Kind()) {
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
    for (const MibRow& ps : s_.Rows(kGroupProtectedSpace))
      if (ps.kind == kExtentSingle) singles.push_back(ps.index);
    for (uint32_t ps_index : singles) {
      MibRow* ps = s_.FindRow(kGroupProtectedSpace, ps_index);
      int32_t capacity = ps->columns[2].integer;
      uint32_t extent_ref = ps->ref;
      MibRow* vs = s_.acycmiba_newrow(kGroupVolumeSet);
      if (vs == nullptr) return false;
      vs->ref = ps_index;
      vs->columns[2] = MibValue::Text(kSingleName);
      vs->columns[3] = MibValue::Int(capacity);
      vs->columns[4] = MibValue::Int(0);
      vs->columns[5] = MibValue::Int(0);
      uint32_t vs_index = vs->index;
      MibRow* pe = s_.FindRow(kGroupPhysicalExtent, extent_ref);
      MibRow* op;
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
    os->columns[1] = MibValue::Int(1);
    return true;
  }

  bool TrapLogCount() {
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

uint16_t PhysicalKind(const LoadedTables& t, uint32_t index) {
  const LoadedComponent* c = t.FindPhysical(index);
  return c == nullptr ? 0 : c->Kind();
}

uint16_t LogicalKind(const LoadedTables& t, uint32_t index) {
  const LoadedComponent* c = t.FindLogical(index);
  return c == nullptr ? 0 : c->Kind();
}

}  // namespace

bool RunBuildSteps(MibStore& store, const LoadedTables& tables, DiagLog& log) {
  return Builder(store, tables, log).Run();
}

bool acyc_rebuildMIB(MibStore& s, const LoadedTables& t, DiagLog& log) {
  // 1. Physical connections: controller to channel port, channel port to device port.
  for (const LoadedConnection& conn : t.physical_connections) {
    uint32_t back = conn.Back(), fwd = conn.Forward();
    uint16_t kind = PhysicalKind(t, back);
    if (kind == api::kKindAdapter) {
      MibRow* sc = s.FindIf(kGroupStorageController,
                            [back](const MibRow& r) { return r.component == back; });
      if (sc == nullptr) {
        log.acyc_writelog("acyc_rebuildMIB: sc locate failure\n");
        return false;
      }
      MibRow* bp = s.FindIf(kGroupBusPort, [fwd](const MibRow& r) { return r.component == fwd; });
      if (bp == nullptr) {
        log.Printf("acyc_rebuildMIB: sc/bp link failure %d %d\n", back, fwd);
        return false;
      }
      bp->columns[5] = MibValue::Text("SCSI ID: " + std::to_string(kAdapterScsiId));
      uint32_t sc_index = sc->index, bp_index = bp->index;
      if (s.add_association(kAssocPhysicalOrganization, kGroupStorageController, sc_index,
                            kGroupBusPort, bp_index) == nullptr)
        return false;
    } else if (kind == api::kKindChannel) {
      MibRow* first = s.FindIf(kGroupBusPort, [back](const MibRow& r) {
        return r.component == back && r.kind == kPortChannel;
      });
      if (first == nullptr) {
        log.Printf("acyc_rebuildMIB: bp locate failure %d %d\n", back, fwd);
        return false;
      }
      MibRow* second = s.FindIf(kGroupBusPort, [fwd](const MibRow& r) {
        return r.component == fwd && r.kind == kPortDeviceSide;
      });
      if (second == nullptr) {
        log.Printf("acyc_rebuildMIB: bp/bp link failure %d %d\n", back, fwd);
        return false;
      }
      int32_t col8 = std::min(first->columns[8].integer, second->columns[8].integer);
      int32_t col7 = std::min(first->columns[7].integer, second->columns[7].integer);
      MibRow* assoc = s.add_association(kAssocPhysicalOrganization, kGroupBusPort, first->index,
                                        kGroupBusPort, second->index);
      if (assoc == nullptr) return false;
      uint32_t assoc_index = assoc->index;
      MibRow* bpa = s.acycmiba_newrow(kGroupBusPortAssociation);
      if (bpa == nullptr) return false;
      bpa->index = assoc_index;
      bpa->columns[2] = MibValue::Int(col8);
      bpa->columns[3] = MibValue::Int(col7);
    }
  }

  // 2. Every extent to its storage device.
  std::vector<uint32_t> extents;
  for (const MibRow& pe : s.Rows(kGroupPhysicalExtent)) extents.push_back(pe.index);
  for (uint32_t pe_index : extents) {
    uint32_t physical = s.FindRow(kGroupPhysicalExtent, pe_index)->component;
    MibRow* sd = s.FindIf(kGroupStorageDevice,
                          [physical](const MibRow& r) { return r.component == physical; });
    if (sd == nullptr) {
      log.acyc_writelog("acyc_rebuildMIB: pe/sd link failure\n");
      return false;
    }
    if (s.add_association(kAssocLogicalToPhysical, kGroupPhysicalExtent, pe_index,
                          kGroupStorageDevice, sd->index) == nullptr)
      return false;
  }

  // 3. Member and single extents to their protected spaces.
  for (uint32_t pe_index : extents) {
    uint32_t kind = s.FindRow(kGroupPhysicalExtent, pe_index)->kind;
    if (kind != kExtentMember && kind != kExtentSingle) continue;
    MibRow* ps = s.FindIf(kGroupProtectedSpace,
                          [pe_index](const MibRow& r) { return r.ref == pe_index; });
    if (ps == nullptr) {
      log.acyc_writelog("acyc_rebuildMIB: pe/ps link failure\n");
      return false;
    }
    if (ps->kind != kind) {
      log.acyc_writelog(kind == kExtentMember ? "acyc_rebuildMIB: pe/ps consistency failure 1\n"
                                              : "acyc_rebuildMIB: pe/ps consistency failure 2\n");
      return false;
    }
    if (s.add_association(kAssocLogicalOrganization, kGroupProtectedSpace, ps->index,
                          kGroupPhysicalExtent, pe_index) == nullptr)
      return false;
  }

  // 4. Singles' volume sets to their protected spaces.
  std::vector<std::pair<uint32_t, uint32_t>> singles;  // volume set, protected space
  for (const MibRow& vs : s.Rows(kGroupVolumeSet))
    if (vs.component == 0) singles.emplace_back(vs.index, vs.ref);
  for (auto [vs_index, ps_index] : singles) {
    MibRow* ps = s.FindRow(kGroupProtectedSpace, ps_index);
    if (ps == nullptr) {
      log.Printf("acyc_rebuildMIB: vs/ps link failure (single) %d\n", ps_index);
      return false;
    }
    if (ps->kind != kExtentSingle) {
      log.acyc_writelog("acyc_rebuildMIB: vs/ps consistency failure (single)\n");
      return false;
    }
    if (s.add_association(kAssocLogicalOrganization, kGroupVolumeSet, vs_index,
                          kGroupProtectedSpace, ps_index) == nullptr)
      return false;
  }

  // 5. Arrays to their members and spares.
  bool member = true;
  for (const LoadedConnection& conn : t.logical_connections) {
    uint32_t array = conn.Back(), fwd = conn.Forward();
    const LoadedComponent* ac = t.FindLogical(array);
    if (ac == nullptr || ac->Kind() != api::kKindArray) continue;
    uint16_t kind = LogicalKind(t, fwd);
    if (kind == api::kKindMemberDrive) {
      member = true;
    } else if (kind == api::kKindSpare) {
      member = false;
    } else if (kind == api::kKindDevice || kind == api::kKindArray) {
      // keeps the previous connection's treatment
    } else if (kind >= 1 && kind <= 10) {
      log.acyc_writelog("acyc_rebuildMIB: array connection consistency failure\n");
      return false;
    } else {
      continue;
    }
    uint32_t group_number = LoadU32(ac->record.data() + comp::array::kGroupNumber);
    if (member) {
      MibRow* rg = s.FindIf(kGroupRedundancyGroup,
                            [array](const MibRow& r) { return r.component == array; });
      if (rg == nullptr) {
        log.Printf("acyc_rebuildMIB: rg locate failure %d %d\n", array, fwd);
        return false;
      }
      MibRow* pe = s.FindIf(kGroupPhysicalExtent, [fwd](const MibRow& r) { return r.logical == fwd; });
      if (pe == nullptr) {
        log.Printf("acyc_rebuildMIB: rg/pe link failure %d %d\n", array, fwd);
        return false;
      }
      if (pe->kind != kExtentMember) {
        log.acyc_writelog("acyc_rebuildMIB: rg/pe consistency failure\n");
        return false;
      }
      uint32_t pe_index = pe->index, rg_index = rg->index;
      if (s.add_association(kAssocRedundancyOrganization, kGroupRedundancyGroup, rg_index,
                            kGroupPhysicalExtent, pe_index) == nullptr)
        return false;
      MibRow* vs = s.FindIf(kGroupVolumeSet, [array](const MibRow& r) { return r.component == array; });
      if (vs == nullptr) {
        log.Printf("acyc_rebuildMIB: vs locate failure %d %d\n", array, fwd);
        return false;
      }
      MibRow* ps = s.FindIf(kGroupProtectedSpace,
                            [pe_index](const MibRow& r) { return r.ref == pe_index; });
      if (ps == nullptr) {
        log.Printf("acyc_rebuildMIB: vs/ps link failure (array) %d %d\n", array, fwd);
        return false;
      }
      if (ps->kind != kExtentMember) {
        log.acyc_writelog("acyc_rebuildMIB: vs/ps consistency failure (array)\n");
        return false;
      }
      ps->volume_set = vs->index;
      uint32_t ps_index = ps->index, vs_index = vs->index, ps_extent = ps->ref;
      if (s.add_association(kAssocLogicalOrganization, kGroupVolumeSet, vs_index,
                            kGroupProtectedSpace, ps_index) == nullptr)
        return false;
      MibRow* own = s.FindRow(kGroupPhysicalExtent, ps_extent);
      if (own == nullptr) {
        log.acyc_writelog("acyc_rebuildMIB: physical extent update failure\n");
        return false;
      }
      if (own->kind != kExtentMember) {
        log.acyc_writelog("acyc_rebuildMIB: vs/ps/pe consistency failure\n");
        return false;
      }
      own->array_group = group_number;
      own->array_index = array;
    } else {
      MibRow* vs = s.FindIf(kGroupVolumeSet, [array](const MibRow& r) { return r.component == array; });
      if (vs == nullptr) continue;
      MibRow* pe = s.FindIf(kGroupPhysicalExtent, [fwd](const MibRow& r) { return r.logical == fwd; });
      if (pe == nullptr) {
        log.acyc_writelog("acyc_rebuildMIB: spare physical extent update failure\n");
        return false;
      }
      if (pe->kind != kExtentSpare) {
        log.acyc_writelog("acyc_rebuildMIB: vs/pe spare consistency failure\n");
        return false;
      }
      pe->array_group = group_number;
      pe->array_index = array;
    }
  }

  // 6. Spares to the members they protect.
  std::vector<uint32_t> spares, members;
  for (const MibRow& pe : s.Rows(kGroupPhysicalExtent)) {
    if (pe.kind == kExtentSpare) spares.push_back(pe.index);
    if (pe.kind == kExtentMember) members.push_back(pe.index);
  }
  for (uint32_t sp_index : spares) {
    for (uint32_t m_index : members) {
      const MibRow* sp = s.FindRow(kGroupPhysicalExtent, sp_index);
      const MibRow* m = s.FindRow(kGroupPhysicalExtent, m_index);
      if (sp->array_group != m->array_group) continue;
      if (sp->spare_kind != 2 && sp->array_index != m->array_index) continue;
      MibRow* assoc = s.add_association(kAssocSpareOrganization, kGroupPhysicalExtent, m_index,
                                        kGroupPhysicalExtent, sp_index);
      if (assoc == nullptr) return false;
      uint32_t assoc_index = assoc->index;
      MibRow* csa = s.acycmiba_newrow(kGroupSpareAssociation);
      if (csa == nullptr) return false;
      csa->index = assoc_index;
      csa->columns[2] = MibValue::Int(kSpareAssociationValue);
    }
  }

  // 7. Capacities.
  return fixup_array_capacities(s, log);
}

bool fixup_array_capacities(MibStore& s, DiagLog& log) {
  for (MibRow& vs : s.Rows(kGroupVolumeSet)) {
    if (vs.component == 0) continue;  // a single
    const uint32_t n = vs.member_count;
    if (n > kMaxArrayMembers) {
      log.acyc_writelog("fixup_array_capacities: drive count table overflow\n");
      return false;
    }
    struct Member {
      MibRow* ps;
      MibRow* pe;
    };
    std::vector<Member> members;
    for (MibRow& ps : s.Rows(kGroupProtectedSpace)) {
      if (ps.kind != kExtentMember || ps.volume_set != vs.index) continue;
      members.push_back({&ps, s.FindRow(kGroupPhysicalExtent, ps.ref)});
    }
    bool consistent = members.size() == n;
    for (const Member& m : members)
      if (m.pe == nullptr) consistent = false;
    if (!consistent) {
      // This array's capacity stays unknown; the arrays after it are still computed.
      log.acyc_writelog("fixup_array_capacities: warning, drive count consistency failure\n");
      log.acyc_writelog("fixup_array_capacities: warning, can't compute volume set capacity\n");
      continue;
    }
    if (vs.redundancy == kRedundancyMirroring && n % 2 != 0) {
      log.acyc_writelog("fixup_array_capacities: warning, odd drive count for mirroring array\n");
      log.acyc_writelog("fixup_array_capacities: warning, can't compute volume set capacity\n");
      continue;
    }
    if (vs.redundancy != kRedundancyStriping && vs.redundancy != kRedundancyMirroring &&
        vs.redundancy != kRedundancyParity) {
      // Arrays of other RAID types (RAID 3 or 4, volume sets) have no rule here; their
      // capacity stays unknown rather than failing the whole MIB.
      log.acyc_writelog("fixup_array_capacities: illegal RAID type\n");
      continue;
    }
    uint64_t total = 0;
    for (uint32_t l = 0; l < n; ++l) {
      MibRow& pe = *members[l].pe;
      uint64_t capacity = static_cast<uint32_t>(std::max(pe.columns[2].integer, 0));
      uint64_t protection = 0;
      if (vs.redundancy == kRedundancyMirroring) protection = l >= n / 2 ? capacity : 0;
      if (vs.redundancy == kRedundancyParity) protection = capacity / n;
      pe.columns[3] = MibValue::Int(Clamp(protection));
      uint64_t usable = capacity - protection;
      members[l].ps->columns[2] = MibValue::Int(Clamp(usable));
      total += usable;
    }
    vs.columns[3] = MibValue::Int(Clamp(total));
  }
  return true;
}

}  // namespace vmr::snmp
