/*
 * Copies a trap description into newly allocated extension-agent values for the SNMP host: the
 * enterprise OID and one varbind per trap varbind, all from varbind_util's allocator. On any
 * failure everything made so far is freed. The outputs are written only after every copy
 * succeeded, so the caller owns them only on true.
 */
#include "snmp/trap_handover.h"

#include "snmp/asn_value.h"
#include "snmp/varbind_util.h"

namespace vmr::snmp {

bool HandOverTrap(const TrapDescription& trap, uint32_t time_stamp, VmrOid* enterprise,
                  int32_t* generic, int32_t* specific, uint32_t* time_stamp_out,
                  VmrVarBindList* varbinds, DiagLog& log) {
  VmrOid ent{};
  VmrVarBindList list{};
  if (!OidFromVector(&ent, kViewOid)) return false;
  if (!VarBindListAlloc(&list, static_cast<uint32_t>(trap.varbinds.size()))) {
    OidFree(&ent);
    return false;
  }
  for (size_t i = 0; i < trap.varbinds.size(); ++i) {
    // VarBindListAlloc zeroed every entry, so freeing the whole list after a failure part-way
    // through also covers the entries not yet filled.
    VmrVarBind& vb = list.list[i];
    const TrapVarbind& src = trap.varbinds[i];
    bool ok = OidFromVector(&vb.name, src.name);
    if (ok) {
      if (IsSendableType(src.value.type)) {
        ok = SetAsnValue(&vb.value, src.value);
      } else {
        log.acyc_writelog("SnmpExtensionTrap: invalid varbind type\n");
        ok = SetAsnValue(&vb.value, MibValue::Int(-1));
      }
    }
    if (!ok) {
      VarBindListFree(&list);
      OidFree(&ent);
      return false;
    }
  }
  *enterprise = ent;
  *generic = kGenericEnterpriseSpecific;
  *specific = trap.specific;
  *time_stamp_out = time_stamp;
  *varbinds = list;
  return true;
}

}  // namespace vmr::snmp
