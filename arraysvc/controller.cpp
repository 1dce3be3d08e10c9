/*
 * Implements Controller as a thin layer over one ControllerState. Most commands build a
 * short-lived helper (Arrays, Spares, DriveFaults, Jobs, Cache, IoPauses, Elements,
 * EnclosureAlarms) over `state_` and forward to it, so every part works on the same model, clock,
 * event log and stamp. A few commands are handled here: Rescan, forcing a spare through SubmitJob,
 * test events raised from the control socket, and the movement of time. Advance cuts a span into
 * steps, moving the clock and then calling Tick for each step.
 */
#include "arraysvc/controller.h"

#include <algorithm>

#include "api/service_records.h"
#include "arraysvc/arrays.h"
#include "arraysvc/cache.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/drive_faults.h"
#include "arraysvc/elements.h"
#include "arraysvc/enclosure_alarms.h"
#include "arraysvc/event_building.h"
#include "arraysvc/io_pauses.h"
#include "arraysvc/job_schedule.h"
#include "arraysvc/jobs.h"
#include "arraysvc/profiler.h"
#include "arraysvc/server_log.h"
#include "arraysvc/spares.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

namespace {
// Advance never moves more than this at once, so jobs and pauses are updated between steps rather
// than once for the whole span.
constexpr double kAdvanceStep = 5.0;  // seconds per step of Advance
}  // namespace

Controller::Controller(Model model, WallClock wall) : state_(std::move(model), std::move(wall)) {
  // Runs in the body, after ControllerState has taken the model, set the new log identity and
  // moved the stamp, so the restored jobs see the service's state as it will be used.
  Jobs(state_).Restore();
}

// ---- Arrays and spares. ----

uint32_t Controller::CreateArray(const uint8_t* request, uint32_t* array_out, uint32_t* job_out) {
  // The helper is built anew on each call over `state_`; the controller itself keeps nothing but
  // `state_`.
  return Arrays(state_).Create(request, array_out, job_out);
}
uint32_t Controller::ValidateCreate(const uint8_t* request, uint8_t* result) {
  return Arrays(state_).Validate(request, result);
}
uint32_t Controller::DeleteArray(uint32_t array) { return Arrays(state_).Delete(array); }
uint32_t Controller::ReactivateArray(uint32_t array) { return Arrays(state_).Reactivate(array); }
uint32_t Controller::RenameArray(uint32_t array, const std::string& name) {
  return Arrays(state_).Rename(array, name);
}
uint32_t Controller::ChangeLun(uint32_t array, uint8_t lun) {
  return Arrays(state_).ChangeLun(array, lun);
}
uint32_t Controller::CreateSpare(uint32_t device, uint32_t array) {
  return Spares(state_).Create(device, array);
}
uint32_t Controller::DeleteSpare(uint32_t device, uint32_t array, bool pool) {
  return Spares(state_).Delete(device, array, pool);
}
uint32_t Controller::Blink(uint32_t element, bool on) {
  return Elements(state_).Blink(element, on);
}
uint32_t Controller::PauseIo(uint32_t element, uint8_t scope, uint8_t action, uint8_t period) {
  return IoPauses(state_).Pause(element, scope, action, period);
}
uint32_t Controller::CheckPartition(uint32_t element, uint32_t kind, uint32_t* bits) {
  return Elements(state_).CheckPartition(element, kind, bits);
}

uint32_t Controller::Rescan() {
  // The stamp moves first so the event below carries the new configuration stamp; BumpStamp also
  // marks the tables stale, so the next Tables() rebuilds them.
  state_.BumpStamp();
  state_.Raise(Spec(api::kCatConfiguration, api::kEvsConfigChanged, api::kSevInformational,
                    msg::kRescanDone));
  return api::kStatusOk;
}

// ---- Drives. ----

uint32_t Controller::FailDrive(uint32_t device) { return DriveFaults(state_).Fail(device); }
uint32_t Controller::RemoveDrive(uint32_t device) { return DriveFaults(state_).Remove(device); }
uint32_t Controller::InsertDrive(uint32_t device) { return DriveFaults(state_).Insert(device); }

// ---- Jobs. ----

uint32_t Controller::SubmitJob(const uint8_t* request, uint32_t* number_out) {
  namespace q = api::job_request;
  namespace p = api::job_param;
  // Only the force-spare kind is handled here; every other kind goes to the job scheduler.
  if (request[q::kKind] != api::kJobForceSpare) return Jobs(state_).Submit(request, number_out);
  // Forcing a spare runs no job: the member's drive goes down and a spare takes over.
  Job asked;
  DecodeSchedule(request + q::kSchedule, &asked);
  // The schedule is decoded and checked even though no job is made, so a bad schedule is refused
  // here just as it would be for any other job kind.
  if (!ScheduleValid(asked)) return api::kStatusBadParameter;
  *number_out = 0;
  const uint8_t* par = request + q::kParams;
  // Target and drive are read as 32-bit words from the request's parameter block.
  return DriveFaults(state_).ForceSpare(platform::LoadU32(par + p::kTarget),
                                        platform::LoadU32(par + p::kDrive));
}
uint32_t Controller::ModifySchedule(uint32_t number, const uint8_t* schedule56,
                                    uint32_t* next_run) {
  return Jobs(state_).ModifySchedule(number, schedule56, next_run);
}
uint32_t Controller::ChangePriority(uint32_t number, uint16_t priority) {
  return Jobs(state_).ChangePriority(number, priority);
}
uint32_t Controller::DeleteJob(uint32_t number) { return Jobs(state_).Delete(number); }
uint32_t Controller::AbortJob(uint32_t number) { return Jobs(state_).Abort(number); }
uint32_t Controller::GetJob(uint32_t number, uint8_t* record) {
  return Jobs(state_).Get(number, record);
}
uint32_t Controller::NextJob(uint8_t* record) { return Jobs(state_).Next(record); }
uint32_t Controller::PercentComplete(uint32_t number, uint32_t* percent, uint8_t* status) {
  return Jobs(state_).PercentComplete(number, percent, status);
}

// ---- Cache and statistics. ----

uint32_t Controller::GetCacheInfo(uint16_t kind, uint16_t index, uint8_t* record18,
                                  uint32_t* cache_kb) {
  return Cache(state_).Get(kind, index, record18, cache_kb);
}
uint32_t Controller::SetCacheInfo(uint16_t kind, uint16_t index, const uint8_t* record18) {
  return Cache(state_).Set(kind, index, record18);
}
uint32_t Controller::SwitchCache(uint16_t kind, uint16_t index, uint32_t how) {
  return Cache(state_).Switch(kind, index, how);
}
uint32_t Controller::SetCacheBias(uint32_t adapter, uint32_t value) {
  return Cache(state_).SetBias(adapter, value);
}
uint32_t Controller::CacheStatistics(uint16_t kind, uint16_t index, uint8_t* out56) {
  return Cache(state_).Statistics(kind, index, out56);
}
uint32_t Controller::ProfilerValue(uint32_t index, uint32_t kind, uint32_t selector,
                                   uint32_t sub, uint32_t* value) {
  // Reads the component tables, rebuilt here if a change left them stale, and the service's
  // current time.
  return arraysvc::ProfilerValue(state_.Tables(), state_.Now(), index, kind, selector, sub,
                                 value);
}

// ---- Server log. ----

uint32_t Controller::LogByIndex(uint32_t index, uint8_t* entry) const {
  // The server log lives in the model, so these const reads see exactly what a snapshot would
  // save.
  return arraysvc::LogByIndex(state_.model(), index, entry);
}
uint32_t Controller::LogNext(uint32_t* cursor, uint8_t* entry) const {
  return arraysvc::LogNext(state_.model(), cursor, entry);
}

// ---- Control socket. ----

uint32_t Controller::EnclosureAlarm(uint32_t enclosure, const std::string& what, uint32_t n, std::string* why) {
  // The reason for a refusal, if any, is written to `why` by the alarm part.
  return EnclosureAlarms(state_).Raise(enclosure, what, n, why);
}
uint32_t Controller::EnclosureClear(uint32_t enclosure) {
  return EnclosureAlarms(state_).Clear(enclosure);
}

uint32_t Controller::RaiseEvent(uint16_t category, uint16_t status, uint8_t severity,
                                uint32_t physical, uint32_t logical) {
  // The check relies on the severity codes being numbered from kSevCritical up to
  // kSevInformational; anything outside is refused before any event is raised.
  if (severity < api::kSevCritical || severity > api::kSevInformational)
    return api::kStatusBadParameter;
  // Interface events name the status in "ZBUS.MSG", as the trap translation reads them.
  EventSpec s = category == api::kCatInterface
                    ? Spec(category, status, severity, MessageRef{api::kMsgFileZbus, status},
                           {Chr('A'), Dec(0)})
                    : Spec(category, status, severity, msg::kTestEvent,
                           {Dec(category), Dec(status)});
  // The element indexes are set after Spec builds the event; both default to 0.
  s.physical = physical;
  s.logical = logical;
  // No stamp is moved and no "configuration changed" event follows, since a test event does not
  // change the configuration.
  state_.Raise(std::move(s));
  return api::kStatusOk;
}

void Controller::Tick(double seconds) {
  // Work and pause expiry only run for a positive span; Tick(0) still starts the jobs that are
  // due.
  if (seconds > 0) {
    Jobs(state_).Progress(seconds);
    IoPauses(state_).Expire(seconds);
  }
  // Runs after progress, so a job whose turn comes in this tick starts from the state the progress
  // just left.
  Jobs(state_).StartDue();
}

void Controller::Advance(double seconds) {
  // A zero or negative span does nothing, not even starting due jobs.
  while (seconds > 0) {
    double step = std::min(seconds, kAdvanceStep);
    // The clock moves before Tick, so StartDue compares schedules against the end of each step; 12
    // seconds runs as 5, 5 and 2.
    state_.MoveClock(step);
    Tick(step);
    // The last step takes exactly what is left, so `seconds` reaches 0 and the loop ends.
    seconds -= step;
  }
}

}  // namespace vmr::arraysvc
