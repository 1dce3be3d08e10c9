// Copying and freeing the varbind types of extension_agent.h, as the SNMP
// utility functions of an extension-agent host do. Every function tolerates
// empty values; a failed allocation leaves the destination empty and returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "snmp/extension_agent.h"

namespace vmr::snmp {

using Oid = std::vector<uint32_t>;

// malloc through a replaceable hook, so that tests can make an allocation fail.
void* MemAlloc(size_t size);
void MemFree(void* p);
using AllocHook = void* (*)(size_t);
// nullptr restores malloc.
void SetAllocHookForTesting(AllocHook hook);

bool OidCopy(VmrOid* dst, const VmrOid& src);
bool OidFromVector(VmrOid* dst, const Oid& src);
Oid OidToVector(const VmrOid& src);
void OidFree(VmrOid* oid);

// Frees what the value owns and sets it to NULL.
void AsnFree(VmrAsnAny* value);
bool AsnSetText(VmrAsnAny* value, std::string_view text);
void VarBindFree(VmrVarBind* vb);
void VarBindListFree(VmrVarBindList* list);

// Allocates `count` empty varbinds (count 0 gives an empty list).
bool VarBindListAlloc(VmrVarBindList* list, uint32_t count);

}  // namespace vmr::snmp
