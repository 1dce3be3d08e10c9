// The simulated array controller: the one place that the service's commands and the
// control socket reach. It ties the controller's parts, each with one job: drive
// faults (drive_faults.h), spares (spares.h), arrays and LUNs (arrays.h), I/O pauses
// (io_pauses.h), jobs (jobs.h), cache (cache.h) and the profiler (profiler.h),
// enclosure alarms (enclosure_alarms.h), element commands (elements.h) and the server
// log (server_log.h), over the state they share (controller_state.h).
//
// What a caller may rely on: one Controller is not thread-safe; the service holds
// one lock around every call. Operations return 0 or a service status code
// (api/service_records.h) and change nothing when they fail. Every change of the
// configuration moves the configuration time stamp forward before its events are
// raised, so every event of one operation carries the stamp of the configuration
// it describes, and ends with one "configuration changed" event.
#pragma once

#include <cstdint>
#include <string>

#include "arraysvc/component_tables.h"
#include "arraysvc/controller_state.h"
#include "arraysvc/event_log.h"
#include "arraysvc/model.h"

namespace vmr::arraysvc {

class Controller {
 public:
  // Wall-clock seconds since 1970; the service's time is this plus what Advance added.
  using WallClock = ControllerState::WallClock;

  explicit Controller(Model model, WallClock wall = nullptr);

  uint32_t Now() const { return state_.Now(); }
  const Model& model() const { return state_.model(); }
  uint32_t stamp() const { return state_.model().config_stamp; }
  const EventLog& events() const { return state_.events(); }
  // Moves with every change that is kept at once though it moves no stamp.
  uint32_t state_changes() const { return state_.state_changes(); }
  // True once since the last call when events were raised.
  bool TakeEventsRaised() { return state_.TakeEventsRaised(); }
  // The component tables for the current configuration (rebuilt after a change).
  const ComponentTables& Tables() { return state_.Tables(); }

  // ---- Arrays and spares. ----
  // `request` is the 280-byte create request; the outputs are the new array's index
  // and its initialisation job (0 none).
  uint32_t CreateArray(const uint8_t* request, uint32_t* array_out, uint32_t* job_out);
  // Fills the 144-byte validation result; answers 0 when the request would succeed.
  uint32_t ValidateCreate(const uint8_t* request, uint8_t* result);
  uint32_t DeleteArray(uint32_t array);
  uint32_t ReactivateArray(uint32_t array);
  uint32_t RenameArray(uint32_t array, const std::string& name);
  uint32_t ChangeLun(uint32_t array, uint8_t lun);
  uint32_t CreateSpare(uint32_t device, uint32_t array);  // array 0: a pool spare
  uint32_t DeleteSpare(uint32_t device, uint32_t array, bool pool);
  uint32_t Blink(uint32_t element, bool on);
  uint32_t PauseIo(uint32_t element, uint8_t scope, uint8_t action, uint8_t period_units);
  uint32_t CheckPartition(uint32_t element, uint32_t kind, uint32_t* bits);
  uint32_t Rescan();

  // ---- Drives (command 41 and the control socket). ----
  uint32_t FailDrive(uint32_t device);    // the drive goes down
  uint32_t RemoveDrive(uint32_t device);  // the drive goes missing
  uint32_t InsertDrive(uint32_t device);  // a down or missing drive comes back

  // ---- Jobs. ----
  uint32_t SubmitJob(const uint8_t* request, uint32_t* number_out);
  uint32_t ModifySchedule(uint32_t number, const uint8_t* schedule56, uint32_t* next_run);
  uint32_t ChangePriority(uint32_t number, uint16_t priority);
  uint32_t DeleteJob(uint32_t number);
  uint32_t AbortJob(uint32_t number);
  // Writes the 592-byte job record (record and trailing word).
  uint32_t GetJob(uint32_t number, uint8_t* record);
  // Command 24: `record` (592 bytes) is the cursor in and the answer out.
  uint32_t NextJob(uint8_t* record);
  uint32_t PercentComplete(uint32_t number, uint32_t* percent, uint8_t* status);

  // ---- Cache and statistics. ----
  uint32_t GetCacheInfo(uint16_t kind, uint16_t index, uint8_t* record18, uint32_t* cache_kb);
  uint32_t SetCacheInfo(uint16_t kind, uint16_t index, const uint8_t* record18);
  uint32_t SwitchCache(uint16_t kind, uint16_t index, uint32_t how);
  uint32_t SetCacheBias(uint32_t adapter, uint32_t value);
  uint32_t CacheStatistics(uint16_t kind, uint16_t index, uint8_t* out56);
  uint32_t ProfilerValue(uint32_t index, uint32_t kind, uint32_t selector, uint32_t sub,
                         uint32_t* value);

  // ---- Server log. ----
  uint32_t LogCount() const { return static_cast<uint32_t>(model().server_log.size()); }
  uint32_t LogByIndex(uint32_t index, uint8_t* entry) const;
  uint32_t LogNext(uint32_t* cursor, uint8_t* entry) const;
  void ClearLog() { state_.model().server_log.clear(); }

  // ---- Control socket. ----
  // what: "fan", "power", "temperature" or "door"; n counts from 1. A unit that is not
  // installed is refused, with the reason in *why.
  uint32_t EnclosureAlarm(uint32_t enclosure, const std::string& what, uint32_t n, std::string* why = nullptr);
  uint32_t EnclosureClear(uint32_t enclosure);
  uint32_t RaiseEvent(uint16_t category, uint16_t status, uint8_t severity,
                      uint32_t physical = 0, uint32_t logical = 0);
  // Moves the service's clock and every running job on by `seconds`.
  void Advance(double seconds);
  // Runs the jobs on by `seconds` of work without moving the clock (the real-time
  // tick, already scaled), then starts the jobs that are due and ends expired pauses.
  void Tick(double seconds);
  void RestartLog() { state_.RestartLog(); }

  // The model as it should be saved: waiting jobs keep their schedule, running jobs
  // keep their progress.
  Model Snapshot() const {
    Model m = state_.model();
    m.next_event = state_.events().next_number();
    return m;
  }

 private:
  ControllerState state_;
};

}  // namespace vmr::arraysvc
