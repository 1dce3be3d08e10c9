// Hands a built trap to the SNMP host in the extension-agent types: enterprise
// 1.3.6.1.4.1.64999.2.12, generic trap 6, the specific code, the time stamp and a
// newly allocated copy of the varbinds.
#pragma once

#include <cstdint>

#include "snmp/diag_log.h"
#include "snmp/extension_agent.h"
#include "snmp/trap_builder.h"

namespace vmr::snmp {

inline constexpr int32_t kGenericEnterpriseSpecific = 6;

// Fills every output and returns true; on a failed allocation frees what it made,
// leaves the outputs untouched and returns false. A varbind of a type that cannot
// go out is logged and sent as INTEGER -1.
bool HandOverTrap(const TrapDescription& trap, uint32_t time_stamp, VmrOid* enterprise,
                  int32_t* generic, int32_t* specific, uint32_t* time_stamp_out,
                  VmrVarBindList* varbinds, DiagLog& log);

}  // namespace vmr::snmp
