// Between an extension agent (snmp/hosting/extension_host.h) and Net-SNMP's agent
// library, for both of snmpd's ways of hosting it: inside snmpd (a dlmod module) and
// in vmrmibd (an AgentX sub-agent).
//
// The view handler answers GET, GETNEXT (and so GETBULK) through the agent's
// SnmpExtensionQuery and refuses every SET in its first phase as the agent does
// (notWritable for an existing variable, noCreation otherwise). A GETNEXT that the
// agent answers past its view is left unanswered, so Net-SNMP goes on beyond it.
//
// Net-SNMP types stay out of this header; the calls run on Net-SNMP's thread.
#pragma once

#include "snmp/hosting/extension_host.h"

struct variable_list;

namespace vmr::snmp {

// Registers the handler for agent.view() under `name`; the agent must outlive the
// registration. False when Net-SNMP refuses it.
bool RegisterViewHandler(ViewAnswerer& agent, const char* name);
void UnregisterViewHandler(const ViewAnswerer& agent);

// The varbinds of a notification for `trap`: sysUpTime.0 with the trap's time stamp
// when `with_uptime` (otherwise whoever sends it adds its own), snmpTrapOID.0 as
// enterprise.0.specific, then the trap's varbinds, exactly. The caller frees the
// list with snmp_free_varbind. nullptr when it cannot be made.
variable_list* NotificationVarbinds(const HostTrap& trap, bool with_uptime);

// Reads the trap descriptor down to empty (it is an eventfd or a pipe).
void DrainDescriptor(int fd);

}  // namespace vmr::snmp
