/*
 * Joins the rows the build steps made into associations, in seven passes that acyc_rebuildMIB runs
 * in order. The passes cover physical connections, extents to devices, extents to protected
 * spaces, singles to their protected spaces, arrays to members and spares, spares to the members
 * they cover, and capacities. Each pass finds rows through the component, logical, ref and kind
 * fields the builder set. The array pass records each extent's array group and index, and the
 * spare pass matches on those values. A missing or mismatched row is logged and ends the whole
 * chain with false.
 */
#include "snmp/mib_links.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "api/component_record.h"
#include "platform/bytes.h"
#include "snmp/array_capacities.h"

namespace vmr::snmp {

namespace {

using platform::LoadU32;
namespace comp = api::comp;

constexpr int32_t kSpareAssociationValue = 3;

// Gives 0 for an index not in the table, which matches no kind tested below.
uint16_t PhysicalKind(const LoadedTables& t, uint32_t index) {
  const LoadedComponent* c = t.FindPhysical(index);
  return c == nullptr ? 0 : c->Kind();
}

uint16_t LogicalKind(const LoadedTables& t, uint32_t index) {
  const LoadedComponent* c = t.FindLogical(index);
  return c == nullptr ? 0 : c->Kind();
}

// A controller to its channel's port; the port then answers the controller's SCSI ID.
bool LinkControllerToPort(MibStore& s, uint32_t back, uint32_t fwd, DiagLog& log) {
  MibRow* sc =
      s.FindIf(kGroupStorageController, [back](const MibRow& r) { return r.component == back; });
  if (sc == nullptr) {
    log.acyc_writelog("acyc_rebuildMIB: sc locate failure\n");
    return false;
  }
  MibRow* bp = s.FindIf(kGroupBusPort, [fwd](const MibRow& r) { return r.component == fwd; });
  if (bp == nullptr) {
    log.Printf("acyc_rebuildMIB: sc/bp link failure %d %d\n", back, fwd);
    return false;
  }
  // The channel's port takes the adapter's SCSI ID, replacing the empty text it was built with.
  bp->columns[5] = MibValue::Text("SCSI ID: " + std::to_string(kAdapterScsiId));
  uint32_t sc_index = sc->index, bp_index = bp->index;
  return s.add_association(kAssocPhysicalOrganization, kGroupStorageController, sc_index,
                           kGroupBusPort, bp_index) != nullptr;
}

// A channel's port to a device-side port, with the slower width and rate of the two.
bool LinkChannelToDevicePort(MibStore& s, uint32_t back, uint32_t fwd, DiagLog& log) {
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
  // The link takes the lower width and rate of the two ports. For example, widths 16 and 8 give 8.
  int32_t col8 = std::min(first->columns[8].integer, second->columns[8].integer);
  int32_t col7 = std::min(first->columns[7].integer, second->columns[7].integer);
  MibRow* assoc = s.add_association(kAssocPhysicalOrganization, kGroupBusPort, first->index,
                                    kGroupBusPort, second->index);
  if (assoc == nullptr) return false;
  uint32_t assoc_index = assoc->index;
  MibRow* bpa = s.acycmiba_newrow(kGroupBusPortAssociation);
  if (bpa == nullptr) return false;
  // The bus-port association row takes the association's index, so the two rows share one
  // instance.
  bpa->index = assoc_index;
  bpa->columns[2] = MibValue::Int(col8);
  bpa->columns[3] = MibValue::Int(col7);
  return true;
}

// 1. Physical connections: controller to channel port, channel port to device port.
bool LinkPhysicalConnections(MibStore& s, const LoadedTables& t, DiagLog& log) {
  // Only connections from an adapter or a channel are linked; any other back end is skipped.
  for (const LoadedConnection& conn : t.physical_connections) {
    uint32_t back = conn.Back(), fwd = conn.Forward();
    uint16_t kind = PhysicalKind(t, back);
    if (kind == api::kKindAdapter) {
      if (!LinkControllerToPort(s, back, fwd, log)) return false;
    } else if (kind == api::kKindChannel) {
      if (!LinkChannelToDevicePort(s, back, fwd, log)) return false;
    }
  }
  return true;
}

// Indexes are taken as a snapshot, because the passes add rows while they walk the extents.
std::vector<uint32_t> ExtentIndexes(MibStore& s) {
  std::vector<uint32_t> extents;
  for (const MibRow& pe : s.Rows(kGroupPhysicalExtent)) extents.push_back(pe.index);
  return extents;
}

// 2. Every extent to its storage device.
bool LinkExtentsToDevices(MibStore& s, DiagLog& log) {
  for (uint32_t pe_index : ExtentIndexes(s)) {
    uint32_t physical = s.FindRow(kGroupPhysicalExtent, pe_index)->component;
    // The device is matched by the physical component recorded on the extent. Spare extents are
    // linked here too.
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
  return true;
}

// 3. Member and single extents to their protected spaces.
bool LinkExtentsToProtectedSpaces(MibStore& s, DiagLog& log) {
  for (uint32_t pe_index : ExtentIndexes(s)) {
    uint32_t kind = s.FindRow(kGroupPhysicalExtent, pe_index)->kind;
    // Spare extents are skipped because they have no protected space.
    if (kind != kExtentMember && kind != kExtentSingle) continue;
    MibRow* ps = s.FindIf(kGroupProtectedSpace,
                          [pe_index](const MibRow& r) { return r.ref == pe_index; });
    if (ps == nullptr) {
      log.acyc_writelog("acyc_rebuildMIB: pe/ps link failure\n");
      return false;
    }
    // The protected space must be of the same kind as its extent.
    if (ps->kind != kind) {
      log.acyc_writelog(kind == kExtentMember ? "acyc_rebuildMIB: pe/ps consistency failure 1\n"
                                              : "acyc_rebuildMIB: pe/ps consistency failure 2\n");
      return false;
    }
    if (s.add_association(kAssocLogicalOrganization, kGroupProtectedSpace, ps->index,
                          kGroupPhysicalExtent, pe_index) == nullptr)
      return false;
  }
  return true;
}

// 4. Singles' volume sets to their protected spaces.
bool LinkSinglesToProtectedSpaces(MibStore& s, DiagLog& log) {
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
  return true;
}

// A member of `array`: its extent joins the redundancy group, its protected space the
// volume set, and the extent learns its array.
bool LinkArrayMember(MibStore& s, uint32_t array, uint32_t fwd, uint32_t group_number,
                     DiagLog& log) {
  MibRow* rg =
      s.FindIf(kGroupRedundancyGroup, [array](const MibRow& r) { return r.component == array; });
  if (rg == nullptr) {
    log.Printf("acyc_rebuildMIB: rg locate failure %d %d\n", array, fwd);
    return false;
  }
  // The extent is found by the logical index of the connection's forward end.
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
  MibRow* ps =
      s.FindIf(kGroupProtectedSpace, [pe_index](const MibRow& r) { return r.ref == pe_index; });
  if (ps == nullptr) {
    log.Printf("acyc_rebuildMIB: vs/ps link failure (array) %d %d\n", array, fwd);
    return false;
  }
  if (ps->kind != kExtentMember) {
    log.acyc_writelog("acyc_rebuildMIB: vs/ps consistency failure (array)\n");
    return false;
  }
  // The protected space records the volume set it belongs to.
  ps->volume_set = vs->index;
  uint32_t ps_index = ps->index, vs_index = vs->index, ps_extent = ps->ref;
  if (s.add_association(kAssocLogicalOrganization, kGroupVolumeSet, vs_index,
                        kGroupProtectedSpace, ps_index) == nullptr)
    return false;
  // The extent named by the protected space's ref gets the array group and index that
  // LinkSparesToMembers matches on.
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
  return true;
}

// A spare of `array`: its extent learns the array it stands by.
bool MarkArraySpare(MibStore& s, uint32_t array, uint32_t fwd, uint32_t group_number,
                    DiagLog& log) {
  MibRow* vs = s.FindIf(kGroupVolumeSet, [array](const MibRow& r) { return r.component == array; });
  // An array without a volume set leaves the spare untouched and is still a success.
  if (vs == nullptr) return true;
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
  return true;
}

// 5. Arrays to their members and spares. A connection to a device or an array keeps
// the treatment of the connection before it.
bool LinkArrays(MibStore& s, const LoadedTables& t, DiagLog& log) {
  // Starts as member. A device or array connection repeats the treatment of the connection before
  // it. For example, member, device, spare, array are treated as member, member, spare, spare.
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
    bool linked = member ? LinkArrayMember(s, array, fwd, group_number, log)
                         : MarkArraySpare(s, array, fwd, group_number, log);
    if (!linked) return false;
  }
  return true;
}

// 6. Spares to the members they protect: a pool spare (kind 2) to every member of its
// group, a dedicated one to the members of its own array.
bool LinkSparesToMembers(MibStore& s) {
  std::vector<uint32_t> spares, members;
  for (const MibRow& pe : s.Rows(kGroupPhysicalExtent)) {
    if (pe.kind == kExtentSpare) spares.push_back(pe.index);
    if (pe.kind == kExtentMember) members.push_back(pe.index);
  }
  for (uint32_t sp_index : spares) {
    for (uint32_t m_index : members) {
      const MibRow* sp = s.FindRow(kGroupPhysicalExtent, sp_index);
      const MibRow* m = s.FindRow(kGroupPhysicalExtent, m_index);
      // Both extents must share an array group. A dedicated spare must also share the member's
      // array, while a pool spare covers every member of its group. For example, a pool spare in
      // group 1 with members in arrays 5 and 6 of that group gets two associations.
      if (sp->array_group != m->array_group) continue;
      if (sp->spare_kind != 2 && sp->array_index != m->array_index) continue;
      MibRow* assoc = s.add_association(kAssocSpareOrganization, kGroupPhysicalExtent, m_index,
                                        kGroupPhysicalExtent, sp_index);
      if (assoc == nullptr) return false;
      uint32_t assoc_index = assoc->index;
      MibRow* csa = s.acycmiba_newrow(kGroupSpareAssociation);
      if (csa == nullptr) return false;
      // The spare association row shares the association's index.
      csa->index = assoc_index;
      csa->columns[2] = MibValue::Int(kSpareAssociationValue);
    }
  }
  return true;
}

}  // namespace

bool acyc_rebuildMIB(MibStore& s, const LoadedTables& t, DiagLog& log) {
  // The passes run left to right and stop at the first one that fails; the capacity fixup comes
  // last.
  return LinkPhysicalConnections(s, t, log) && LinkExtentsToDevices(s, log) &&
         LinkExtentsToProtectedSpaces(s, log) && LinkSinglesToProtectedSpaces(s, log) &&
         LinkArrays(s, t, log) && LinkSparesToMembers(s) &&
         fixup_array_capacities(s, log);  // 7. capacities
}

}  // namespace vmr::snmp
