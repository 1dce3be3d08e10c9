/*
 * Wraps a loaded extension-agent library. Load resolves its entry points and Init starts the
 * agent. Query, QueryHeld and NextTrap turn the agent's C varbinds into HostAnswer and HostTrap,
 * freeing each C structure the agent fills. On destruction the library goes into a process-wide
 * list instead of being unloaded, so its code stays mapped.
 */
#include "snmp/hosting/extension_host.h"

#include "snmp/varbind_util.h"

namespace vmr::snmp {

namespace {

// Copies the value only for the three types HostAnswer can hold; any other type records just
// `type`. A null string pointer leaves `bytes` empty.
void TakeValue(const VmrAsnAny& v, HostAnswer* out) {
  out->type = v.type;
  switch (v.type) {
    case VMR_ASN_INTEGER: out->integer = v.value.number; break;
    case VMR_ASN_OCTET_STRING:
      if (v.value.string.bytes != nullptr)
        out->bytes.assign(reinterpret_cast<const char*>(v.value.string.bytes),
                          v.value.string.length);
      break;
    case VMR_ASN_OBJECT_IDENTIFIER: out->object = OidToVector(v.value.object); break;
    default: break;
  }
}

}  // namespace

std::unique_ptr<ExtensionHost> ExtensionHost::Load(const std::string& name, std::string* error) {
  auto library = platform::Library::Load(name);
  if (!library) {
    *error = "cannot load " + name + ": " + platform::Library::LastError();
    return nullptr;
  }
  // The host is built before the entry points are checked, so a rejected library also passes
  // through the destructor and stays loaded.
  std::unique_ptr<ExtensionHost> host(new ExtensionHost(std::move(library)));
  if (host->init_ == nullptr || host->query_ == nullptr || host->trap_ == nullptr) {
    *error = name + " lacks an extension-agent entry point";
    return nullptr;
  }
  return host;
}

ExtensionHost::ExtensionHost(std::unique_ptr<platform::Library> library)
    : library_(std::move(library)) {
  init_ = library_->Function<SnmpExtensionInitFn>("SnmpExtensionInit");
  query_ = library_->Function<SnmpExtensionQueryFn>("SnmpExtensionQuery");
  trap_ = library_->Function<SnmpExtensionTrapFn>("SnmpExtensionTrap");
  query_held_ = library_->Function<VmrExtensionQueryHeldFn>("VmrExtensionQueryHeld");
  stop_ = library_->Function<VmrExtensionStopFn>("VmrExtensionStop");
  end_ = library_->Function<VmrExtensionEndFn>("VmrExtensionEnd");
}

namespace {
// Agent libraries stay loaded (and reachable) until the process ends.
std::vector<platform::Library*>* g_kept_loaded = new std::vector<platform::Library*>();
}  // namespace

// Ownership moves into a vector that is itself never destroyed, so neither the library nor the
// list is torn down at process exit.
ExtensionHost::~ExtensionHost() { g_kept_loaded->push_back(library_.release()); }

bool ExtensionHost::Init(uint32_t uptime_reference) {
  VmrOid view{};
  int fd = -1;
  // trap_event_ and view_ change only on success; the view OID is freed on both paths.
  if (!init_(uptime_reference, &fd, &view)) {
    OidFree(&view);
    return false;
  }
  trap_event_ = fd;
  view_ = OidToVector(view);
  OidFree(&view);
  return true;
}

template <typename QueryFn>
bool ExtensionHost::Call(QueryFn query, uint8_t request_type, const Oid& name,
                         HostAnswer* answer) {
  VmrVarBind vb{};
  vb.value.type = VMR_ASN_NULL;
  // A name that cannot be converted is reported as genErr but counted as answered, so QueryHeld
  // returns it instead of nullopt.
  if (!OidFromVector(&vb.name, name)) {
    answer->status = VMR_SNMP_GEN_ERR;
    return true;
  }
  VmrVarBindList list{&vb, 1};
  int32_t status = 0, index = 0;
  const bool answered = query(request_type, &list, &status, &index) != 0;
  if (answered) {
    answer->status = status;
    answer->name = OidToVector(vb.name);
    // The name is copied for every answered status, the value only for noError.
    if (status == VMR_SNMP_NO_ERROR) TakeValue(vb.value, answer);
  }
  // Frees the name built above and whatever the agent stored, whether it answered or not.
  VarBindFree(&vb);
  return answered;
}

HostAnswer ExtensionHost::Query(uint8_t request_type, const Oid& name) {
  HostAnswer answer;
  // A zero answer leaves the default HostAnswer: noError, a NULL type and an empty name.
  Call(query_, request_type, name, &answer);
  return answer;
}

std::optional<HostAnswer> ExtensionHost::QueryHeld(uint8_t request_type, const Oid& name) {
  HostAnswer answer;
  if (query_held_ == nullptr || !Call(query_held_, request_type, name, &answer))
    return std::nullopt;
  return answer;
}

bool ExtensionHost::Stop() {
  if (stop_ == nullptr) return false;
  stop_();
  return true;
}

void ExtensionHost::End() {
  if (end_ != nullptr) end_();
}

std::optional<HostTrap> ExtensionHost::NextTrap() {
  VmrOid enterprise{};
  VmrVarBindList vbs{};
  HostTrap trap;
  // Zero from the agent means no trap is waiting; nothing was filled, so nothing is converted or
  // freed.
  if (!trap_(&enterprise, &trap.generic, &trap.specific, &trap.time_stamp, &vbs))
    return std::nullopt;
  trap.enterprise = OidToVector(enterprise);
  OidFree(&enterprise);
  for (uint32_t i = 0; i < vbs.length; ++i) {
    HostAnswer a;
    a.name = OidToVector(vbs.list[i].name);
    TakeValue(vbs.list[i].value, &a);
    trap.varbinds.push_back(std::move(a));
  }
  VarBindListFree(&vbs);
  return trap;
}

}  // namespace vmr::snmp
