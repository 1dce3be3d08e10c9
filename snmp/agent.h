// The extension agent: start-up, the MIB with its rebuilds, and the place that ties
// requests (snmp/request_dispatch.h), the event queue (snmp/event_queue.h) and the
// building of traps (snmp/trap_builder.h, snmp/trap_log.h, snmp/trap_handover.h) to
// them. The exported entry points (vmrmib_exports.cpp) drive one Agent per process;
// tests drive their own over a fake service link.
//
// Threads: Query and Trap may run on any threads at once; the event callback runs
// on the client library's event thread. One MIB mutex guards the store for each
// whole request, build and trap; the event queue never holds its own mutex while a
// trap is built, so event delivery never waits for the MIB. Shutdown() stops event
// delivery; no callback runs after it returns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/api_records.h"
#include "platform/clock.h"
#include "snmp/diag_log.h"
#include "snmp/event_queue.h"
#include "snmp/extension_agent.h"
#include "snmp/mib_access.h"
#include "snmp/mib_store.h"
#include "snmp/request_dispatch.h"
#include "snmp/service_link.h"
#include "snmp/table_loader.h"
#include "snmp/ticks.h"
#include "snmp/trap_builder.h"
#include "snmp/trap_handover.h"
#include "snmp/trap_log.h"
#include "snmp/trap_translation.h"

namespace vmr::snmp {

// The marker file that switches the diagnostic log on, and the log it then writes,
// both in the service's global path.
inline constexpr const char* kVerboseMarkerFile = "vmrmib.vb";
inline constexpr const char* kLogFileName = "vmrmib.log";

// How often a request looks at the service's configuration stamp: a walk of the MIB
// makes thousands of requests, and a service is not restarted in less.
inline constexpr std::chrono::milliseconds kServiceCheckInterval{100};

class Agent : public AccessLayer {
 public:
  explicit Agent(ServiceLink& service);
  ~Agent() override;
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // The three entry points.
  bool Init(uint32_t uptime_reference, int* trap_event, VmrOid* supported_view);
  void Query(uint8_t request_type, VmrVarBindList* varbinds, int32_t* error_status,
             int32_t* error_index);
  bool Trap(VmrOid* enterprise, int32_t* generic_trap, int32_t* specific_trap,
            uint32_t* time_stamp, VmrVarBindList* varbinds);
  // Query from what the agent holds, without waiting; false when that would wait
  // (see VmrExtensionQueryHeld).
  bool QueryHeld(uint8_t request_type, VmrVarBindList* varbinds, int32_t* error_status,
                 int32_t* error_index);

  // Stops event delivery and disconnects from the service.
  void Shutdown();

  // Event delivery (the client library's event thread).
  int acyc_eventcallback(const api::ApiEvent* event);

  // The access layer, each under the MIB mutex with a pending rebuild run first.
  int acyc_get(VariableRequest& req) override;
  int acyc_getnext(VariableRequest& req) override;
  int acyc_set(VariableRequest& req) override;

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
  // Rebuilds when the service's configuration stamp is no longer the one the MIB was
  // last built from: every change moves it, and so does every start of the service,
  // so a service that was restarted on another configuration is seen before the next
  // trap, and before the next answer once kServiceCheckInterval has passed since the
  // last look (`always`: at once). `new_log`: the service came back with its event log
  // started afresh, which rebuilds whatever its stamp says. A service that does not
  // answer leaves the MIB as it is. True when it rebuilt.
  bool RebuildWhenServiceChanged(bool always, bool new_log = false);
  template <typename Access>
  int Resolve(int not_built, Access access);
  template <typename Access>
  int ResolveHeld(int not_built, Access access);
  bool acyc_getglobalpath();
  bool acyc_initialize();
  void acyc_logevent(const api::ApiEvent& event);
  std::optional<TrapDescription> acyc_filltrapdata(const api::ApiEvent& event);
  std::optional<TrapDescription> BuildTrap(const TrapRequest& req, const api::ApiEvent& event);
  // Says that the event's trap could not be sent, in the diagnostic log and the
  // system's log.
  void ReportUnsentTrap(uint32_t event_number, const std::string& why);
  // Says which events the service's log no longer held when the agent came to read
  // them (a gap in the numbers of one log), in the diagnostic log and the system's.
  void NoteEventsGone(const api::ApiEvent& event);
  int32_t SecondsSinceStart();

  ServiceLink& service_;
  DiagLog log_;
  std::string global_path_;
  uint32_t uptime_reference_ = 0;
  platform::Clock::TimePoint start_{};
  bool registered_ = false;
  bool connected_ = false;

  std::mutex mib_mutex_;
  MibStore store_;
  LoadedTables tables_;
  std::atomic<bool> built_{false};
  std::atomic<bool> rebuild_needed_{false};
  uint32_t stamp_seen_ = 0;  // the service's stamp at the last build or check
  // The event-log identity of the last event that came to a trap (none before).
  std::optional<uint32_t> log_identity_seen_;
  platform::Clock::TimePoint stamp_checked_{};

  EventQueue events_;
  // The log identity and number of the last event delivered (the event thread's).
  std::optional<std::pair<uint32_t, uint32_t>> last_delivered_;
};

}  // namespace vmr::snmp
