/*
 * Keeps the state every part of the simulated controller shares. On construction the event log
 * continues the saved numbering under an identity one past the saved one, and the configuration
 * stamp moves past both the saved stamp and the current time. Raise stamps each event with the
 * current time and stamp and writes it to both the event log and the server log. The component
 * tables are built lazily and cached until Touch marks them stale. The lookups search the model's
 * lists in order.
 */
#include "arraysvc/controller_state.h"

#include <algorithm>
#include <ctime>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/event_building.h"
#include "arraysvc/server_log.h"

namespace vmr::arraysvc {

namespace c = api::comp;

namespace {
uint32_t SystemWall() { return static_cast<uint32_t>(::time(nullptr)); }
}  // namespace

// `events_` reads `model_`, not the moved-from `model`; this works because `model_` is declared
// before `events_`.
ControllerState::ControllerState(Model model, WallClock wall)
    : model_(std::move(model)),
      wall_(wall ? std::move(wall) : WallClock(SystemWall)),
      events_(model_.log_identity + 1, model_.next_event) {
  model_.log_identity = events_.identity();
  // The stamp strictly increases even when the clock lags the saved stamp: saved 1000 at time 900
  // gives 1001, at time 2000 gives 2000.
  model_.config_stamp = std::max(model_.config_stamp + 1, Now());
}

// The clock offset is converted to whole seconds here and added to the wall clock.
uint32_t ControllerState::Now() const { return wall_() + static_cast<uint32_t>(model_.clock_offset); }

void ControllerState::Raise(EventSpec spec) {
  // Time is read once so the event log and the server log record the same second; the server log
  // entry carries the event's number.
  uint32_t time = Now();
  uint32_t number = events_.Append(spec, time, model_.config_stamp);
  AppendServerLog(model_, number, time, std::move(spec));
  events_raised_ = true;
}

bool ControllerState::TakeEventsRaised() {
  bool r = events_raised_;
  events_raised_ = false;
  return r;
}

void ControllerState::RestartLog() {
  events_.Restart();
  // The model keeps the new identity so that a snapshot saves it.
  model_.log_identity = events_.identity();
}

void ControllerState::BumpStamp() {
  // Same rule as at construction; Touch makes the tables rebuild, since BuildTables takes the
  // stamp.
  model_.config_stamp = std::max(model_.config_stamp + 1, Now());
  Touch();
}

// Does not move the stamp; the caller must have called BumpStamp before raising the change's
// events.
void ControllerState::ConfigChanged() {
  Raise(Spec(api::kCatConfiguration, api::kEvsConfigChanged, api::kSevInformational,
             msg::kConfigChanged, {Str(model_.system.name)}));
  Touch();
}

const ComponentTables& ControllerState::Tables() {
  if (!tables_valid_) {
    tables_ = BuildTables(model_, model_.config_stamp);
    tables_valid_ = true;
  }
  return tables_;
}

// Marks the tables stale even when the state did not change. An offline array that is still
// initialising raises nothing, and every state other than critical or offline is reported as
// online.
void ControllerState::ReportArrayState(Array& a, uint32_t old_state) {
  ArrayStatus now = StatusOf(model_, a);
  Touch();
  if (now.state == old_state) return;
  switch (now.state) {
    case c::kArrayCritical:
      Raise(ArrayEvent(api::kEvsArrayCritical, api::kSevCritical, msg::kArrayCritical, a));
      break;
    case c::kArrayOffline:
      if (a.initializing) return;
      Raise(ArrayEvent(api::kEvsArrayOffline, api::kSevCritical, msg::kArrayOffline, a));
      break;
    default:
      Raise(ArrayEvent(api::kEvsArrayOnline, api::kSevInformational, msg::kArrayOnline, a));
      break;
  }
}

Adapter* ControllerState::FindAdapter(uint32_t index) {
  return FindBy(model_.adapters, &Adapter::index, index);
}
Channel* ControllerState::FindChannel(uint32_t index) {
  return FindBy(model_.channels, &Channel::index, index);
}
Device* ControllerState::FindDevice(uint32_t index) {
  return FindBy(model_.devices, &Device::index, index);
}
Enclosure* ControllerState::FindEnclosure(uint32_t index) {
  return FindBy(model_.enclosures, &Enclosure::index, index);
}
Array* ControllerState::FindArray(uint32_t index) {
  // Index 0 is never looked up, so it never matches an array.
  return index == 0 ? nullptr : FindBy(model_.arrays, &Array::index, index);
}
Spare* ControllerState::FindSpareByDevice(uint32_t device) {
  return FindBy(model_.spares, &Spare::device, device);
}
Job* ControllerState::FindJob(uint32_t number) {
  return FindBy(model_.jobs, &Job::number, number);
}

// Returns the first array in model order holding the device; `position` is left untouched when
// none does.
Array* ControllerState::ArrayOfDevice(uint32_t device, size_t* position) {
  for (auto& a : model_.arrays)
    for (size_t i = 0; i < a.members.size(); ++i)
      if (a.members[i].device == device) {
        if (position) *position = i;
        return &a;
      }
  return nullptr;
}

bool ControllerState::JobRunsOn(uint32_t array) const {
  for (const auto& j : model_.jobs)
    if (j.state == api::kJobRunning && j.target == array) return true;
  return false;
}

std::vector<EventArg> ControllerState::DrivePlace(const Device& d) {
  Channel* ch = FindChannel(d.channel);
  // A drive whose channel is not found is named with the letter for channel number 0.
  return {Chr(ChannelLetter(ch ? ch->number : 0)), Dec(d.scsi_id)};
}

}  // namespace vmr::arraysvc
