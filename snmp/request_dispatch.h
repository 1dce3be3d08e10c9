// One SNMP request against the access layer: each varbind resolved in list order,
// access results mapped to SNMP error statuses, and a GETNEXT that runs past the MIB
// turned into the next view's name.
#pragma once

#include <cstdint>

#include "snmp/diag_log.h"
#include "snmp/extension_agent.h"
#include "snmp/mib_access.h"

namespace vmr::snmp {

// The access layer for one varbind (results as in snmp/mib_access.h).
class AccessLayer {
 public:
  virtual ~AccessLayer() = default;
  virtual int acyc_get(VariableRequest& req) = 0;
  virtual int acyc_getnext(VariableRequest& req) = 0;
  virtual int acyc_set(VariableRequest& req) = 0;
};

// Resolves one varbind in place; returns its SNMP error status (VMR_SNMP_*). The
// varbind changes only when a value was found.
int resolve_varbind(AccessLayer& access, VmrVarBind* vb, uint8_t request_type, DiagLog& log);

// Resolves every varbind; the first nonzero status stops the list, with the 1-based
// index of its varbind.
void DispatchQuery(AccessLayer& access, uint8_t request_type, VmrVarBindList* varbinds,
                   int32_t* error_status, int32_t* error_index, DiagLog& log);

}  // namespace vmr::snmp
