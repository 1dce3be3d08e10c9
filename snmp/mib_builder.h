// Builds the MIB store from the loaded tables: the 18 build steps in order, the
// links between rows and the capacities of the arrays. The caller holds the MIB
// mutex; a failed build leaves the store as it was at the failing step (the caller
// destroys it).
#pragma once

#include "snmp/diag_log.h"
#include "snmp/mib_store.h"
#include "snmp/table_loader.h"

namespace vmr::snmp {

// Runs every build step; false when one fails (logged).
bool RunBuildSteps(MibStore& store, const LoadedTables& tables, DiagLog& log);

// The links between rows (acyc_rebuildMIB), capacities included.
bool acyc_rebuildMIB(MibStore& store, const LoadedTables& tables, DiagLog& log);

// Protection parts and usable capacities of every array's members and the arrays'
// capacities. An array whose capacity cannot be computed (its member count does not
// match its members, a mirror with an odd count, a RAID type without a rule) keeps
// capacity 0 and the arrays after it are still computed; false only when a member
// count passes the table's limit.
bool fixup_array_capacities(MibStore& store, DiagLog& log);

inline constexpr uint32_t kMaxArrayMembers = 256;
// The SCSI ID that a controller's port answers.
inline constexpr int kAdapterScsiId = 7;

}  // namespace vmr::snmp
