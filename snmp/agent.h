// The extension agent: start-up, request dispatch, the MIB with its rebuilds, the
// event queue and the translation of events into traps with the trap log. The
// exported entry points (vmrmib_exports.cpp) drive one Agent per process; tests
// drive their own over a fake service link.
//
// Threads: Query and Trap may run on any threads at once; the event callback runs
// on the client library's event thread. One MIB mutex guards the store for each
// whole request, build and trap; the event-queue mutex is taken first where both
// are needed. Shutdown() stops event delivery; no callback runs after it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/api_records.h"
#include "platform/clock.h"
#include "snmp/diag_log.h"
#include "snmp/extension_agent.h"
#include "snmp/mib_access.h"
#include "snmp/mib_store.h"
#include "snmp/service_link.h"
#include "snmp/table_loader.h"
#include "snmp/ticks.h"
#include "snmp/trap_translation.h"

namespace vmr::snmp {

inline constexpr uint32_t kTrapLogLimit = 125;
inline constexpr size_t kTrapTextMax = 254;
inline constexpr int32_t kGenericEnterpriseSpecific = 6;
inline constexpr uint32_t kTrapVarbindBase = 9000;
// Trap varbind names: …2.12.9000.x.
enum TrapVarbindId : uint32_t {
  kVbSeverity = 9001,
  kVbRow = 9002,
  kVbControllerState = 9003,
  kVbVolumeSetState = 9004,
  kVbUtility = 9005,
  kVbActivityStatus = 9006,
  kVbSpareState = 9007,
  kVbEnclosureComponent = 9008,
  kVbEnclosureNumber = 9009,
  kVbEnclosureState = 9010,
};
Oid TrapVarbindOid(uint32_t id);

// The marker file that switches the diagnostic log on, and the log it then writes,
// both in the service's global path.
inline constexpr const char* kVerboseMarkerFile = "vmrmib.vb";
inline constexpr const char* kLogFileName = "vmrmib.log";

struct TrapVarbind {
  Oid name;
  MibValue value;
};

struct TrapDescription {
  int32_t specific = 0;
  std::vector<TrapVarbind> varbinds;
  std::string text;  // the trap-log text
};

class Agent {
 public:
  explicit Agent(ServiceLink& service);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // The three entry points.
  bool Init(uint32_t uptime_reference, int* trap_event, VmrOid* supported_view);
  void Query(uint8_t request_type, VmrVarBindList* varbinds, int32_t* error_status,
             int32_t* error_index);
  bool Trap(VmrOid* enterprise, int32_t* generic_trap, int32_t* specific_trap,
            uint32_t* time_stamp, VmrVarBindList* varbinds);

  // Stops event delivery and disconnects from the service.
  void Shutdown();

  // Event delivery (the client library's event thread).
  int acyc_eventcallback(const api::ApiEvent* event);

  // The access layer, each under the MIB mutex with a pending rebuild run first.
  int acyc_get(VariableRequest& req);
  int acyc_getnext(VariableRequest& req);
  int acyc_set(VariableRequest& req);

  // Rebuild: request (any thread) and run (MIB mutex held by the caller).
  void acyc_requestrebuild() { rebuild_needed_.store(true); }
  bool acyc_buildMIB();
  bool acyc_MIBbuilt() const { return built_.load(); }

  // Runs `fn(store)` under the MIB mutex (inspection by tests and tools).
  template <typename Fn>
  auto WithMib(Fn fn) {
    std::lock_guard<std::mutex> lock(mib_mutex_);
    return fn(store_);
  }

  DiagLog& log() { return log_; }
  const std::string& GlobalPath() const { return global_path_; }
  size_t QueuedEvents();

 private:
  void acyc_checkrebuild();
  bool acyc_getglobalpath();
  bool acyc_initialize();
  int resolve_varbind(VmrVarBind* vb, uint8_t request_type);
  void acyc_queueevent(const api::ApiEvent& event);
  void acyc_logevent(const api::ApiEvent& event);
  std::optional<TrapDescription> acyc_filltrapdata(const api::ApiEvent& event);
  std::optional<TrapDescription> BuildTrap(const TrapRequest& req);
  std::optional<Oid> RowOid(const TrapRequest& req, TrapKind* kind);
  int acyc_addtraplog(const std::string& text);
  bool HandOver(const TrapDescription& trap, VmrOid* enterprise, int32_t* generic,
                int32_t* specific, uint32_t* time_stamp, VmrVarBindList* varbinds);
  void SignalTrapEvent();

  struct QueuedEvent {
    api::ApiEvent event{};
    // The trap once built; a handover that fails leaves it here, so the retry
    // neither translates the event again nor adds a second trap-log row.
    std::optional<TrapDescription> trap;
  };

  ServiceLink& service_;
  DiagLog log_;
  std::string global_path_;
  uint32_t uptime_reference_ = 0;
  platform::Clock::TimePoint start_{};
  int trap_event_ = -1;
  bool registered_ = false;
  bool connected_ = false;

  std::mutex mib_mutex_;
  MibStore store_;
  LoadedTables tables_;
  std::atomic<bool> built_{false};
  std::atomic<bool> rebuild_needed_{false};

  std::mutex queue_mutex_;
  std::deque<QueuedEvent> queue_;
};

}  // namespace vmr::snmp
