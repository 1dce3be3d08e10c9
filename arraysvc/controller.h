// The simulated array controller: the model, the operations that the service's
// commands and the control socket perform on it, the jobs that progress over time,
// and the events that everything raises.
//
// What a caller may rely on: one Controller is not thread-safe; the service holds
// one lock around every call. Operations return 0 or a service status code
// (api/service_records.h) and change nothing when they fail. Every change of the
// configuration moves the configuration time stamp forward before its events are
// raised, so every event of one operation carries the stamp of the configuration
// it describes, and ends with one "configuration changed" event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "api/api_records.h"
#include "arraysvc/component_tables.h"
#include "arraysvc/event_log.h"
#include "arraysvc/model.h"

namespace vmr::arraysvc {

class Controller {
 public:
  // Wall-clock seconds since 1970; the service's time is this plus what Advance added.
  using WallClock = std::function<uint32_t()>;

  explicit Controller(Model model, WallClock wall = nullptr);

  uint32_t Now() const;
  const Model& model() const { return model_; }
  uint32_t stamp() const { return model_.config_stamp; }
  const EventLog& events() const { return events_; }
  // True once since the last call when events were raised.
  bool TakeEventsRaised();
  // The component tables for the current configuration (rebuilt after a change).
  const ComponentTables& Tables();

  // ---- Clients. ----
  void RegisterClient(uint32_t pid) { clients_.insert(pid); }
  void UnregisterClient(uint32_t pid) { clients_.erase(pid); }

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
  uint32_t LogCount() const { return static_cast<uint32_t>(model_.server_log.size()); }
  uint32_t LogByIndex(uint32_t index, uint8_t* entry) const;
  uint32_t LogNext(uint32_t* cursor, uint8_t* entry) const;
  void ClearLog();

  // ---- Control socket. ----
  // what: "fan", "power", "temperature" or "door"; n counts from 1.
  uint32_t EnclosureAlarm(uint32_t enclosure, const std::string& what, uint32_t n);
  uint32_t EnclosureClear(uint32_t enclosure);
  uint32_t RaiseEvent(uint16_t category, uint16_t status, uint8_t severity,
                      uint32_t physical = 0, uint32_t logical = 0);
  // Moves the service's clock and every running job on by `seconds`.
  void Advance(double seconds);
  // Runs the jobs on by `seconds` of work without moving the clock (the real-time
  // tick, already scaled), then starts the jobs that are due and ends expired pauses.
  void Tick(double seconds);
  void RestartLog();

  // The model as it should be saved: waiting jobs keep their schedule, running jobs
  // keep their progress.
  Model Snapshot() const {
    Model m = model_;
    m.next_event = events_.next_number();
    return m;
  }

 private:
  // Lookup helpers (nullptr when absent).
  Adapter* FindAdapter(uint32_t index);
  Channel* FindChannel(uint32_t index);
  Device* FindDevice(uint32_t index);
  Enclosure* FindEnclosure(uint32_t index);
  Array* FindArray(uint32_t index);
  Spare* FindSpareByDevice(uint32_t device);
  Job* FindJob(uint32_t number);
  Adapter* AdapterOfDevice(const Device& d);
  Array* ArrayOfDevice(uint32_t device, size_t* position = nullptr);
  bool DeviceFree(const Device& d) const;
  // The array that a cache command names (its kind must be an array's) and the array's
  // adapter, which must cache; 0 or the command's status.
  uint32_t CachingArray(uint16_t kind, uint16_t index, Array** array, Adapter** adapter);

  // Events and configuration changes.
  void Raise(EventSpec spec);
  void BumpStamp();
  void ConfigChanged();  // bumps the stamp and raises the configuration event
  void Touch() { tables_valid_ = false; }
  uint32_t NewIndex() { return model_.next_index++; }

  // Array state changes after a member changed.
  void ReportArrayState(Array& a, uint32_t old_state);
  bool TakeOverWithSpare(Array& a, size_t position);
  uint32_t LoseDrive(uint32_t device, uint32_t new_state);

  // Jobs.
  uint32_t AddJob(Job job, uint32_t* number_out);
  void StartJob(Job& job);
  void FinishJob(size_t pos, uint8_t how);  // how: api::JobState
  void ProgressJobs(double seconds);
  void StartDueJobs();
  uint32_t NextRunOf(const Job& job, uint32_t after) const;
  double DurationOf(uint8_t kind) const;
  std::string TargetName(const Job& job) const;
  void EncodeJob(const Job& job, uint8_t* record) const;
  void DecodeSchedule(const uint8_t* sched, Job* job) const;
  void ExpirePauses(double seconds);

  Model model_;
  WallClock wall_;
  double offset_ = 0;  // seconds that Advance added to the wall clock
  EventLog events_;
  bool events_raised_ = false;
  bool tables_valid_ = false;
  ComponentTables tables_;
  std::set<uint32_t> clients_;
};

}  // namespace vmr::arraysvc
