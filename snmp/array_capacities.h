// The capacities of the arrays' volume sets, from their members' extents: the last
// step of linking a built MIB store.
#pragma once

#include <cstdint>

#include "snmp/diag_log.h"
#include "snmp/mib_store.h"

namespace vmr::snmp {

// Protection parts and usable capacities of every array's members and the arrays'
// capacities. An array whose capacity cannot be computed (its member count does not
// match its members, a mirror with an odd count, a RAID type without a rule) keeps
// capacity 0 and the arrays after it are still computed; false only when a member
// count passes the table's limit.
bool fixup_array_capacities(MibStore& store, DiagLog& log);

inline constexpr uint32_t kMaxArrayMembers = 256;

}  // namespace vmr::snmp
