// A MIB value as an extension-agent varbind value (snmp/extension_agent.h).
#pragma once

#include "snmp/extension_agent.h"
#include "snmp/mib_value.h"

namespace vmr::snmp {

// True for the value types that go out as INTEGER, OCTET STRING or OBJECT IDENTIFIER.
bool IsSendableType(uint8_t type);

// Replaces *out by `v`: integers as INTEGER, texts up to their first NUL as OCTET
// STRING (allocated), OIDs as OBJECT IDENTIFIER (allocated). False, with *out as it
// was, for another type or a failed allocation.
bool SetAsnValue(VmrAsnAny* out, const MibValue& v);

}  // namespace vmr::snmp
