/*
 * Resolves SNMP varbinds through an AccessLayer: each varbind's name becomes a vector OID, goes to
 * get, getnext or set, and the access result is mapped to an SNMP error status. A found value
 * replaces the varbind's value and name. DispatchQuery walks the list in order, stops at the first
 * error and reports its 1-based position, and turns a GETNEXT past the MIB into the next view's
 * name.
 */
#include "snmp/request_dispatch.h"

#include "snmp/asn_value.h"
#include "snmp/mib_oid.h"
#include "snmp/varbind_util.h"

namespace vmr::snmp {

namespace {

int AccessOnce(AccessLayer& access, VariableRequest& req, uint8_t request_type, bool* known) {
  *known = true;
  switch (request_type) {
    case VMR_PDU_GET: return access.acyc_get(req);
    case VMR_PDU_GETNEXT: return access.acyc_getnext(req);
    case VMR_PDU_SET: return access.acyc_set(req);
    default: *known = false; return 0;
  }
}

// A found value into the varbind: its name becomes the answer's.
int TakeFound(const VariableRequest& req, VmrVarBind* vb, DiagLog& log) {
  if (!IsSendableType(req.value.type)) {
    log.acyc_writelog("resolve_varbind: unexpected ASN type\n");
    return VMR_SNMP_GEN_ERR;
  }
  VmrOid name{};
  // The new name is built before the varbind is touched, so a failure here or in SetAsnValue
  // leaves vb->name as it was; only then is the old name freed and replaced.
  if (!OidFromVector(&name, req.oid)) return VMR_SNMP_GEN_ERR;
  if (!SetAsnValue(&vb->value, req.value)) {
    OidFree(&name);
    return VMR_SNMP_GEN_ERR;
  }
  OidFree(&vb->name);
  vb->name = name;
  return VMR_SNMP_NO_ERROR;
}

}  // namespace

int resolve_varbind(AccessLayer& access, VmrVarBind* vb, uint8_t request_type, DiagLog& log) {
  VariableRequest req;
  req.oid = OidToVector(vb->name);
  bool known = false;
  int result = AccessOnce(access, req, request_type, &known);
  if (!known) {
    log.acyc_writelog("resolve_varbind: unexpected request type\n");
    return VMR_SNMP_GEN_ERR;
  }
  switch (result) {
    case kAccessFound:
      return TakeFound(req, vb, log);
    case kAccessBeforeMib:
    case kAccessAfterMib:
    case kAccessNoSuchVariable:
    case kSetBeforeMib:
    case kSetAfterMib:
    case kSetNoSuchVariable:
      return VMR_SNMP_NO_SUCH_NAME;
    case kSetReadOnly:
      return VMR_SNMP_READ_ONLY;
    case kSetWritable:
      log.acyc_writelog("resolve_varbind: internal error - writable SET accepted\n");
      return VMR_SNMP_GEN_ERR;
    case kAccessInternalFailure:
    case kSetInternalFailure:
      return VMR_SNMP_GEN_ERR;
    default:
      log.acyc_writelog("resolve_varbind: unexpected response type\n");
      return VMR_SNMP_GEN_ERR;
  }
}

void DispatchQuery(AccessLayer& access, uint8_t request_type, VmrVarBindList* varbinds,
                   int32_t* error_status, int32_t* error_index, DiagLog& log) {
  *error_status = VMR_SNMP_NO_ERROR;
  *error_index = 0;
  if (varbinds == nullptr || varbinds->list == nullptr) return;
  for (uint32_t i = 0; i < varbinds->length; ++i) {
    *error_index = 0;
    VmrVarBind* vb = &varbinds->list[i];
    int32_t status = resolve_varbind(access, vb, request_type, log);
    // A GETNEXT with nothing further is not an error: the varbind gets the next view's name with
    // no error status, so a walk ends outside this MIB.
    if (request_type == VMR_PDU_GETNEXT && status == VMR_SNMP_NO_SUCH_NAME) {
      status = VMR_SNMP_NO_ERROR;
      VmrOid next{};
      if (OidFromVector(&next, kNextViewOid)) {
        OidFree(&vb->name);
        vb->name = next;
      } else {
        status = VMR_SNMP_GEN_ERR;
      }
    }
    *error_status = status;
    if (status != VMR_SNMP_NO_ERROR) {
      *error_index = static_cast<int32_t>(i + 1);
      return;
    }
  }
}

}  // namespace vmr::snmp
