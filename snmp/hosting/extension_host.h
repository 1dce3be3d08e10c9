// An extension agent loaded by name, as the SNMP service loads one: its three
// entry points and the calls the sub-agent makes through them. The library is never
// unloaded; End() ends its agent on the host's own shutdown path, and nothing of it
// runs at the process's exit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/library.h"
#include "snmp/extension_agent.h"
#include "snmp/mib_value.h"

namespace vmr::snmp {

// One answered variable.
struct HostAnswer {
  int32_t status = VMR_SNMP_NO_ERROR;  // the SNMP error status of the varbind
  Oid name;                            // the answer's name (GETNEXT: the next instance)
  uint8_t type = VMR_ASN_NULL;         // VMR_ASN_* of the value
  int32_t integer = 0;
  std::string bytes;
  Oid object;
};

struct HostTrap {
  Oid enterprise;
  int32_t generic = 0;
  int32_t specific = 0;
  uint32_t time_stamp = 0;
  std::vector<HostAnswer> varbinds;  // name, type and value of each
};

// What a view handler asks of the agent: the answer for one varbind, and the view.
class ViewAnswerer {
 public:
  virtual ~ViewAnswerer() = default;
  // One request of one varbind (VMR_PDU_GET, VMR_PDU_GETNEXT or VMR_PDU_SET).
  virtual HostAnswer Query(uint8_t request_type, const Oid& name) = 0;
  virtual const Oid& view() const = 0;
};

class ExtensionHost : public ViewAnswerer {
 public:
  // Loads lib<name>.so (or the file that a path ending in ".so" names) and finds its
  // entry points; nullptr (with *error) otherwise.
  static std::unique_ptr<ExtensionHost> Load(const std::string& name, std::string* error);
  ~ExtensionHost() override;

  // SnmpExtensionInit; false when the agent is not ready.
  bool Init(uint32_t uptime_reference);
  int trap_event() const { return trap_event_; }
  const Oid& view() const override { return view_; }

  HostAnswer Query(uint8_t request_type, const Oid& name) override;
  // The answer from what the agent holds, on this thread without waiting; nullopt
  // when that would wait (or the agent has no such entry point).
  std::optional<HostAnswer> QueryHeld(uint8_t request_type, const Oid& name);
  // The next waiting trap, if any.
  std::optional<HostTrap> NextTrap();
  // Cuts the agent's waits on the array service short, from any thread (see
  // VmrExtensionStop); false when the agent has no such entry point.
  bool Stop();
  // Ends the agent (see VmrExtensionEnd) once no thread calls it any more; nothing
  // when the agent has no such entry point.
  void End();

 private:
  explicit ExtensionHost(std::unique_ptr<platform::Library> library);
  // One varbind through `query`; false (nothing in *answer) when it answered zero.
  template <typename QueryFn>
  bool Call(QueryFn query, uint8_t request_type, const Oid& name, HostAnswer* answer);

  std::unique_ptr<platform::Library> library_;
  SnmpExtensionInitFn init_ = nullptr;
  SnmpExtensionQueryFn query_ = nullptr;
  SnmpExtensionTrapFn trap_ = nullptr;
  VmrExtensionQueryHeldFn query_held_ = nullptr;  // optional
  VmrExtensionStopFn stop_ = nullptr;              // optional
  VmrExtensionEndFn end_ = nullptr;                // optional
  int trap_event_ = -1;
  Oid view_;
};

}  // namespace vmr::snmp
