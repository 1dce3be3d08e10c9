// What every part of the simulated controller shares: the model, the service's clock,
// the event log, the configuration time stamp and the component tables built from
// the model, with the lookups the parts use to find what a command names.
//
// What a caller may rely on: not thread-safe (the service holds one lock around every
// call). Raise() numbers an event with the current stamp, so a change moves the stamp
// forward (BumpStamp) before it raises the events that describe it; every change of
// the model calls Touch() so that Tables() is rebuilt on its next use.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "arraysvc/component_tables.h"
#include "arraysvc/event_log.h"
#include "arraysvc/model.h"

namespace vmr::arraysvc {

class ControllerState {
 public:
  // Wall-clock seconds since 1970; the service's time is this plus what MoveClock added.
  using WallClock = std::function<uint32_t()>;

  // A null `wall` reads the system clock. The event log goes on from the model's
  // numbering with a new identity, and the stamp moves past the saved one.
  ControllerState(Model model, WallClock wall);

  Model& model() { return model_; }
  const Model& model() const { return model_; }
  const EventLog& events() const { return events_; }

  uint32_t Now() const;
  void MoveClock(double seconds) { model_.clock_offset += seconds; }

  // Numbers and records one event in the event log and the server log.
  void Raise(EventSpec spec);
  // True once since the last call when events were raised.
  bool TakeEventsRaised();
  // Starts a new event log (numbering from 1, a new identity word).
  void RestartLog();

  void BumpStamp();
  // Raises the "configuration changed" event that ends every change of the configuration.
  void ConfigChanged();
  void Touch() { tables_valid_ = false; }
  // A change of the model that moves no stamp yet must be on disk before it is
  // answered (what an enclosure alarm or clear did): counted, so that the service
  // writes the whole file at once rather than within its quiet slice.
  void StateChanged() {
    Touch();
    ++state_changes_;
  }
  uint32_t state_changes() const { return state_changes_; }
  uint32_t NewIndex() { return model_.next_index++; }
  // The component tables for the current configuration (rebuilt after a change).
  const ComponentTables& Tables();

  // Raises the array's state event when its state is no longer `old_state`.
  void ReportArrayState(Array& array, uint32_t old_state);

  // Lookups; nullptr when absent.
  Adapter* FindAdapter(uint32_t index);
  Channel* FindChannel(uint32_t index);
  Device* FindDevice(uint32_t index);
  Enclosure* FindEnclosure(uint32_t index);
  Array* FindArray(uint32_t index);  // 0 names no array
  Spare* FindSpareByDevice(uint32_t device);
  Job* FindJob(uint32_t number);
  Adapter* AdapterOfDevice(const Device& d) { return AdapterOf(model_, d); }
  // The array that has `device` as a member, and the member's position in it.
  Array* ArrayOfDevice(uint32_t device, size_t* position = nullptr);
  // True when the device is no array's member, no spare and no expansion's new drive.
  bool DeviceFree(const Device& d) const { return !DeviceInUse(model_, d.index); }
  // True when a job runs on the array.
  bool JobRunsOn(uint32_t array) const;

  // The arguments that name a drive in event messages: its channel's letter and SCSI id.
  std::vector<EventArg> DrivePlace(const Device& d);

 private:
  Model model_;
  WallClock wall_;
  EventLog events_;
  bool events_raised_ = false;
  bool tables_valid_ = false;
  uint32_t state_changes_ = 0;
  ComponentTables tables_;
};

}  // namespace vmr::arraysvc
