/*
 * Computes array capacities in the MIB store from member extents. For each volume set with a
 * nonzero component, it pairs that set's extent-member protected-space rows with their
 * physical-extent rows. It then writes each extent's protection, each member's usable space and
 * the set's total. A set that fails a check is only logged and skipped; only a member count above
 * kMaxArrayMembers fails the whole call.
 */
#include "snmp/array_capacities.h"

#include <algorithm>
#include <vector>

namespace vmr::snmp {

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
    // Both checks are needed because members[l] is indexed up to n below: the rows found must
    // number exactly member_count, and each must have its extent.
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
      // Column 2 holds the extent's capacity; a negative value counts as zero.
      uint64_t capacity = static_cast<uint32_t>(std::max(pe.columns[2].integer, 0));
      uint64_t protection = 0;
      // Mirroring: members in the second half of the found order hold the copies, so with n=4 and
      // 100 each, usable is 100,100,0,0 and the total is 200.
      if (vs.redundancy == kRedundancyMirroring) protection = l >= n / 2 ? capacity : 0;
      // Parity: each member gives up capacity/n, so with n=4 and 100 each, usable is 75 apiece and
      // the total is 300.
      if (vs.redundancy == kRedundancyParity) protection = capacity / n;
      pe.columns[3] = MibValue::Int(ClampToInt32(protection));
      uint64_t usable = capacity - protection;
      members[l].ps->columns[2] = MibValue::Int(ClampToInt32(usable));
      total += usable;
    }
    vs.columns[3] = MibValue::Int(ClampToInt32(total));
  }
  return true;
}

}  // namespace vmr::snmp
