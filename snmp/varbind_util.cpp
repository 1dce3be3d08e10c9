/*
 * Allocates, copies and frees the extension-agent OID, ASN and varbind structures. All memory
 * comes from MemAlloc and goes back through MemFree. Each free function resets what it freed to
 * empty, so a value can be freed again or reused.
 */
#include "snmp/varbind_util.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vmr::snmp {

namespace {
// Atomic, so a test can swap the hook while other threads allocate.
std::atomic<AllocHook> g_alloc_hook{nullptr};
}

void* MemAlloc(size_t size) {
  AllocHook hook = g_alloc_hook.load();
  if (hook != nullptr) return hook(size);
  // A hook may return nullptr to make an allocation fail. A size of 0 asks malloc for 1 byte, so
  // an empty string still gets a non-null buffer instead of one that reads as a failure.
  return std::malloc(size == 0 ? 1 : size);
}

// Memory from a hook is freed here too, so a hook must return memory that std::free accepts.
void MemFree(void* p) { std::free(p); }

void SetAllocHookForTesting(AllocHook hook) { g_alloc_hook.store(hook); }

bool OidCopy(VmrOid* dst, const VmrOid& src) {
  // dst is emptied first, so it is empty on every early return; an empty source succeeds with
  // nothing allocated.
  dst->length = 0;
  dst->ids = nullptr;
  if (src.length == 0 || src.ids == nullptr) return true;
  auto* ids = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * src.length));
  if (ids == nullptr) return false;
  std::memcpy(ids, src.ids, sizeof(uint32_t) * src.length);
  dst->ids = ids;
  dst->length = src.length;
  return true;
}

bool OidFromVector(VmrOid* dst, const Oid& src) {
  VmrOid view{static_cast<uint32_t>(src.size()), const_cast<uint32_t*>(src.data())};
  return OidCopy(dst, view);
}

Oid OidToVector(const VmrOid& src) {
  // Null ids give an empty vector, whatever the length says.
  if (src.ids == nullptr) return {};
  return Oid(src.ids, src.ids + src.length);
}

void OidFree(VmrOid* oid) {
  if (oid == nullptr) return;
  MemFree(oid->ids);
  oid->ids = nullptr;
  oid->length = 0;
}

void AsnFree(VmrAsnAny* value) {
  if (value == nullptr) return;
  if (value->type == VMR_ASN_OCTET_STRING) {
    // Only strings marked dynamic are freed here; other bytes are not owned by the value.
    if (value->value.string.dynamic) MemFree(value->value.string.bytes);
  } else if (value->type == VMR_ASN_OBJECT_IDENTIFIER) {
    OidFree(&value->value.object);
  }
  std::memset(value, 0, sizeof(*value));
  value->type = VMR_ASN_NULL;
}

bool AsnSetText(VmrAsnAny* value, std::string_view text) {
  // The new bytes are allocated before the old value is freed, so on failure the value is left as
  // it was.
  auto* bytes = static_cast<uint8_t*>(MemAlloc(text.size()));
  if (bytes == nullptr) return false;
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  AsnFree(value);
  value->type = VMR_ASN_OCTET_STRING;
  value->value.string.bytes = bytes;
  value->value.string.length = static_cast<uint32_t>(text.size());
  value->value.string.dynamic = 1;
  return true;
}

void VarBindFree(VmrVarBind* vb) {
  if (vb == nullptr) return;
  OidFree(&vb->name);
  AsnFree(&vb->value);
}

void VarBindListFree(VmrVarBindList* list) {
  if (list == nullptr) return;
  for (uint32_t i = 0; list->list != nullptr && i < list->length; ++i) VarBindFree(&list->list[i]);
  MemFree(list->list);
  list->list = nullptr;
  list->length = 0;
}

bool VarBindListAlloc(VmrVarBindList* list, uint32_t count) {
  list->list = nullptr;
  list->length = 0;
  if (count == 0) return true;
  auto* vbs = static_cast<VmrVarBind*>(MemAlloc(sizeof(VmrVarBind) * count));
  if (vbs == nullptr) return false;
  // The entries are zeroed so that VarBindListFree after a partial fill finds only null OIDs and
  // NULL values in the entries not yet touched.
  std::memset(vbs, 0, sizeof(VmrVarBind) * count);
  for (uint32_t i = 0; i < count; ++i) vbs[i].value.type = VMR_ASN_NULL;
  list->list = vbs;
  list->length = count;
  return true;
}

}  // namespace vmr::snmp
