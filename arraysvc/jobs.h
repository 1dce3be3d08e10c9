// The controller's jobs (reconstruction, initialisation, verification, test of the
// spares, expansion, battery reconditioning): submitted, scheduled, started when due
// and when nothing else runs on their target, moved on by the clock, and ended, each
// step raising its event. A repeating job waits for its next run after each run; the
// last few ended runs are kept for the percentage and get-job commands.
//
// A view over the shared state; construct one where it is needed. Commands return 0
// or a service status code and change nothing when they fail.
#pragma once

#include <cstdint>

#include "arraysvc/controller_state.h"

namespace vmr::arraysvc {

class Jobs {
 public:
  explicit Jobs(ControllerState& state) : s_(state) {}

  // Gives the jobs of a loaded model what a run needs: a duration, a start time for a
  // running job and the next run of a waiting one.
  void Restore();

  // Command 18 for every kind but forcing a spare. `request` is the job request.
  uint32_t Submit(const uint8_t* request, uint32_t* number_out);
  // Adds a checked job; it starts at once when it is due and its target is free.
  void Add(Job job, uint32_t* number_out = nullptr);
  uint32_t ModifySchedule(uint32_t number, const uint8_t* schedule56, uint32_t* next_run);
  uint32_t ChangePriority(uint32_t number, uint16_t priority);
  uint32_t Delete(uint32_t number);
  uint32_t Abort(uint32_t number);
  // Writes the 592-byte job record of a waiting, running or recently ended job.
  uint32_t Get(uint32_t number, uint8_t* record);
  // Command 24: `record` (592 bytes) is the cursor in and the answer out.
  uint32_t Next(uint8_t* record);
  uint32_t PercentComplete(uint32_t number, uint32_t* percent, uint8_t* status);

  // Ends every job running on the array as failed.
  void FailRunningOn(uint32_t array);
  // Ends every expansion, waiting or running, that would add `device` as failed: the
  // drive went down or missing, and the expansion cannot be done without it.
  void FailExpansionsOnto(uint32_t device);
  // Removes the array's waiting jobs, each with its event (the array is going).
  void RemoveAllOn(uint32_t array);

  // Runs the running jobs on by `seconds` of work, announcing every tenth of progress,
  // and ends the runs that are complete.
  void Progress(double seconds);
  // Starts the waiting jobs that are due and whose target is free.
  void StartDue();

 private:
  void Start(Job& job);
  void Finish(size_t position, uint8_t how);  // how: api::JobState
  double DurationOf(uint8_t kind) const;
  std::string TargetName(const Job& job) const;

  ControllerState& s_;
};

}  // namespace vmr::arraysvc
