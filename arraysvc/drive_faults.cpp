/*
 * Fail and Remove both run Lose, which marks the device, raises its event, drops any spare held on
 * it, fails expansions onto it and the utilities running on its array, and, when the array is left
 * critical, has TakeOverWithSpare put a spare in the member's slot with a rebuild. Insert brings a
 * down or missing drive back, and rebuilds it in place only in a redundant array.
 */
#include "arraysvc/drive_faults.h"

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/event_building.h"
#include "arraysvc/jobs.h"

namespace vmr::arraysvc {

namespace c = api::comp;

namespace {

// A rebuild of the array's member `drive`, at once and first.
Job RebuildJob(uint32_t array, uint32_t drive) {
  Job j;
  j.kind = api::kJobReconstruct;
  j.priority = api::kPriorityHigh;
  j.flags = api::kSchedImmediate;
  j.target = array;
  j.drive = drive;
  return j;
}

}  // namespace

uint32_t DriveFaults::Fail(uint32_t device) { return Lose(device, c::kDeviceDown); }
uint32_t DriveFaults::Remove(uint32_t device) { return Lose(device, c::kDeviceMissing); }

// The member is matched by either its drive index or its device index and goes down through Fail,
// so a member that is already down or missing is refused with kStatusBadState.
uint32_t DriveFaults::ForceSpare(uint32_t array, uint32_t drive) {
  Array* a = s_.FindArray(array);
  if (!a) return api::kStatusNoSuchComponent;
  for (const auto& m : a->members)
    if (m.drive == drive || m.device == drive) return Fail(m.device);
  return api::kStatusNoSuchComponent;
}

bool DriveFaults::TakeOverWithSpare(Array& a, size_t position) {
  Model& model = s_.model();
  Spare* chosen = nullptr;
  // Pass 0 looks only at spares dedicated to this array and pass 1 only at pool spares (array 0).
  // Within a pass, the first spare in model order that is healthy, holds a member and sits on the
  // array's adapter wins.
  for (int pass = 0; pass < 2 && !chosen; ++pass) {
    for (auto& s : model.spares) {
      if (pass == 0 ? s.array != a.index : s.array != 0) continue;
      Device* d = s_.FindDevice(s.device);
      if (!d || !IsHealthy(d->state) || d->capacity_blocks < a.member_blocks) continue;
      Adapter* ad = s_.AdapterOfDevice(*d);
      if (!ad || ad->index != a.adapter) continue;
      chosen = &s;
      break;
    }
  }
  if (!chosen) return false;
  // Copied before the erase, which invalidates `chosen`; its position is the pointer's distance
  // from the vector's start.
  Spare spare = *chosen;
  model.spares.erase(model.spares.begin() + (chosen - model.spares.data()));
  Device* d = s_.FindDevice(spare.device);
  d->state = c::kDeviceInRecovery;
  d->reconstruct_target = true;
  Member& m = a.members[position];
  m.device = spare.device;
  // The member takes a new drive index from NewIndex, and the rebuild job below names that index.
  m.drive = s_.NewIndex();
  EventSpec used = Spec(api::kCatSpare, api::kEvsSpareUsed, api::kSevWarning,
                        spare.array ? msg::kDedicatedSpareUsed : msg::kPoolSpareUsed,
                        {Str(a.name)});
  used.logical = spare.index;
  used.physical = spare.device;
  s_.Raise(std::move(used));
  Jobs(s_).Add(RebuildJob(a.index, m.drive));
  return true;
}

uint32_t DriveFaults::Lose(uint32_t index, uint32_t new_state) {
  Device* d = s_.FindDevice(index);
  if (!d) return api::kStatusNoSuchComponent;
  // Refused: setting the state the drive already has, or failing a drive that is missing; removing
  // a down drive is allowed.
  if (d->state == new_state || (new_state == c::kDeviceDown && d->state == c::kDeviceMissing))
    return api::kStatusBadState;
  Model& model = s_.model();
  s_.BumpStamp();
  size_t position = 0;
  Array* a = s_.ArrayOfDevice(index, &position);
  // Taken before the device's state changes, so ReportArrayState can compare the array's state
  // before and after the loss.
  uint32_t old_state = a ? StatusOf(model, *a).state : 0;
  d->state = new_state;
  d->reconstruct_target = false;
  d->paused = false;
  std::vector<EventArg> where = s_.DrivePlace(*d);
  EventSpec down = new_state == c::kDeviceMissing
                       ? Spec(api::kCatDevice, api::kEvsDeleted, api::kSevWarning,
                              msg::kDriveRemoved, where)
                       : Spec(api::kCatDevice, api::kEvsDeviceDown, api::kSevCritical,
                              msg::kDriveFailed, where);
  down.physical = index;
  s_.Raise(std::move(down));
  // The spare's index goes into the event before the erase, which invalidates `s`.
  if (Spare* s = s_.FindSpareByDevice(index)) {
    EventSpec gone = Spec(api::kCatSpare, api::kEvsDeleted, api::kSevWarning,
                          msg::kSpareNotFunctional, where);
    gone.logical = s->index;
    gone.physical = index;
    model.spares.erase(model.spares.begin() + (s - model.spares.data()));
    s_.Raise(std::move(gone));
  }
  // An expansion onto the drive ends now: kept, it would name a drive no new request
  // may take.
  Jobs(s_).FailExpansionsOnto(index);
  if (a) {
    // A utility that runs on the array cannot go on without the drive.
    Jobs(s_).FailRunningOn(a->index);
    a = s_.ArrayOfDevice(index, &position);
    s_.ReportArrayState(*a, old_state);
    // Only a critical array looks for a spare; when none qualifies, it stays as reported.
    if (StatusOf(model, *a).state == c::kArrayCritical) TakeOverWithSpare(*a, position);
  }
  s_.ConfigChanged();
  return api::kStatusOk;
}

uint32_t DriveFaults::Insert(uint32_t index) {
  Device* d = s_.FindDevice(index);
  if (!d) return api::kStatusNoSuchComponent;
  if (d->state != c::kDeviceDown && d->state != c::kDeviceMissing) return api::kStatusBadState;
  Model& model = s_.model();
  s_.BumpStamp();
  EventSpec found = Spec(api::kCatDevice, api::kEvsDeviceUp, api::kSevInformational,
                         msg::kDriveFound, s_.DrivePlace(*d));
  found.physical = index;
  s_.Raise(std::move(found));
  size_t position = 0;
  Array* a = s_.ArrayOfDevice(index, &position);
  // Unlike a spare takeover, the member keeps its drive index and the rebuild targets that same
  // index.
  if (a && IsRedundant(a->raid_type)) {
    // The drive comes back into its slot and is rebuilt.
    uint32_t old_state = StatusOf(model, *a).state;
    d->state = c::kDeviceInRecovery;
    d->reconstruct_target = true;
    s_.ReportArrayState(*a, old_state);
    Jobs(s_).Add(RebuildJob(a->index, a->members[position].drive));
  } else if (a) {
    uint32_t old_state = StatusOf(model, *a).state;
    d->state = c::kDeviceOk;
    s_.ReportArrayState(*a, old_state);
  } else {
    d->state = c::kDeviceOk;
  }
  s_.ConfigChanged();
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
