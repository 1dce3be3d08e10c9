/*
 * Builds and orders the OIDs of the storage MIB: element-wise and whole-OID comparison, dotted
 * text, and the table and scalar prefixes under the view root.
 */
#include "snmp/mib_oid.h"

#include <algorithm>

namespace vmr::snmp {

int acyc_oidcompare(const uint32_t* a, const uint32_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] < b[i]) return -1;
    if (a[i] > b[i]) return 1;
  }
  return 0;
}

int CompareOid(const Oid& a, const Oid& b) {
  // The shared prefix is compared first, and length decides only on a tie, so 1.2 sorts before
  // 1.2.0.
  int c = acyc_oidcompare(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string OidToString(const Oid& oid) {
  std::string out;
  for (size_t i = 0; i < oid.size(); ++i) {
    if (i > 0) out += '.';
    out += std::to_string(oid[i]);
  }
  return out;
}

Oid TableEntryPrefix(int group) {
  Oid oid = kViewOid;
  oid.push_back(static_cast<uint32_t>(group));
  oid.push_back(1);
  oid.push_back(1);
  return oid;
}

Oid ScalarPrefix(int group) {
  Oid oid = kViewOid;
  oid.push_back(static_cast<uint32_t>(group));
  return oid;
}

Oid RowIndexOid(int group, uint32_t row_index) {
  Oid oid = TableEntryPrefix(group);
  // Column 1 holds the index, so group 5, row 3 gives the view followed by 5.1.1.1.3.
  oid.push_back(1);
  oid.push_back(row_index);
  return oid;
}

}  // namespace vmr::snmp
