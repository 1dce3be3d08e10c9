/*
 * Adapts a ViewAnswerer to Net-SNMP's agent library. RegisterViewHandler installs HandleRequests
 * over the agent's view, with the answerer stored in the handler. Each GET, GETNEXT or first SET
 * phase then becomes one Query per varbind, whose HostAnswer is written back or turned into a
 * request error. NotificationVarbinds builds a notification list from a HostTrap, and
 * DrainDescriptor empties the trap descriptor so that it stops reading as ready.
 */
#include "snmp/hosting/netsnmp_bridge.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

namespace vmr::snmp {

namespace {

const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

std::vector<oid> ToNetSnmp(const Oid& in) { return std::vector<oid>(in.begin(), in.end()); }

Oid FromNetSnmp(const oid* name, size_t length) {
  Oid out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) out.push_back(static_cast<uint32_t>(name[i]));
  return out;
}

// A prefix test: with view 1.3.6.1.4.1.9, the name 1.3.6.1.4.1.9.2.1 and the view itself are
// inside, while 1.3.6.1.4.1 is not, being shorter.
bool InView(const Oid& name, const Oid& view) {
  return name.size() >= view.size() && std::equal(view.begin(), view.end(), name.begin());
}

// Puts an answer's value into a Net-SNMP varbind.
void SetVarValue(netsnmp_variable_list* vb, const HostAnswer& a) {
  switch (a.type) {
    case VMR_ASN_INTEGER: {
      // Net-SNMP reads an ASN_INTEGER as a long, so the int32 is widened first.
      long v = a.integer;
      snmp_set_var_typed_value(vb, ASN_INTEGER, &v, sizeof(v));
      break;
    }
    case VMR_ASN_OCTET_STRING:
      snmp_set_var_typed_value(vb, ASN_OCTET_STR, a.bytes.data(), a.bytes.size());
      break;
    case VMR_ASN_OBJECT_IDENTIFIER: {
      std::vector<oid> o = ToNetSnmp(a.object);
      snmp_set_var_typed_value(vb, ASN_OBJECT_ID, o.data(), o.size() * sizeof(oid));
      break;
    }
    default:
      snmp_set_var_typed_value(vb, ASN_NULL, nullptr, 0);
      break;
  }
}

void AnswerGet(ViewAnswerer& host, netsnmp_agent_request_info* reqinfo,
               netsnmp_request_info* r, const Oid& name) {
  HostAnswer a = host.Query(VMR_PDU_GET, name);
  // noSuchName becomes the noSuchInstance exception for that varbind; any other error becomes
  // genErr.
  if (a.status == VMR_SNMP_NO_ERROR)
    SetVarValue(r->requestvb, a);
  else if (a.status == VMR_SNMP_NO_SUCH_NAME)
    netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
  else
    netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
}

void AnswerGetNext(ViewAnswerer& host, netsnmp_agent_request_info* reqinfo,
                   netsnmp_request_info* r, const Oid& name) {
  HostAnswer a = host.Query(VMR_PDU_GETNEXT, name);
  // Every agent error, noSuchName included, fails the varbind with genErr.
  if (a.status != VMR_SNMP_NO_ERROR) {
    netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
  } else if (InView(a.name, host.view())) {
    std::vector<oid> next = ToNetSnmp(a.name);
    // The varbind's name is replaced before its value, so Net-SNMP reports the instance the agent
    // found.
    snmp_set_var_objid(r->requestvb, next.data(), next.size());
    SetVarValue(r->requestvb, a);
  }
  // Past the view the varbind stays unanswered: the search goes on beyond it.
}

void RefuseSet(ViewAnswerer& host, netsnmp_agent_request_info* reqinfo,
               netsnmp_request_info* r, const Oid& name) {
  // Only the answer's status is used; the error is set whatever the agent returns, so no SET ever
  // succeeds.
  HostAnswer a = host.Query(VMR_PDU_SET, name);
  int error = a.status == VMR_SNMP_READ_ONLY      ? SNMP_ERR_NOTWRITABLE
              : a.status == VMR_SNMP_NO_SUCH_NAME ? SNMP_ERR_NOCREATION
                                                  : SNMP_ERR_GENERR;
  netsnmp_set_request_error(reqinfo, r, error);
}

int HandleRequests(netsnmp_mib_handler* handler, netsnmp_handler_registration*,
                   netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  // myvoid is the answerer stored by RegisterViewHandler.
  auto* host = static_cast<ViewAnswerer*>(handler->myvoid);
  if (host == nullptr) return SNMP_ERR_GENERR;
  for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
    // Varbinds already handled elsewhere are skipped.
    if (r->processed) continue;
    Oid name = FromNetSnmp(r->requestvb->name, r->requestvb->name_length);
    switch (reqinfo->mode) {
      case MODE_GET: AnswerGet(*host, reqinfo, r, name); break;
      case MODE_GETNEXT: AnswerGetNext(*host, reqinfo, r, name); break;
      case MODE_SET_RESERVE1: RefuseSet(*host, reqinfo, r, name); break;
      default: break;  // the later SET phases never come: every SET fails in its first
    }
  }
  return SNMP_ERR_NOERROR;
}

}  // namespace

bool RegisterViewHandler(ViewAnswerer& host, const char* name) {
  std::vector<oid> view = ToNetSnmp(host.view());
  netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
      name, &HandleRequests, view.data(), view.size(), HANDLER_CAN_RWRITE);
  if (reg == nullptr) return false;
  reg->handler->myvoid = &host;
  return netsnmp_register_handler(reg) == MIB_REGISTERED_OK;
}

void UnregisterViewHandler(const ViewAnswerer& host) {
  std::vector<oid> view = ToNetSnmp(host.view());
  // Unregisters by the OID read from view() again, so the view must not have changed since
  // registration.
  unregister_mib(view.data(), view.size());
}

variable_list* NotificationVarbinds(const HostTrap& trap, bool with_uptime) {
  netsnmp_variable_list* vars = nullptr;
  bool ok = true;
  if (with_uptime) {
    long ticks = static_cast<long>(trap.time_stamp);
    ok = snmp_varlist_add_variable(&vars, kSysUpTime, OID_LENGTH(kSysUpTime), ASN_TIMETICKS,
                                   &ticks, sizeof(ticks)) != nullptr;
  }
  // An enterprise-specific trap's OID is its enterprise, 0 and its specific code; a
  // peer that wants an SNMPv1 trap takes the enterprise back from it.
  Oid trap_oid = trap.enterprise;
  trap_oid.push_back(0);
  // For enterprise 1.3.6.1.4.1.99 and specific 7 this yields 1.3.6.1.4.1.99.0.7; trap.generic
  // takes no part.
  trap_oid.push_back(static_cast<uint32_t>(trap.specific));
  std::vector<oid> t = ToNetSnmp(trap_oid);
  ok = ok && snmp_varlist_add_variable(&vars, kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid),
                                       ASN_OBJECT_ID, t.data(), t.size() * sizeof(oid)) != nullptr;
  for (const HostAnswer& a : trap.varbinds) {
    if (!ok) break;
    std::vector<oid> n = ToNetSnmp(a.name);
    netsnmp_variable_list* vb =
        snmp_varlist_add_variable(&vars, n.data(), n.size(), ASN_NULL, nullptr, 0);
    if (vb == nullptr) ok = false;
    else SetVarValue(vb, a);
  }
  // All or nothing: after any failed addition the partial list is freed and nullptr is returned.
  if (!ok) {
    snmp_free_varbind(vars);
    return nullptr;
  }
  return vars;
}

void DrainDescriptor(int fd) {
  uint64_t buf[16];
  // Reads until read returns zero or an error, so it returns on an emptied descriptor only if that
  // descriptor does not block.
  while (::read(fd, buf, sizeof(buf)) > 0) {
  }
}

}  // namespace vmr::snmp
