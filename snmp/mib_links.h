// The links between the rows of a freshly built MIB store: the associations of
// controllers, ports, extents, protected spaces, volume sets, redundancy groups and
// spares, then the arrays' capacities. Runs as one build step after the rows exist;
// the caller holds the MIB mutex. False (logged) at the first link that cannot be
// made; the store then holds what was linked so far and the caller destroys it.
#pragma once

#include "snmp/diag_log.h"
#include "snmp/mib_store.h"
#include "snmp/table_loader.h"

namespace vmr::snmp {

// Every link in order, capacities last (acyc_rebuildMIB).
bool acyc_rebuildMIB(MibStore& store, const LoadedTables& tables, DiagLog& log);

// The SCSI ID that a controller's port answers.
inline constexpr int kAdapterScsiId = 7;

}  // namespace vmr::snmp
