// The interface between an SNMP host and the extension agent libvmrmib.so: the
// three entry points the library exports and the small varbind types they pass.
//
// A host loads the library by name ("vmrmib"), calls SnmpExtensionInit once, then
// SnmpExtensionQuery for each request and, whenever the trap descriptor becomes
// readable, SnmpExtensionTrap until it returns false; VmrExtensionStop when it is done,
// and VmrExtensionEnd once no thread of its calls the agent any more.
//
// Memory: every OID and text inside these types comes from malloc and belongs to
// the structure that holds it; snmp/varbind_util.h copies and frees them. The
// library frees what it replaces in a varbind and allocates what it returns; the
// host frees the varbind lists that it passes in or receives (and the enterprise
// OID of a trap, and the view OID of SnmpExtensionInit).
//
// Threads: SnmpExtensionQuery and SnmpExtensionTrap may be called from any thread;
// the library serialises access to its MIB itself.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// An object identifier: `length` sub-identifiers at `ids` (NULL when length is 0).
typedef struct VmrOid {
  uint32_t length;
  uint32_t* ids;
} VmrOid;

// A byte string; `dynamic` is nonzero when `bytes` was allocated for this value.
typedef struct VmrOctets {
  uint32_t length;
  uint8_t* bytes;
  int32_t dynamic;
} VmrOctets;

// ASN.1 tags of the values the agent produces.
enum {
  VMR_ASN_INTEGER = 0x02,
  VMR_ASN_OCTET_STRING = 0x04,
  VMR_ASN_NULL = 0x05,
  VMR_ASN_OBJECT_IDENTIFIER = 0x06,
};

typedef struct VmrAsnAny {
  uint8_t type;  // one of VMR_ASN_*
  union {
    int32_t number;
    VmrOctets string;
    VmrOid object;
  } value;
} VmrAsnAny;

typedef struct VmrVarBind {
  VmrOid name;
  VmrAsnAny value;
} VmrVarBind;

typedef struct VmrVarBindList {
  VmrVarBind* list;
  uint32_t length;
} VmrVarBindList;

// Request types (the SNMP PDU tags).
enum {
  VMR_PDU_GET = 0xA0,
  VMR_PDU_GETNEXT = 0xA1,
  VMR_PDU_SET = 0xA3,
};

// SNMP error statuses that the agent answers.
enum {
  VMR_SNMP_NO_ERROR = 0,
  VMR_SNMP_NO_SUCH_NAME = 2,
  VMR_SNMP_BAD_VALUE = 3,
  VMR_SNMP_READ_ONLY = 4,
  VMR_SNMP_GEN_ERR = 5,
};

// `uptime_reference` is the host's tick count (hundredths of a second of the
// monotonic clock, see vmr::snmp::TickCount) at start. On success *trap_event is a
// descriptor that becomes readable when traps wait (read it to reset it; it stays
// the library's), and *supported_view the subtree the agent serves.
typedef int (*SnmpExtensionInitFn)(uint32_t uptime_reference, int* trap_event,
                                   VmrOid* supported_view);
// Resolves every varbind in place; always returns nonzero. The SNMP error and the
// 1-based index of the varbind that caused it come back in the two out values.
typedef int (*SnmpExtensionQueryFn)(uint8_t request_type, VmrVarBindList* varbinds,
                                    int32_t* error_status, int32_t* error_index);
// Nonzero with one trap (generic 6, enterprise-specific), zero when no further
// trap waits. `time_stamp` is in ticks since `uptime_reference`.
typedef int (*SnmpExtensionTrapFn)(VmrOid* enterprise, int32_t* generic_trap,
                                   int32_t* specific_trap, uint32_t* time_stamp,
                                   VmrVarBindList* varbinds);

// Optional, for hosts that must not wait on the agent (inside snmpd): resolves the
// varbinds as SnmpExtensionQuery does, but only from what the agent holds, on the
// calling thread and without waiting. Zero when that would wait (a live value, a
// rebuild or a look at the service due, the MIB busy on another thread): the host then
// calls SnmpExtensionQuery with fresh varbinds, and ignores what this left in them.
typedef int (*VmrExtensionQueryHeldFn)(uint8_t request_type, VmrVarBindList* varbinds,
                                       int32_t* error_status, int32_t* error_index);

// Optional, for hosts that end the thread they call the agent on: cuts the agent's
// waits on the array service short, from any thread. A call inside the agent returns
// soon (within about 100 ms, with an error or no answer), and every later call fails
// at once without waiting, until SnmpExtensionInit starts the agent again.
typedef void (*VmrExtensionStopFn)(void);

// Optional, for hosts that end: ends the agent (its goodbye to the array service, which
// waits on a stopped service only briefly) on the host's own shutdown path, while the
// process is whole; the agent runs nothing at the process's exit. A call still inside
// the agent keeps it alive, unused, until the process ends. SnmpExtensionInit starts a
// new agent.
typedef void (*VmrExtensionEndFn)(void);

int SnmpExtensionInit(uint32_t uptime_reference, int* trap_event, VmrOid* supported_view);
int SnmpExtensionQuery(uint8_t request_type, VmrVarBindList* varbinds, int32_t* error_status,
                       int32_t* error_index);
int SnmpExtensionTrap(VmrOid* enterprise, int32_t* generic_trap, int32_t* specific_trap,
                      uint32_t* time_stamp, VmrVarBindList* varbinds);
int VmrExtensionQueryHeld(uint8_t request_type, VmrVarBindList* varbinds, int32_t* error_status,
                          int32_t* error_index);
void VmrExtensionStop(void);
void VmrExtensionEnd(void);

#ifdef __cplusplus
}
#endif
