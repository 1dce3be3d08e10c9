/*
 * Pauses and resumes I/O on channels, drives and arrays, and ends timed pauses as the clock
 * advances. Pause tries the element number as a channel, then as a drive, then as an array, so the
 * first kind that claims the number decides which scope and rules apply. Each successful change
 * marks the shared state touched and raises an event. Expire counts down every channel, drive and
 * array through RunsOut and raises the matching resumed event for each pause that reached zero.
 */
#include "arraysvc/io_pauses.h"

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/event_building.h"

namespace vmr::arraysvc {

namespace c = api::comp;

namespace {

// The adapter must pause I/O at all, and for as long as asked.
constexpr uint8_t kUnitScope = 255;     // a channel or a drive as one unit
constexpr uint8_t kMembersScope = 0;    // an array through its members

// Returns bad state when the element has no adapter or its adapter allows no pause units, and bad
// parameter when the period exceeds the adapter's maximum. It returns 0 otherwise, so callers can
// test the result directly as a failure.
uint32_t CheckPause(const Adapter* ad, uint8_t period) {
  if (!ad || ad->max_pause_units == 0) return api::kStatusBadState;
  if (period > ad->max_pause_units) return api::kStatusBadParameter;
  return api::kStatusOk;
}

// Counts a timed pause down; true when it has just run out (and is cleared).
template <typename Element>
bool RunsOut(Element& e, double seconds) {
  // A channel paused with period 0 has pause_left 0 and is skipped here, so it stays paused until
  // an explicit resume.
  if (!e.paused || e.pause_left <= 0) return false;
  e.pause_left -= seconds;
  if (e.pause_left > 0) return false;
  e.paused = false;
  e.pause_left = 0;
  return true;
}

}  // namespace

uint32_t IoPauses::Pause(uint32_t element, uint8_t scope, uint8_t action, uint8_t period) {
  // For example, period 3 gives three pause units in seconds; period 0 gives a channel no timer.
  double seconds = period * static_cast<double>(c::adapter::kPauseUnitSeconds);
  if (Channel* ch = s_.FindChannel(element)) {
    if (scope != kUnitScope) return api::kStatusBadParameter;
    Adapter* ad = s_.FindAdapter(ch->adapter);
    if (uint32_t st = CheckPause(ad, period)) return st;
    bool pause = action != 0;
    // Pausing a paused channel, or resuming a running one, is refused, so each event marks a real
    // change.
    if (pause == ch->paused) return api::kStatusBadState;
    ch->paused = pause;
    // A resume clears the remaining time, so Expire cannot raise a second resumed event for it.
    ch->pause_left = pause ? seconds : 0;
    s_.Touch();
    EventSpec e = Spec(api::kCatChannel, pause ? api::kEvsChannelPaused : api::kEvsChannelResumed,
                       api::kSevInformational, pause ? msg::kChannelPaused : msg::kChannelResumed,
                       {Chr(ChannelLetter(ch->number)), Str(ad->model)});
    e.physical = element;
    s_.Raise(std::move(e));
    return api::kStatusOk;
  }
  // Channels may take period 0 to pause until resumed; drives and arrays need at least one unit.
  // That is why this check comes after the channel branch.
  if (period == 0) return api::kStatusBadParameter;
  if (Device* d = s_.FindDevice(element)) {
    if (scope != kUnitScope) return api::kStatusBadParameter;
    if (uint32_t st = CheckPause(s_.AdapterOfDevice(*d), period)) return st;
    if (d->paused) return api::kStatusBadState;
    d->paused = true;
    d->pause_left = seconds;
    s_.Touch();
    EventSpec e = Spec(api::kCatDevice, api::kEvsDeviceChanged, api::kSevInformational,
                       msg::kDrivePaused, s_.DrivePlace(*d));
    e.physical = element;
    s_.Raise(std::move(e));
    return api::kStatusOk;
  }
  if (Array* a = s_.FindArray(element)) {
    if (scope != kMembersScope) return api::kStatusBadParameter;
    if (uint32_t st = CheckPause(s_.FindAdapter(a->adapter), period)) return st;
    if (a->paused) return api::kStatusBadState;
    // A job running on the array makes the pause busy; StartDue, for its part, starts no array job
    // on a paused array.
    if (s_.JobRunsOn(element)) return api::kStatusBusy;
    a->paused = true;
    a->pause_left = seconds;
    s_.Touch();
    s_.Raise(ArrayEvent(api::kEvsArrayChanged, api::kSevInformational, msg::kArrayPaused, *a));
    return api::kStatusOk;
  }
  return api::kStatusNoSuchComponent;
}

void IoPauses::Expire(double seconds) {
  Model& model = s_.model();
  // Channels, then drives, then arrays are each counted down by the same elapsed time, and their
  // events are raised in that order.
  for (auto& ch : model.channels) {
    if (!RunsOut(ch, seconds)) continue;
    s_.Touch();
    // The adapter may no longer exist; the event then carries an empty model name.
    Adapter* ad = s_.FindAdapter(ch.adapter);
    EventSpec e = Spec(api::kCatChannel, api::kEvsChannelResumed, api::kSevInformational,
                       msg::kChannelResumed,
                       {Chr(ChannelLetter(ch.number)), Str(ad ? ad->model : "")});
    e.physical = ch.index;
    s_.Raise(std::move(e));
  }
  for (auto& d : model.devices) {
    if (!RunsOut(d, seconds)) continue;
    s_.Touch();
    EventSpec e = Spec(api::kCatDevice, api::kEvsDeviceChanged, api::kSevInformational,
                       msg::kDriveResumed, s_.DrivePlace(d));
    e.physical = d.index;
    s_.Raise(std::move(e));
  }
  for (auto& a : model.arrays) {
    if (!RunsOut(a, seconds)) continue;
    s_.Touch();
    s_.Raise(ArrayEvent(api::kEvsArrayChanged, api::kSevInformational, msg::kArrayResumed, a));
  }
}

}  // namespace vmr::arraysvc
