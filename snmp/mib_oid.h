// The OIDs of the storage MIB and the comparisons the request dispatch is built on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vmr::snmp {

using Oid = std::vector<uint32_t>;

// 1.3.6.1.4.1.64999.2.12: the MIB root, the region the agent announces and the
// enterprise of its traps.
inline const Oid kViewOid = {1, 3, 6, 1, 4, 1, 64999, 2, 12};
// 1.3.6.1.4.1.64999.2.13: answered for a GETNEXT that runs past the MIB.
inline const Oid kNextViewOid = {1, 3, 6, 1, 4, 1, 64999, 2, 13};
inline constexpr size_t kViewLength = 9;
// The view and next view extended by a tenth sub-identifier 0.
inline const Oid kComparisonRoot = {1, 3, 6, 1, 4, 1, 64999, 2, 12, 0};
inline const Oid kNextComparisonRoot = {1, 3, 6, 1, 4, 1, 64999, 2, 13, 0};
inline constexpr size_t kComparisonLength = 10;

// -1, 0 or 1: the first n sub-identifiers of a and b compared as unsigned numbers.
// Both must hold at least n.
int acyc_oidcompare(const uint32_t* a, const uint32_t* b, size_t n);

// Lexicographic order of whole OIDs (a proper prefix sorts first).
int CompareOid(const Oid& a, const Oid& b);

// "1.3.6.1..." (the empty OID gives "").
std::string OidToString(const Oid& oid);

// The entry prefix of a table group (…2.12.g.1.1, 12 sub-identifiers) and the
// prefix of a scalar group (…2.12.g, 10 sub-identifiers).
Oid TableEntryPrefix(int group);
Oid ScalarPrefix(int group);

// The OID of a row's index instance: the entry prefix, column 1, the row index.
Oid RowIndexOid(int group, uint32_t row_index);

}  // namespace vmr::snmp
