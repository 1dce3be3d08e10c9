/*
 * Resolves one SNMP variable request against the MIB store. Get checks the OID against the
 * comparison roots, then hands it to the first group whose prefix it starts with. GetNext moves
 * the OID up to the root or to a group prefix, then tries the groups in MIB order until one access
 * finds a variable. Set runs Get and turns its result into a SET code. Access picks a column and a
 * row, and Answer refreshes live values, copies the value and rewrites the request OID as
 * prefix.column.instance.
 */
#include "snmp/mib_access.h"

#include <algorithm>
#include <array>

namespace vmr::snmp {

namespace {

// acyc_mibvartable: the group prefixes in MIB order.
const std::array<Oid, kGroupCount>& Prefixes() {
  // Built on the first call and kept for the life of the process; group g's prefix sits at
  // position g-1.
  static const std::array<Oid, kGroupCount> prefixes = [] {
    std::array<Oid, kGroupCount> p;
    for (int g = 1; g <= kGroupCount; ++g)
      p[g - 1] = Group(g).scalar ? ScalarPrefix(g) : TableEntryPrefix(g);
    return p;
  }();
  return prefixes;
}

int Compare(const Oid& a, const Oid& b, size_t n) { return acyc_oidcompare(a.data(), b.data(), n); }

}  // namespace

// The caller keeps group within 1..kGroupCount; the array is indexed directly.
const Oid& GroupPrefix(int group) { return Prefixes()[group - 1]; }

int MibResolver::Answer(int group, MibRow& row, uint32_t column, uint32_t instance,
                        VariableRequest& req) {
  // The refresh fetches live values into the row before it is read. With a null refresher the row
  // keeps the values it was built with.
  if (row.refresh != RefreshOp::kNone && refresher_ != nullptr)
    refresher_->Refresh(group, row, column);
  const GroupInfo& info = Group(group);
  // A table's column 1 is the row index itself, so it is answered from row.index rather than from
  // the stored columns.
  if (!info.scalar && column == 1) {
    req.value = MibValue::Int(static_cast<int32_t>(row.index));
  } else if (column < row.columns.size()) {
    req.value = row.columns[column];
  } else {
    log_.Printf("%s: internal failure\n", info.access_name);
    return kAccessInternalFailure;
  }
  // The OID is rewritten so a GETNEXT reply names the variable actually returned. For example,
  // column 2 of a scalar group becomes prefix.2.0.
  req.oid = GroupPrefix(group);
  req.oid.push_back(column);
  req.oid.push_back(instance);
  return kAccessFound;
}

int MibResolver::Access(int group, VariableRequest& req, bool getnext) {
  const GroupInfo& info = Group(group);
  const Oid& oid = req.oid;
  const size_t plen = GroupPrefix(group).size();

  if (info.scalar) {
    MibRow* scalar = store_.Scalar(group);
    if (scalar == nullptr) return kAccessNoSuchVariable;
    uint64_t column;
    if (!getnext) {
      // GET on a scalar accepts only prefix.c.0 with 1 <= c <= columns.
      if (oid.size() != plen + 2 || oid[plen] < 1 || oid[plen] > info.columns || oid[plen + 1] != 0)
        return kAccessNoSuchVariable;
      column = oid[plen];
    } else if (oid.size() == plen) {
      column = 1;
    } else if (oid[plen] == 0) {
      column = 1;  // prefix.0... lies before column 1
    } else if (oid.size() == plen + 1) {
      column = oid[plen];
    } else {
      // prefix.c.x with any x is at or past column c, so the next column follows. The sum is
      // 64-bit, so a column of 0xFFFFFFFF does not wrap to 0.
      column = uint64_t{oid[plen]} + 1;
    }
    // Past the last column: GetNext then moves on to the next group.
    if (column > info.columns) return kAccessNoSuchVariable;
    return Answer(group, *scalar, static_cast<uint32_t>(column), 0, req);
  }

  auto& rows = store_.Rows(group);
  if (!getnext) {
    // GET on a table needs exactly prefix.column.index, and that index must exist in the store.
    if (oid.size() != plen + 2 || oid[plen] < 1 || oid[plen] > info.columns)
      return kAccessNoSuchVariable;
    MibRow* row = store_.FindRow(group, oid[plen + 1]);
    if (row == nullptr) return kAccessNoSuchVariable;
    return Answer(group, *row, oid[plen], row->index, req);
  }

  if (rows.empty()) return kAccessNoSuchVariable;
  // Returns the row with the lowest index, whatever order the rows are stored in.
  auto first_row = [&rows]() {
    MibRow* best = nullptr;
    for (MibRow& r : rows)
      if (best == nullptr || r.index < best->index) best = &r;
    return best;
  };
  uint64_t column;
  MibRow* row = nullptr;
  if (oid.size() == plen || oid[plen] == 0) {
    column = 1;
    row = first_row();
  } else if (oid.size() == plen + 1) {
    column = oid[plen];
    row = first_row();
  } else {
    column = oid[plen];
    uint32_t after = oid[plen + 1];
    for (MibRow& r : rows)
      if (r.index > after && (row == nullptr || r.index < row->index)) row = &r;
    if (row == nullptr) {
      column += 1;
      row = first_row();
    }
  }
  if (column > info.columns) return kAccessNoSuchVariable;
  return Answer(group, *row, static_cast<uint32_t>(column), row->index, req);
}

int MibResolver::Get(VariableRequest& req) {
  const Oid& oid = req.oid;
  // Only OIDs longer than the view can name a variable. Shorter ones are only placed before or
  // after the MIB, or reported missing.
  if (oid.size() > kViewLength) {
    if (Compare(oid, kComparisonRoot, kComparisonLength) < 0) return kAccessBeforeMib;
    if (Compare(oid, kNextComparisonRoot, kComparisonLength) > 0) return kAccessAfterMib;
    for (int g = 1; g <= kGroupCount; ++g) {
      const Oid& prefix = GroupPrefix(g);
      if (oid.size() >= prefix.size() && Compare(oid, prefix, prefix.size()) == 0)
        return Access(g, req, false);
    }
    return kAccessNoSuchVariable;
  }
  if (Compare(oid, kViewOid, oid.size()) < 0) return kAccessBeforeMib;
  if (Compare(oid, kNextViewOid, oid.size()) > 0) return kAccessAfterMib;
  return kAccessNoSuchVariable;
}

int MibResolver::GetNext(VariableRequest& req) {
  Oid& oid = req.oid;
  size_t n = std::min(oid.size(), kComparisonLength);
  int c = Compare(oid, kComparisonRoot, n);
  // An OID before the root, or a proper ancestor of it, starts the walk at the root itself.
  if (c < 0 || (c == 0 && oid.size() < kComparisonLength)) {
    oid = kComparisonRoot;
    n = kComparisonLength;
  }
  if (Compare(oid, kNextComparisonRoot, n) > 0) return kAccessAfterMib;

  for (int g = 1; g <= kGroupCount; ++g) {
    const Oid& prefix = GroupPrefix(g);
    size_t m = std::min(prefix.size(), oid.size());
    int d = Compare(oid, prefix, m);
    // A positive result means the OID already lies past this whole group over the compared length.
    if (d > 0) continue;
    // An OID before the group, or an ancestor of its prefix, restarts at the prefix, so Access
    // returns the group's first variable.
    if (d < 0 || oid.size() < prefix.size()) oid = prefix;
    int result = Access(g, req, true);
    // A failed access means this group is exhausted; the loop tries the next group with the OID it
    // has now.
    if (result == kAccessFound) return result;
  }
  return kAccessAfterMib;
}

int MibResolver::Set(VariableRequest& req) {
  int result = Get(req);
  switch (result) {
    case kAccessFound:
      // Nothing in the MIB is writable, so a variable that exists is reported read-only.
      return kSetReadOnly;
    case kAccessBeforeMib:
      return kSetBeforeMib;
    case kAccessAfterMib:
      return kSetAfterMib;
    case kAccessNoSuchVariable:
      return kSetNoSuchVariable;
    case kAccessInternalFailure:
      return kSetInternalFailure;
    default:
      // Any other code from Get is logged and reported as an internal failure.
      log_.acyc_writelog("acyc_set: unexpected response\n");
      return kSetInternalFailure;
  }
}

}  // namespace vmr::snmp
