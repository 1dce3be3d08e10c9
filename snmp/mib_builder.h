// Builds the MIB store from the loaded tables: the 18 build steps in order, the
// links between rows (snmp/mib_links.h) among them. The caller holds the MIB mutex;
// a failed build leaves the store as it was at the failing step (the caller
// destroys it).
#pragma once

#include "snmp/diag_log.h"
#include "snmp/mib_store.h"
#include "snmp/table_loader.h"

namespace vmr::snmp {

// Runs every build step; false when one fails (logged).
bool RunBuildSteps(MibStore& store, const LoadedTables& tables, DiagLog& log);

}  // namespace vmr::snmp
