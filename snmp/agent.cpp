#include "snmp/agent.h"

#include <cstdio>
#include <filesystem>

#include "platform/bytes.h"
#include "platform/event_log.h"
#include "platform/root_file.h"
#include "snmp/live_refresh.h"
#include "snmp/message_file.h"
#include "snmp/mib_builder.h"
#include "snmp/varbind_util.h"

namespace vmr::snmp {

namespace {

constexpr uint16_t kCategoryConfigurationChanged = 5;
// The agent's name in the system's log.
constexpr const char* kEventSource = "vmrmib";

// Set on a thread while it answers from what the agent holds: where it would have
// to wait, the flag it points to is set instead.
thread_local bool* t_would_wait = nullptr;

// Live values come from the service: a query from what is held leaves them to a
// query that may wait.
class HeldValuesOnly : public RowRefresher {
 public:
  void Refresh(int, MibRow&, uint32_t) override { *t_would_wait = true; }
};

}  // namespace

Agent::Agent(ServiceLink& service) : service_(service), store_(log_) {}

Agent::~Agent() { Shutdown(); }

void Agent::Shutdown() {
  const bool was_connected = connected_;
  // Events that came and were not made traps yet are not dropped without a word.
  if (const size_t left = was_connected ? events_.Size() : 0; left > 0) {
    const std::string text = std::to_string(left) +
                             " events were waiting at the agent's end: their traps were not sent";
    log_.acyc_writelog("vmrmib: " + text + "\n");
    platform::ReportEventAnywhere(kEventSource, platform::EventType::kWarning, text);
  }
  if (registered_) {
    service_.UnregisterEventCallback();
    registered_ = false;
  }
  if (connected_) {
    service_.Terminate();
    connected_ = false;
  }
  if (was_connected) log_.acyc_writelog("vmrmib: the agent ended\n");
}

// ---- Start-up ----

bool Agent::acyc_getglobalpath() {
  if (service_.Initialize() != api::kStatusOk) {
    log_.acyc_setverbose(true);
    log_.acyc_writelog("acyc_getglobalpath: unable to perform vxmApiInitialize call\n");
    log_.acyc_setverbose(false);
    return false;
  }
  connected_ = true;
  std::string path;
  if (service_.GetGlobalPath(&path) == api::kStatusOk) global_path_ = path;
  return true;
}

bool Agent::acyc_initialize() {
  start_ = platform::CurrentClock().Now();
  if (service_.Initialize() != api::kStatusOk) {
    log_.acyc_writelog("acyc_initialize: unable to perform vxmApiInitialize call\n");
    return false;
  }
  connected_ = true;
  std::string path;
  if (service_.GetGlobalPath(&path) == api::kStatusOk) global_path_ = path;
  {
    std::lock_guard<std::mutex> lock(mib_mutex_);
    if (!acyc_buildMIB()) return false;
  }
  if (!registered_) {
    uint32_t status = service_.RegisterEventCallbackAll(
        [this](const api::ApiEvent* event) { return acyc_eventcallback(event); });
    if (status != api::kStatusOk) {
      log_.acyc_writelog("acyc_initialize: unable to register for VX Manager events\n");
      service_.Terminate();
      connected_ = false;
      return false;
    }
    registered_ = true;
  }
  return true;
}

bool Agent::Init(uint32_t uptime_reference, int* trap_event, VmrOid* supported_view) {
  uptime_reference_ = uptime_reference;
  if (events_.OpenTrapDescriptor() < 0) {
    log_.acyc_writelog("vmrmib: failed to create trap handle\n");
    return false;
  }
  if (trap_event != nullptr) *trap_event = events_.trap_descriptor();
  if (supported_view != nullptr && !OidFromVector(supported_view, kViewOid)) return false;

  if (!acyc_getglobalpath()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!global_path_.empty() && fs::exists(fs::path(global_path_) / kVerboseMarkerFile, ec)) {
    log_.acyc_setverbose(true);
    // Another agent of this machine may be writing the log: it is not emptied.
    log_.StartLogFile((fs::path(global_path_) / kLogFileName).string(), "vmrmib.log\n");
  }
  if (!acyc_initialize()) return false;
  log_.acyc_writelog("vmrmib: SnmpExtensionInit completed successfully\n");
  return true;
}

// ---- MIB ----

bool Agent::acyc_buildMIB() {
  built_.store(false);
  store_.acyc_destroyMIB();
  if (!acyc_loadvxmgrtables(service_, log_, &tables_)) return false;
  stamp_seen_ = tables_.stamp;
  if (!RunBuildSteps(store_, tables_, log_)) {
    store_.acyc_destroyMIB();
    return false;
  }
  built_.store(true);
  log_.acyc_writelog("MIB successfully rebuilt\n");
  return true;
}

void Agent::acyc_checkrebuild() {
  if (rebuild_needed_.exchange(false)) acyc_buildMIB();
}

bool Agent::RebuildWhenServiceChanged(bool always, bool new_log) {
  const auto now = platform::CurrentClock().Now();
  if (!always && now - stamp_checked_ < kServiceCheckInterval) return false;
  stamp_checked_ = now;
  uint32_t stamp = 0;
  if (service_.GetTimeStamp(&stamp) != api::kStatusOk) return false;
  if (stamp == stamp_seen_ && !new_log) return false;
  // One build per stamp: a configuration that cannot be built is not tried again at
  // every request, only at the next change (or the next rebuild trigger).
  stamp_seen_ = stamp;
  acyc_buildMIB();
  return true;
}

// Runs one access of the resolver under the MIB mutex, a pending rebuild first;
// `not_built` when the MIB is not there.
template <typename Access>
int Agent::Resolve(int not_built, Access access) {
  if (t_would_wait != nullptr) return ResolveHeld(not_built, access);
  std::lock_guard<std::mutex> lock(mib_mutex_);
  acyc_checkrebuild();
  RebuildWhenServiceChanged(false);
  if (!built_.load()) return not_built;
  LiveRefresh live(service_, store_, tables_, log_, start_);
  MibResolver resolver(store_, &live, log_);
  return access(resolver);
}

template <typename Access>
int Agent::ResolveHeld(int not_built, Access access) {
  std::unique_lock<std::mutex> lock(mib_mutex_, std::try_to_lock);
  if (!lock || rebuild_needed_.load() ||
      platform::CurrentClock().Now() - stamp_checked_ >= kServiceCheckInterval) {
    *t_would_wait = true;
    return not_built;
  }
  if (!built_.load()) return not_built;
  HeldValuesOnly held;
  MibResolver resolver(store_, &held, log_);
  const int result = access(resolver);
  return *t_would_wait ? not_built : result;
}

int Agent::acyc_get(VariableRequest& req) {
  return Resolve(kAccessInternalFailure, [&req](MibResolver& r) { return r.Get(req); });
}

int Agent::acyc_getnext(VariableRequest& req) {
  return Resolve(kAccessInternalFailure, [&req](MibResolver& r) { return r.GetNext(req); });
}

int Agent::acyc_set(VariableRequest& req) {
  return Resolve(kSetInternalFailure, [&req](MibResolver& r) { return r.Set(req); });
}

// ---- Requests ----

void Agent::Query(uint8_t request_type, VmrVarBindList* varbinds, int32_t* error_status,
                  int32_t* error_index) {
  DispatchQuery(*this, request_type, varbinds, error_status, error_index, log_);
}

bool Agent::QueryHeld(uint8_t request_type, VmrVarBindList* varbinds, int32_t* error_status,
                      int32_t* error_index) {
  bool would_wait = false;
  t_would_wait = &would_wait;
  DispatchQuery(*this, request_type, varbinds, error_status, error_index, log_);
  t_would_wait = nullptr;
  return !would_wait;
}

// ---- Events and traps ----

int Agent::acyc_eventcallback(const api::ApiEvent* event) {
  if (event == nullptr) return 0;
  NoteEventsGone(*event);
  if (platform::LoadU16(event->data() + api::kEvCategory) == kCategoryConfigurationChanged)
    acyc_requestrebuild();
  if (!events_.Push(*event))
    ReportUnsentTrap(platform::LoadU32(event->data() + api::kEvNumber),
                     "there was no memory to queue the event");
  return 0;
}

size_t Agent::QueuedEvents() { return events_.Size(); }

void Agent::NoteEventsGone(const api::ApiEvent& event) {
  const uint32_t number = platform::LoadU32(event.data() + api::kEvNumber);
  const uint32_t identity = platform::LoadU32(event.data() + api::kEvLogIdentity);
  const auto last = last_delivered_;
  last_delivered_.emplace(identity, number);
  // A new log (the service started afresh) numbers anew: nothing to compare with.
  if (!last || last->first != identity || number <= last->second + 1) return;
  const uint32_t first_gone = last->second + 1;
  const uint32_t last_gone = number - 1;
  const std::string text =
      std::to_string(last_gone - first_gone + 1) +
      (first_gone == last_gone ? " event (" + std::to_string(first_gone) + ") was"
                               : " events (" + std::to_string(first_gone) + " to " +
                                     std::to_string(last_gone) + ") were") +
      " gone from the service's event log before the agent read them: their traps were not sent";
  log_.acyc_writelog("vmrmib: " + text + "\n");
  platform::ReportEventAnywhere(kEventSource, platform::EventType::kWarning, text);
}

void Agent::acyc_logevent(const api::ApiEvent& event) {
  if (!log_.Verbose()) return;
  auto text = acyc_formattrapmessage(global_path_, event, log_);
  if (!text) return;
  log_.Printf("Event sequence: %ld %s\n",
              static_cast<long>(platform::LoadU32(event.data() + api::kEvNumber)), text->c_str());
}

std::optional<TrapDescription> Agent::acyc_filltrapdata(const api::ApiEvent& event) {
  acyc_logevent(event);
  auto req = TranslateEvent(event, log_);
  if (!req) return std::nullopt;
  return BuildTrap(*req, event);
}

std::optional<TrapDescription> Agent::BuildTrap(const TrapRequest& req,
                                                const api::ApiEvent& event) {
  const uint32_t event_number = platform::LoadU32(event.data() + api::kEvNumber);
  const uint32_t log_identity = platform::LoadU32(event.data() + api::kEvLogIdentity);
  std::unique_lock<std::mutex> lock(mib_mutex_);
  // The one look that keeps the MIB as the service is now: a trap names a component
  // by the configuration it was raised on, which is the service's current one or
  // older, so a MIB built from the current one holds the row when anything does.
  const bool new_log = log_identity_seen_ && *log_identity_seen_ != log_identity;
  log_identity_seen_ = log_identity;
  const bool rebuilt = RebuildWhenServiceChanged(true, new_log);
  switch (RebuildFor(req)) {
    case TrapRebuild::kNow:
      if (!rebuilt) acyc_buildMIB();
      break;
    case TrapRebuild::kLater: acyc_requestrebuild(); break;
    case TrapRebuild::kNone: break;
  }
  TrapKind kind = req.kind;
  // A component the MIB lacks is gone from the service (or was never there); another
  // build could not find it either.
  auto row = FindTrapRow(store_, req, &kind, log_);
  if (!row) {
    lock.unlock();
    ReportUnsentTrap(event_number, std::string("the MIB has no row for its ") +
                                       (req.name ? "volume set \"" + *req.name + "\""
                                                 : "component " + std::to_string(req.component)));
    return std::nullopt;
  }
  auto trap = DescribeTrap(req, kind, *row, log_);
  if (!trap) {
    lock.unlock();
    ReportUnsentTrap(event_number, "a state value it carries lies outside its range");
    return std::nullopt;
  }
  if (acyc_addtraplog(store_, trap->text, SecondsSinceStart()) == 0)
    log_.Printf("%s: could not place trap into trap log\n", BuilderName(kind));
  lock.unlock();
  log_.acyc_writelog(trap->text + "\n");
  return trap;
}

void Agent::ReportUnsentTrap(uint32_t event_number, const std::string& why) {
  const std::string text =
      "the trap of event " + std::to_string(event_number) + " was not sent: " + why;
  log_.acyc_writelog("vmrmib: " + text + "\n");
  platform::ReportEventAnywhere(kEventSource, platform::EventType::kWarning, text);
}

int32_t Agent::SecondsSinceStart() {
  return LiveRefresh(service_, store_, tables_, log_, start_).SecondsSinceStart();
}

bool Agent::Trap(VmrOid* enterprise, int32_t* generic_trap, int32_t* specific_trap,
                 uint32_t* time_stamp, VmrVarBindList* varbinds) {
  return events_.ServeHead(
      [this](const api::ApiEvent& event) { return acyc_filltrapdata(event); },
      [&](const TrapDescription& trap) {
        return HandOverTrap(trap, TickCount() - uptime_reference_, enterprise, generic_trap,
                            specific_trap, time_stamp, varbinds, log_);
      });
}

}  // namespace vmr::snmp
