/*
 * Runs the job queue held in the model. Requests are checked and added as waiting jobs, and
 * StartDue starts those whose next run has come. Progress adds elapsed seconds to running jobs and
 * finishes any whose done time reaches its duration; Finish then applies that kind's result to the
 * array, drive or adapter. Repeating jobs return to waiting with a new next run, others leave the
 * list, and a copy of each ended run joins the finished list, which keeps the last 32. Expansions
 * that take or give back drives bump the configuration stamp.
 */
#include "arraysvc/jobs.h"

#include <algorithm>
#include <vector>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/event_building.h"
#include "arraysvc/job_record.h"
#include "arraysvc/job_request.h"
#include "arraysvc/job_schedule.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::LoadU32;
namespace c = api::comp;

namespace {

// Ended runs are kept for Get and PercentComplete; the oldest drops from the front once there are
// more than 32.
constexpr size_t kFinishedKept = 32;

const char* KindName(uint8_t kind) {
  switch (kind) {
    case api::kJobReconstruct: return "reconstruction";
    case api::kJobInitialize: return "initialization";
    case api::kJobVerify: return "verification";
    case api::kJobTestSpares: return "test of all spares";
    case api::kJobExpand: return "expansion";
    case api::kJobBatteryRecondition: return "battery reconditioning";
    default: return "job";
  }
}

// These are the seconds a kind of job runs when the model's job_seconds has no positive entry for
// it.
double DefaultSeconds(uint8_t kind) {
  switch (kind) {
    case api::kJobReconstruct: return 300;
    case api::kJobInitialize: return 240;
    case api::kJobVerify: return 600;
    case api::kJobTestSpares: return 30;
    case api::kJobExpand: return 900;
    case api::kJobBatteryRecondition: return 1200;
    default: return 60;
  }
}

// The start and end events of a job name the job and what it works on: an adapter's
// battery, or an array (testing spares works on none).
void AimAtJob(EventSpec& e, const Job& j) {
  e.job = j.number;
  if (j.kind == api::kJobBatteryRecondition)
    e.physical = j.target;
  else if (j.kind != api::kJobTestSpares)
    e.logical = j.target;
}

}  // namespace

// done and duration are in seconds: 45 of 300 gives 15, truncated and clamped to 0..100, and a job
// without a duration reads 0.
uint32_t Job::percent() const {
  if (duration <= 0) return 0;
  double p = done * 100.0 / duration;
  if (p >= 100) return 100;
  if (p <= 0) return 0;
  return static_cast<uint32_t>(p);
}

// Fills in what a loaded job may lack: a duration, a run start for a running job, and a next run
// for a waiting one.
void Jobs::Restore() {
  const uint32_t now = s_.Now();
  for (auto& j : s_.model().jobs) {
    if (j.duration <= 0) j.duration = DurationOf(j.kind);
    // Zero means unset here, which is why Start never stores 0 as a run start.
    if (j.state == api::kJobRunning && j.run_start == 0) j.run_start = now;
    if (j.state == api::kJobWaiting && j.next_run == 0) j.next_run = NextRunOf(j, now);
  }
}

double Jobs::DurationOf(uint8_t kind) const {
  const auto& seconds = s_.model().job_seconds;
  auto it = seconds.find(kind);
  if (it != seconds.end() && it->second > 0) return it->second;
  return DefaultSeconds(kind);
}

std::string Jobs::TargetName(const Job& j) const {
  const Model& m = s_.model();
  if (j.kind == api::kJobBatteryRecondition) {
    for (const auto& a : m.adapters)
      if (a.index == j.target) return a.model;
    return "adapter";
  }
  if (j.kind == api::kJobTestSpares) return "spares";
  for (const auto& a : m.arrays)
    if (a.index == j.target) return a.name;
  return "array";
}

void Jobs::Add(Job j, uint32_t* number_out) {
  Model& m = s_.model();
  // Numbers come from next_job and only grow, which is what lets Next enumerate jobs in number
  // order.
  j.number = m.next_job++;
  if (j.duration <= 0) j.duration = DurationOf(j.kind);
  j.state = api::kJobWaiting;
  j.done = 0;
  j.next_run = NextRunOf(j, s_.Now());
  // Each new member gets a fresh index right away, kept in new_drives, so that Finish adds the
  // members under those same indices.
  if (j.kind == api::kJobExpand) {
    // The new drives are the array's from now on: consoles read the configuration again.
    j.new_drives.clear();
    for (size_t i = 0; i < j.new_members.size(); ++i) j.new_drives.push_back(s_.NewIndex());
  }
  m.jobs.push_back(j);
  EventSpec e = Spec(api::kCatJob, api::kEvsJobCreated, api::kSevInformational, msg::kJobCreated,
                     {Str(KindName(j.kind)), Dec(j.number)});
  e.job = j.number;
  if (j.kind != api::kJobBatteryRecondition && j.kind != api::kJobTestSpares) e.logical = j.target;
  s_.Raise(std::move(e));
  if (number_out) *number_out = j.number;
  // Only an expansion reserves drives, so only an expansion changes the stamp here.
  if (!j.new_drives.empty()) {
    s_.BumpStamp();
    s_.ConfigChanged();
  }
  s_.Touch();
  // A run-now job, or one whose time has already come, starts before Add returns.
  StartDue();
}

void Jobs::Start(Job& j) {
  j.state = api::kJobRunning;
  j.run_start = s_.Now();
  // Zero marks a job that is not running, as Restore and EncodeJob read it, so a clock reading 0
  // stores 1 instead.
  if (j.run_start == 0) j.run_start = 1;
  j.done = 0;
  j.reported_tenth = 0;
  MessageRef m = msg::kReconstructStarted;
  switch (j.kind) {
    case api::kJobReconstruct:
      m = msg::kReconstructStarted;
      if (Array* a = s_.FindArray(j.target))
        for (auto& mem : a->members)
          if (mem.drive == j.drive)
            if (Device* d = s_.FindDevice(mem.device)) {
              d->state = c::kDeviceInRecovery;
              // The flag marks the drive being rebuilt; Finish clears it whatever the outcome.
              d->reconstruct_target = true;
            }
      break;
    case api::kJobInitialize:
      m = msg::kInitStarted;
      if (Array* a = s_.FindArray(j.target)) a->initializing = true;
      break;
    case api::kJobVerify: m = msg::kVerifyStarted; break;
    case api::kJobTestSpares: m = msg::kSpareTestStarted; break;
    case api::kJobExpand: m = msg::kExpandStarted; break;
    case api::kJobBatteryRecondition:
      m = msg::kBatteryStarted;
      if (Adapter* ad = s_.FindAdapter(j.target)) ad->battery.state = c::kBatteryCharging;
      break;
  }
  EventSpec e = Spec(api::kCatJobStarted, api::kEvsJobStarted, api::kSevInformational, m,
                     {Str(TargetName(j))});
  AimAtJob(e, j);
  s_.Touch();
  s_.Raise(std::move(e));
}

void Jobs::StartDue() {
  const uint32_t now = s_.Now();
  auto& jobs = s_.model().jobs;
  for (auto& j : jobs) {
    // Only waiting jobs whose next_run is at or before now are considered.
    if (j.state != api::kJobWaiting || j.next_run > now) continue;
    bool busy = false;
    // A running job on the same target number blocks this one, unless that running job is a spare
    // test.
    for (const auto& other : jobs)
      if (&other != &j && other.state == api::kJobRunning && other.target == j.target &&
          other.kind != api::kJobTestSpares)
        busy = true;
    if (j.kind != api::kJobTestSpares && j.kind != api::kJobBatteryRecondition) {
      Array* a = s_.FindArray(j.target);
      // A job tied to an array that no longer exists stays waiting.
      if (!a) continue;
      if (a->paused) busy = true;
    }
    // A blocked job stays waiting and is tried again on the next call to StartDue.
    if (!busy) Start(j);
  }
}

void Jobs::Finish(size_t pos, uint8_t how) {
  Model& model = s_.model();
  // This is a copy, because the entry may be erased below; the live reference at pos is taken only
  // later.
  Job j = model.jobs[pos];
  // An expansion ends with all its new drives or fails: one that cannot hold a whole
  // member, or that is gone or down, leaves the array as it was (its type and members),
  // never a type its members cannot make.
  if (j.kind == api::kJobExpand && how == api::kJobCompleted)
    if (Array* target = s_.FindArray(j.target))
      for (uint32_t index : j.new_members)
        if (Device* d = s_.FindDevice(index); !d || !IsHealthy(d->state) || !HoldsAMember(*d, *target))
          how = api::kJobFailed;
  const bool ok = how == api::kJobCompleted;
  const bool aborted = how == api::kJobAborted;
  bool config_change = false;
  Array* a = s_.FindArray(j.target);
  // The array's state before the change, kept so that ReportArrayState can compare against it
  // afterwards.
  uint32_t old_state = a ? StatusOf(model, *a).state : 0;
  MessageRef m = msg::kReconstructDone;
  switch (j.kind) {
    case api::kJobReconstruct:
      m = ok ? msg::kReconstructDone : aborted ? msg::kReconstructAborted : msg::kReconstructFailed;
      if (a)
        for (auto& mem : a->members)
          if (mem.drive == j.drive)
            if (Device* d = s_.FindDevice(mem.device)) {
              d->reconstruct_target = false;
              // Only a successful rebuild returns the drive from recovery to OK; a failed or
              // aborted one leaves its state as it was.
              if (ok && d->state == c::kDeviceInRecovery) d->state = c::kDeviceOk;
            }
      if (a && ok) a->last_reconstruct = s_.Now();
      break;
    case api::kJobInitialize:
      m = ok ? msg::kInitDone : aborted ? msg::kInitAborted : msg::kInitFailed;
      if (a) a->initializing = false;
      break;
    case api::kJobVerify:
      m = ok ? msg::kVerifyDone : aborted ? msg::kVerifyAborted : msg::kVerifyFailed;
      if (a && ok) {
        a->last_verify = s_.Now();
        a->unsafe_shutdown = false;
      }
      break;
    case api::kJobTestSpares:
      m = ok ? msg::kSpareTestDone : msg::kSpareTestAborted;
      break;
    case api::kJobExpand:
      m = ok ? msg::kExpandDone : aborted ? msg::kExpandAborted : msg::kExpandFailed;
      // A failed or aborted expansion gives its drives back.
      if (!ok && !j.new_members.empty()) {
        s_.BumpStamp();
        config_change = true;
      }
      if (a && ok) {
        s_.BumpStamp();
        config_change = true;
        for (size_t i = 0; i < j.new_members.size(); ++i) {
          const uint32_t index = j.new_members[i];
          const Device* d = s_.FindDevice(index);
          a->members.push_back(Member{index, i < j.new_drives.size() ? j.new_drives[i] : s_.NewIndex()});
          // The member size shrinks to fit the smallest new drive: 1000 blocks and a new drive of
          // 800 leave 800.
          a->member_blocks = std::min(a->member_blocks, d->capacity_blocks);
        }
        // The new type is taken only when it is nonzero and c::RaidLevelBitOf gives it a bit; a
        // zero stripe size keeps the old one.
        if (j.new_type && c::RaidLevelBitOf(j.new_type)) a->raid_type = j.new_type;
        if (j.stripe_kb) a->stripe_kb = j.stripe_kb;
      }
      break;
    case api::kJobBatteryRecondition:
      m = ok ? msg::kBatteryDone : msg::kBatteryAborted;
      if (Adapter* ad = s_.FindAdapter(j.target)) {
        ad->battery.state = c::kBatteryGood;
        if (ok) ad->battery.percent = 100;
      }
      break;
  }
  uint16_t status = ok ? api::kJobEndCompleted : aborted ? api::kJobEndAborted : api::kJobEndFailed;
  uint8_t severity = ok ? api::kSevInformational : aborted ? api::kSevWarning : api::kSevCritical;
  EventSpec e = Spec(api::kCatJobEnded, status, severity, m, {Str(TargetName(j))});
  AimAtJob(e, j);
  Job& live = model.jobs[pos];
  // A completed run reads as full, while other runs keep how far they got.
  live.done = ok ? live.duration : live.done;
  Job ended = live;
  ended.state = how;
  // A repeating job stays in the list as waiting. Its next run is sought from one second after
  // now, so it always lies later than this moment.
  if (Repeats(j.flags)) {
    live.state = api::kJobWaiting;
    live.last_run = live.run_start;
    live.run_start = 0;
    live.done = 0;
    live.reported_tenth = 0;
    live.next_run = NextRunOf(live, s_.Now() + 1);
  } else {
    model.jobs.erase(model.jobs.begin() + static_cast<long>(pos));
  }
  // The ended copy shows no run start and reports this run's start as its last run.
  ended.run_start = 0;
  ended.last_run = j.run_start;
  model.finished.push_back(ended);
  if (model.finished.size() > kFinishedKept) model.finished.erase(model.finished.begin());
  s_.Touch();
  s_.Raise(std::move(e));
  // The array is looked up again by number before its state is reported against old_state.
  if (a) {
    a = s_.FindArray(j.target);
    if (a) s_.ReportArrayState(*a, old_state);
  }
  // Listeners hear of the configuration change after the end event.
  if (config_change) s_.ConfigChanged();
}

void Jobs::Progress(double seconds) {
  auto& jobs = s_.model().jobs;
  for (auto& j : jobs) {
    if (j.state != api::kJobRunning) continue;
    j.done += seconds;
    s_.Touch();
    uint32_t percent = j.percent();
    // One event is raised per tenth passed, so going from 5% to 32% raises 10, 20 and 30 in turn.
    // Reaching 100 raises none, since the end event covers it.
    while (percent < 100 && j.reported_tenth < static_cast<int>(percent / 10)) {
      ++j.reported_tenth;
      EventSpec e = Spec(api::kCatJob, api::kEvsJobProgress, api::kSevInformational,
                         msg::kJobProgress,
                         {Str(KindName(j.kind)), Str(TargetName(j)),
                          Dec(static_cast<uint32_t>(j.reported_tenth * 10))});
      e.job = j.number;
      if (j.kind != api::kJobBatteryRecondition && j.kind != api::kJobTestSpares)
        e.logical = j.target;
      s_.Raise(std::move(e));
    }
  }
  // Then end the runs that are complete; each end may change the list.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < jobs.size(); ++i) {
      const Job& j = jobs[i];
      if (j.state == api::kJobRunning && j.done >= j.duration) {
        Finish(i, api::kJobCompleted);
        again = true;
        break;
      }
    }
  }
}

void Jobs::FailRunningOn(uint32_t array) {
  auto& jobs = s_.model().jobs;
  for (size_t i = 0; i < jobs.size();) {
    if (jobs[i].state == api::kJobRunning && jobs[i].target == array) {
      Finish(i, api::kJobFailed);
      // Finish may erase the entry or turn it back to waiting, so the scan restarts from the
      // front. A repeating job is then no longer running and is not hit again.
      i = 0;
      continue;
    }
    ++i;
  }
}

void Jobs::FailExpansionsOnto(uint32_t device) {
  // The numbers are collected first, because Finish can erase entries and shift the rest.
  std::vector<uint32_t> numbers;
  for (const Job& j : s_.model().jobs)
    if (j.kind == api::kJobExpand &&
        std::find(j.new_members.begin(), j.new_members.end(), device) != j.new_members.end())
      numbers.push_back(j.number);
  auto& jobs = s_.model().jobs;
  for (uint32_t number : numbers) {
    auto position = [&] {
      return std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.number == number; });
    };
    if (position() == jobs.end()) continue;
    // The position is computed again each time, since earlier calls to Finish may have moved the
    // job.
    Finish(static_cast<size_t>(position() - jobs.begin()), api::kJobFailed);
    // A repeating one would wait for its next run onto a drive that is gone: it ends here.
    if (auto again = position(); again != jobs.end()) jobs.erase(again);
  }
}

void Jobs::RemoveAllOn(uint32_t array) {
  auto& jobs = s_.model().jobs;
  for (size_t i = 0; i < jobs.size();) {
    // Battery jobs target adapters and are kept; each removed job raises its own removal event.
    if (jobs[i].target == array && jobs[i].kind != api::kJobBatteryRecondition) {
      EventSpec gone = Spec(api::kCatJob, api::kEvsJobRemoved, api::kSevInformational,
                            msg::kJobDeleted, {Dec(jobs[i].number)});
      gone.job = jobs[i].number;
      jobs.erase(jobs.begin() + static_cast<long>(i));
      s_.Raise(std::move(gone));
      // There is no increment here, because erase has moved the next job to index i.
      continue;
    }
    ++i;
  }
}

uint32_t Jobs::Submit(const uint8_t* request, uint32_t* number_out) {
  Job job;
  if (uint32_t status = CheckJobRequest(s_, request, &job)) return status;
  Add(std::move(job), number_out);
  return api::kStatusOk;
}

uint32_t Jobs::ModifySchedule(uint32_t number, const uint8_t* sched, uint32_t* next_run) {
  Job* j = s_.FindJob(number);
  if (!j) return api::kStatusNoSuchJob;
  // A running job's schedule cannot be changed.
  if (j->state == api::kJobRunning) return api::kStatusBusy;
  Job changed = *j;
  DecodeSchedule(sched, &changed);
  if (!ScheduleValid(changed)) return api::kStatusBadParameter;
  // last_run is cleared, so a periodic job restarts from its time of day rather than from its
  // previous run.
  changed.last_run = 0;
  changed.next_run = NextRunOf(changed, s_.Now());
  *j = changed;
  *next_run = j->next_run;
  EventSpec e = Spec(api::kCatJob, api::kEvsJobScheduleChanged, api::kSevInformational,
                     msg::kJobSchedule, {Dec(number)});
  e.job = number;
  s_.Raise(std::move(e));
  s_.Touch();
  StartDue();
  return api::kStatusOk;
}

uint32_t Jobs::ChangePriority(uint32_t number, uint16_t priority) {
  Job* j = s_.FindJob(number);
  if (!j) return api::kStatusNoSuchJob;
  // Only high, medium and low are accepted here, whereas DecodeSchedule reads any unknown priority
  // as medium.
  if (priority != api::kPriorityHigh && priority != api::kPriorityMedium &&
      priority != api::kPriorityLow)
    return api::kStatusBadParameter;
  j->priority = static_cast<uint8_t>(priority);
  EventSpec e = Spec(api::kCatJob, api::kEvsJobProgress, api::kSevInformational,
                     msg::kJobPriority, {Dec(number)});
  e.job = number;
  s_.Raise(std::move(e));
  return api::kStatusOk;
}

uint32_t Jobs::Delete(uint32_t number) {
  Job* j = s_.FindJob(number);
  if (!j) return api::kStatusNoSuchJob;
  if (j->state == api::kJobRunning) return api::kStatusBusy;
  // This is read before erasing, because j points into the list being erased from.
  const bool gives_back = !j->new_drives.empty();
  std::erase_if(s_.model().jobs, [&](const Job& x) { return x.number == number; });
  EventSpec e = Spec(api::kCatJob, api::kEvsJobRemoved, api::kSevInformational, msg::kJobDeleted,
                     {Dec(number)});
  e.job = number;
  s_.Raise(std::move(e));
  // A deleted expansion gives its drives back.
  if (gives_back) {
    s_.BumpStamp();
    s_.ConfigChanged();
  }
  return api::kStatusOk;
}

uint32_t Jobs::Abort(uint32_t number) {
  const auto& jobs = s_.model().jobs;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].number != number) continue;
    // Only a running job can be aborted; a waiting one gives bad state.
    if (jobs[i].state != api::kJobRunning) return api::kStatusBadState;
    Finish(i, api::kJobAborted);
    return api::kStatusOk;
  }
  return api::kStatusNoSuchJob;
}

uint32_t Jobs::Get(uint32_t number, uint8_t* record) {
  // Live jobs are searched first, then finished runs newest first, so a repeating job's live entry
  // wins over its ended copies.
  if (Job* j = s_.FindJob(number)) {
    EncodeJob(*j, record);
    return api::kStatusOk;
  }
  const auto& finished = s_.model().finished;
  for (auto it = finished.rbegin(); it != finished.rend(); ++it)
    if (it->number == number) {
      EncodeJob(*it, record);
      return api::kStatusOk;
    }
  return api::kStatusNoSuchJob;
}

uint32_t Jobs::Next(uint8_t* record) {
  // A cleared enumeration flag starts from the beginning; a set flag, as EncodeJob writes it,
  // resumes after the record's number.
  uint32_t cursor = record[api::job::kEnumFlag] ? LoadU32(record + api::job::kNumber) : 0;
  const Job* best = nullptr;
  // Picks the smallest job number greater than the cursor, whatever the order of the list.
  for (const auto& j : s_.model().jobs)
    if (j.number > cursor && (!best || j.number < best->number)) best = &j;
  if (!best) return api::kStatusEndOfEnumeration;
  EncodeJob(*best, record);
  return api::kStatusOk;
}

uint32_t Jobs::PercentComplete(uint32_t number, uint32_t* percent, uint8_t* status) {
  if (Job* j = s_.FindJob(number)) {
    *percent = j->state == api::kJobRunning ? j->percent() : 0;
    *status = api::percent_request::kJobStillRunning;
    return api::kStatusOk;
  }
  const auto& finished = s_.model().finished;
  // Finished runs are searched newest first, so the latest run of a job number answers; a
  // completed run reads 100.
  for (auto it = finished.rbegin(); it != finished.rend(); ++it)
    if (it->number == number) {
      *percent = it->state == api::kJobCompleted ? 100 : it->percent();
      *status = api::percent_request::kJobNotRunning;
      return api::kStatusOk;
    }
  return api::kStatusNoSuchJob;
}

}  // namespace vmr::arraysvc
