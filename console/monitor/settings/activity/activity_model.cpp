/*
 * Turns each job the port reports into a list row with text columns, picture indices and a target,
 * and keeps those rows in step with job events, timer ticks and user commands. Build fills a row
 * from a job record and passes it to SetRunning, which opens a console session for a running row.
 * ReadProgress then polls the percent through that session, and MarkDone holds the row at 100
 * until Tick7500 drops it. Each row holds at most one opened session, which is released on
 * removal, rebuild, configuration change or destruction. While interacting_ is set, removals,
 * changes and finishes are queued and replayed by EndInteraction, and Busy blocks the commands
 * until then.
 */
#include "console/monitor/settings/activity/activity_model.h"

#include <algorithm>
#include <cstring>

#include "api/service_records.h"
#include "console/core/model/element_types.h"
#include "console/core/sessions/command_codes.h"
#include "console/monitor/settings/activity/priority_request.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

namespace job = api::job;
using platform::LoadU32;
using platform::StoreU32;

// Maps a job kind byte to the settings-string id of its caption; the row's position in kTypes is
// the activity type, which also picks the row's two pictures.
struct TypeRow {
  uint8_t kind;
  uint32_t caption;
};
// Type 0 is any kind not listed.
constexpr TypeRow kTypes[kActivityTypes] = {
    {0, 582}, {1, 583}, {2, 584}, {3, 585}, {4, 586},
    {5, 587}, {6, 588}, {7, 589}, {13, kSsExpandMigrate}, {15, kSsBatteryRecondition},
};
// These are positions in kTypes, not job kinds: type 9 holds kind 15, while types 3 and 7 happen
// to equal their kinds.
constexpr int kTypeInitialize = 3;
constexpr int kTypeTestSpares = 7;
constexpr int kTypeBatteryRecondition = 9;
// Hours in a week; a period that is a whole number of weeks is shown in weeks instead of hours.
constexpr uint32_t kWeekHours = 168;
// Byte offset of the spare test's target index inside the record: the parameter block's start plus
// the field's offset within it.
constexpr size_t kSpareTargetOffset = job::kParams + api::job_param::kSpareTarget;

std::string S(uint32_t id) { return std::string(SettingsString(id)); }

// Days 0 to 6 pick the id kSsSunday + day (day 2 gives kSsSunday + 2); any value above 6 reads as
// today.
std::string DayName(uint8_t day) { return day > 6 ? S(kSsToday) : S(kSsSunday + day); }

// Reads the start as a seconds count and prints hours, zero-padded minutes and a trailing space:
// 25500 gives 25500 / 3600 = 7 and 25500 % 3600 / 60 = 5, so "7:05 ". Hours are not wrapped at 24.
std::string StartText(const JobRecord& r) {
  const uint32_t start = LoadU32(r.data() + job::kStartTime);
  const uint32_t minutes = start % 3600 / 60;
  return std::to_string(start / 3600) + ":" + (minutes < 10 ? "0" : "") + std::to_string(minutes) +
         " ";
}

std::string PercentText(uint16_t percent) { return std::to_string(percent) + "%"; }

}  // namespace

// Searches types 1 to 9 only, so kind 0 and any unlisted kind both give type 0.
int ActivityType(uint8_t kind) {
  for (int t = 1; t < kActivityTypes; ++t) {
    if (kTypes[t].kind == kind) return t;
  }
  return 0;
}

std::string ActivityCaption(int type) {
  // An out-of-range type falls back to type 0's caption rather than indexing past kTypes.
  return S(kTypes[type >= 0 && type < kActivityTypes ? type : 0].caption);
}

// Any value other than high or low, including unknown ones, reads as medium.
std::string PriorityText(uint8_t priority) {
  return priority == api::kPriorityHigh  ? S(kSsHigh)
         : priority == api::kPriorityLow ? S(kSsLow)
                                         : S(kSsMedium);
}

// Flags are tested in order. Run-now wins over everything, then a one-shot job (periodic bit
// clear), then daily, then weekly. Only a periodic job with neither bit set falls through to its
// period.
std::string ScheduleText(const JobRecord& r) {
  const uint32_t flags = LoadU32(r.data() + job::kFlags);
  const uint8_t day = r[job::kDay];
  if (flags & api::kSchedRunNow) return S(kSsRunNow);
  if (!(flags & api::kSchedPeriodicBit)) return StartText(r) + DayName(day) + ", " + S(kSsOnce);
  if (flags & api::kSchedDailyBit) return StartText(r) + S(kSsDaily);
  if (flags & api::kSchedWeeklyBit) return StartText(r) + DayName(day) + ", " + S(kSsWeekly);
  // The period is truncated to whole hours: 5400 gives 1 hour, 7200 gives 2.
  const uint32_t hours = LoadU32(r.data() + job::kPeriod) / 3600;
  // Zero hours, or a count that is not a multiple of 168, prints in hours. 7200 gives "every 2
  // hours", and 0 hours also takes the plural format, with 0.
  if (hours == 0 || hours % kWeekHours != 0) {
    return hours == 1 ? S(kSsEveryHour) : FormatString(kSsEveryHours, static_cast<int>(hours));
  }
  // 336 hours gives 2 weeks and the every-weeks text; 168 gives 1 week and the weekly text.
  const uint32_t weeks = hours / kWeekHours;
  const std::string every =
      weeks == 1 ? S(kSsWeekly) : FormatString(kSsEveryWeeks, static_cast<int>(weeks));
  // A day above 6 reads "today" here too.
  return FormatString(kSsWeeksFormat, StartText(r), DayName(day), every);
}

// The port is borrowed. The model never deletes it but calls it on every build, poll and command
// and again in the destructor, so it must outlive the model.
ActivityModel::ActivityModel(ActivityPort* port) : port_(port) {}

ActivityModel::~ActivityModel() {
  for (auto& item : items_) ReleaseSession(item);
}

// Builds a row from a job record. The type picks the caption and the two pictures (type 4 uses
// pictures 8 and 9) and decides which dictionary names the target. SetRunning comes last, filling
// progress and possibly opening a session. `percent` seeds the shown percent so a rebuilt row
// keeps its progress.
ActivityItem ActivityModel::Build(const ActivityJob& j, uint16_t percent) {
  ActivityItem it;
  const JobRecord& r = j.record;
  it.kind = r[job::kKind];
  it.type = ActivityType(it.kind);
  it.caption = ActivityCaption(it.type);
  it.first_image = 2 * it.type;
  it.second_image = 2 * it.type + 1;
  it.current_image = it.first_image;
  it.job_key = j.key;
  it.job_id = LoadU32(r.data() + job::kNumber);
  int32_t dictionary = kTypeNone;
  uint32_t index = 0;
  // Types 1, 3, 5, 6 and 8 name an array by the first parameter word, type 7 reads the spare
  // target field and type 9 an adapter; types 0, 2 and 4 have no target dictionary.
  switch (it.type) {
    case 1: case 3: case 5: case 6: case 8:
      dictionary = kTypeArray;
      index = LoadU32(r.data() + job::kParams);
      break;
    case kTypeTestSpares:
      dictionary = kTypeSpare;
      index = LoadU32(r.data() + kSpareTargetOffset);
      break;
    case kTypeBatteryRecondition:
      // Reconditioning works on an adapter's battery: the job names the adapter.
      dictionary = kTypeAdapter;
      index = LoadU32(r.data() + job::kParams);
      break;
    default: break;
  }
  // The key pairs the job's system with the target index, so OnTargetChanged can match rows
  // against a changed element.
  if (dictionary != kTypeNone) {
    it.target_key = RElementKey(j.key.System(), static_cast<int32_t>(index));
  }
  // Without a dictionary, or when the port's lookup fails, the spare test shows the generic spares
  // text and every other type the unknown-target text.
  if (dictionary == kTypeNone || !port_->TargetName(dictionary, index, &it.target)) {
    it.target = it.type == kTypeTestSpares ? S(kSsSpares) : S(kSsUnknownTarget);
  }
  it.schedule = ScheduleText(r);
  const uint8_t p = r[job::kPriority];
  // The stored priority is narrowed to high, low or medium, so the comparisons in ChangePriority
  // and PriorityQuestion see one of three values. The text takes the raw byte, which PriorityText
  // maps the same way.
  it.priority = p == api::kPriorityHigh || p == api::kPriorityLow ? p
                                                                  : uint8_t{api::kPriorityMedium};
  it.priority_text = PriorityText(p);
  it.percent_shown = percent;
  // A job counts as running only when its state says so and its run-start word is non-zero; a
  // running state with a zero start still shows as not started.
  const bool running = j.state == api::kJobRunning && LoadU32(r.data() + job::kRunStart) != 0;
  SetRunning(it, running);
  return it;
}

// A running row other than the spare test opens a session once and shows its percent. The spare
// test shows the not-started text even while running and keeps its percent. A stopped row resets
// its percent to 0, stops ticking and returns to its first picture.
void ActivityModel::SetRunning(ActivityItem& it, bool running) {
  it.running = running;
  if (running && it.type != kTypeTestSpares) {
    // The flag records whether the open command was accepted. A refused open leaves it false, so a
    // later call tries again and no release is ever sent for it.
    if (!it.session_opened) it.session_opened = port_->Command(CMD_OPEN_SESSION, nullptr, 0);
    it.progress = PercentText(it.percent_shown);
  } else {
    it.progress = S(kSsNotStarted);
    if (!running) it.percent_shown = 0;
  }
  it.ticking = running;
  if (!running) it.current_image = it.first_image;
}

// Clears the flag even when no release was sent, so repeated calls send at most one release.
void ActivityModel::ReleaseSession(ActivityItem& it) {
  if (it.session_opened) port_->Command(CMD_RELEASE_SESSION, nullptr, 0);
  it.session_opened = false;
}

// Looks the job up again by key to get its current number, opens a session if none is held, and
// sends the request buffer, which is read back in place for percent and status.
void ActivityModel::ReadProgress(ActivityItem& it) {
  if (!it.running || it.done) return;
  ActivityJob j;
  if (!port_->FindJob(it.job_key, &j)) return;
  const uint32_t id = LoadU32(j.record.data() + job::kNumber);
  if (!it.session_opened) it.session_opened = port_->Command(CMD_OPEN_SESSION, nullptr, 0);
  uint8_t request[api::percent_request::kWireSize] = {};
  StoreU32(request + api::percent_request::kJobNumber, id);
  if (port_->Command(CMD_PERCENT_COMPLETE, request, sizeof request)) {
    // The reply is clamped to 100. A percent lower than the one shown, a non-zero status, or the
    // spare test leaves the text unchanged, so the shown progress never goes backwards.
    const uint32_t percent = std::min<uint32_t>(LoadU32(request + api::percent_request::kPercent), 100);
    const uint8_t status = request[api::percent_request::kStatus];
    if (status == 0 && percent >= it.percent_shown && it.type != kTypeTestSpares) {
      it.percent_shown = static_cast<uint16_t>(percent);
      it.progress = PercentText(it.percent_shown);
    }
    // 100 percent or any non-zero status finishes the row even when the text was not updated;
    // MarkDone then shows 100.
    if (percent == 100 || status != 0) MarkDone(it);
    return;
  }
  // When the command is refused, a busy status byte keeps the session and the countdown, so the
  // next poll tries again. Any other failure releases the session and stops ticking, which ends
  // polling for this row while it stays marked running.
  if (request[kPercentStatusByte] != kPercentBusy) {
    ReleaseSession(it);
    it.ticking = false;
    it.percent_shown = 0;
  }
}

// Done rows are skipped by ReadProgress. Tick500 still flips their pictures without polling, and
// Flags offers no command for them.
void ActivityModel::MarkDone(ActivityItem& it) {
  it.done = true;
  it.percent_shown = 100;
  it.progress = PercentText(100);
}

// The completion queue and the selection are cleared too, because they refer to the old rows.
// OnJobAdded then recreates each row; it adds nothing while config_changed_ is set.
void ActivityModel::Rebuild() {
  for (auto& item : items_) ReleaseSession(item);
  items_.clear();
  completed_.clear();
  selected_ = -1;
  for (const ActivityJob& j : port_->ServerJobs()) OnJobAdded(j);
}

// Done rows keep their running flag, so they are counted here until they are removed or set
// stopped.
int ActivityModel::Running() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(),
                                        [](const ActivityItem& i) { return i.running; }));
}

std::string ActivityModel::StatusPane() const {
  return S(kSsStatusLabel) + ": " + S(responding_ ? kSsResponding : kSsNotResponding);
}
std::string ActivityModel::TotalPane() const { return FormatString(kSsTotalCount, Total()); }
std::string ActivityModel::RunningPane() const { return FormatString(kSsRunningCount, Running()); }

// A new row's countdown starts at kProgressTicks, so its first poll here comes ten calls after
// creation; OnJobAdded polls once right away to cover that gap.
void ActivityModel::Tick500() {
  for (auto& it : items_) {
    if (!it.ticking) continue;
    it.current_image = it.current_image == it.first_image ? it.second_image : it.first_image;
    if (it.done) continue;
    if (--it.countdown > 0) continue;
    it.countdown = kProgressTicks;
    ReadProgress(it);
  }
}

// Searches for each key afresh, because every Remove shifts the later rows; a key with no row left
// is skipped.
void ActivityModel::Tick7500() {
  for (const RElementKey& key : completed_) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].job_key == key) {
        Remove(static_cast<int>(i));
        break;
      }
    }
  }
  completed_.clear();
}

// Keeps the selection on the same row: with row 5 selected, removing row 2 leaves row 4 selected,
// and removing the selected row clears it. `row` must be a valid index.
void ActivityModel::Remove(int row) {
  ReleaseSession(items_[row]);
  items_.erase(items_.begin() + row);
  if (selected_ == row) selected_ = -1;
  else if (selected_ > row) --selected_;
}

// Compares the column's text bytewise with strcmp, so the order follows character codes, not
// numbers or locale: "10%" sorts before "9%". stable_sort keeps equal rows in their previous
// order.
void ActivityModel::Sort(int column) {
  if (column < 0 || column > 4) return;
  const bool up = ascending_[column];
  auto text = [column](const ActivityItem& i) -> const std::string& {
    switch (column) {
      case 0: return i.caption;
      case 1: return i.schedule;
      case 2: return i.progress;
      case 3: return i.priority_text;
      default: return i.target;
    }
  };
  // The key is taken before sorting because selected_ is an index, and the sort moves rows.
  RElementKey selected = selected_ >= 0 ? items_[selected_].job_key : RElementKey();
  std::stable_sort(items_.begin(), items_.end(), [&](const ActivityItem& a, const ActivityItem& b) {
    int c = std::strcmp(text(a).c_str(), text(b).c_str());
    return up ? c < 0 : c > 0;
  });
  if (selected_ >= 0) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].job_key == selected) selected_ = static_cast<int>(i);
    }
  }
  ascending_[column] = !up;
  sorted_column_ = column;
}

// A missing or out-of-range selection, or a done row, allows nothing. A running row may be aborted
// and, unless it is an initialization or a spare test, given a new priority. A stopped row may be
// removed, and properties are allowed on every row that is not done.
ActivityCommandFlags ActivityModel::Flags() const {
  ActivityCommandFlags f;
  if (selected_ < 0 || selected_ >= Total()) return f;
  const ActivityItem& it = items_[selected_];
  if (it.done) return f;
  f.properties = true;
  if (it.running) {
    f.abort = true;
    f.priority = it.type != kTypeInitialize && it.type != kTypeTestSpares;
  } else {
    f.remove = true;
  }
  return f;
}

// Both questions name the target through the format string and append the caption in parentheses.
std::string ActivityModel::AbortQuestion() const {
  if (selected_ < 0) return {};
  const ActivityItem& it = items_[selected_];
  return FormatString(kSsAbortQuestion, it.target) + " (" + it.caption + ")";
}

std::string ActivityModel::DeleteQuestion() const {
  if (selected_ < 0) return {};
  const ActivityItem& it = items_[selected_];
  return FormatString(kSsDeleteQuestion, it.target) + " (" + it.caption + ")";
}

std::string ActivityModel::PriorityQuestion(uint8_t priority) const {
  // Compares with the narrowed priority, so an unknown stored byte counts as medium.
  if (selected_ < 0 || items_[selected_].priority == priority) return {};
  return FormatString(kSsPriorityQuestion, PriorityText(items_[selected_].priority),
                      PriorityText(priority));
}

// The request is only the job number as four bytes, taken from the store's current record rather
// than from the row's job_id.
bool ActivityModel::Abort() {
  if (selected_ < 0 || Busy()) return false;
  ActivityJob j;
  if (!port_->FindJob(items_[selected_].job_key, &j)) return false;
  uint8_t request[4];
  StoreU32(request, LoadU32(j.record.data() + job::kNumber));
  return port_->Command(CMD_ABORT_JOB, request, sizeof request);
}

bool ActivityModel::Delete() {
  if (selected_ < 0 || Busy()) return false;
  ActivityJob j;
  if (!port_->FindJob(items_[selected_].job_key, &j)) return false;
  uint8_t request[4];
  StoreU32(request, LoadU32(j.record.data() + job::kNumber));
  return port_->Command(CMD_DELETE_JOB, request, sizeof request);
}

// Unlike abort and delete, this request names the job by its key's element index. An unknown
// priority maps to index -1, BuildPriorityRequest then yields nothing, and no command is sent.
bool ActivityModel::ChangePriority(uint8_t priority) {
  if (selected_ < 0 || Busy() || items_[selected_].priority == priority) return false;
  ActivityJob j;
  if (!port_->FindJob(items_[selected_].job_key, &j)) return false;
  std::optional<PriorityRequest> request =
      BuildPriorityRequest(static_cast<uint32_t>(j.key.Element()), PriorityIndex(priority));
  if (!request) return false;
  return port_->Command(CMD_CHANGE_PRIORITY, request->data(), request->size());
}

bool ActivityModel::SelectedRecord(JobRecord* record) const {
  if (selected_ < 0) return false;
  ActivityJob j;
  if (!port_->FindJob(items_[selected_].job_key, &j)) return false;
  *record = j.record;
  return true;
}

// Works as a delete followed by a resubmit. Kinds other than reconstruct, verify and spare test,
// and an unchanged schedule, are refused before anything is sent. A refused delete stops there,
// while a refused resubmit returns false after the delete was already accepted.
bool ActivityModel::Reschedule(const JobRecord& edited) {
  if (selected_ < 0 || Busy()) return false;
  ActivityJob j;
  if (!port_->FindJob(items_[selected_].job_key, &j)) return false;
  const uint8_t* old_schedule = j.record.data() + job::kSchedule;
  const uint8_t* new_schedule = edited.data() + job::kSchedule;
  if (std::memcmp(old_schedule, new_schedule, job::kScheduleSize) == 0) return false;
  const uint8_t kind = j.record[job::kKind];
  uint32_t code;
  switch (kind) {
    case api::kJobReconstruct: code = CMD_RECONSTRUCT; break;
    case api::kJobVerify: code = CMD_VERIFY; break;
    case api::kJobTestSpares: code = CMD_TEST_SPARES; break;
    default: return false;
  }
  uint8_t id[4];
  StoreU32(id, LoadU32(j.record.data() + job::kNumber));
  if (!port_->Command(CMD_DELETE_JOB, id, sizeof id)) return false;
  // The request is zeroed, then given the kind, the edited schedule bytes and the edited
  // parameters; the command code chosen from the kind selects what is created.
  uint8_t request[api::job_request::kWireSize] = {};
  request[api::job_request::kKind] = kind;
  std::memcpy(request + api::job_request::kSchedule, new_schedule, job::kScheduleSize);
  // The record holds 510 parameter bytes; the request has room for one more.
  std::memcpy(request + api::job_request::kParams, edited.data() + job::kParams, job::kParamsSize);
  return port_->Command(code, request, sizeof request);
}

// True while a configuration rebuild or any queued job event waits for EndInteraction; the
// commands refuse to run then, since the rows do not yet reflect those events.
bool ActivityModel::Busy() const {
  return config_changed_ || !removed_.empty() || !changed_.empty() || !mark_done_.empty();
}

// After a configuration change the queued events are dropped, because Rebuild reads every job
// afresh, and the message depends on whether a command was pending. Otherwise the queues are moved
// out and then cleared, since a moved-from vector is only guaranteed valid, not empty. They are
// replayed as changes, then removals, then finishes.
uint32_t ActivityModel::EndInteraction(bool command_was_pending) {
  interacting_ = false;
  if (config_changed_) {
    config_changed_ = false;
    removed_.clear();
    changed_.clear();
    mark_done_.clear();
    Rebuild();
    return command_was_pending ? kSsConfigChangedRetrieving : kSsConfigChangedNotIssued;
  }
  auto changed = std::move(changed_);
  auto removed = std::move(removed_);
  auto done = std::move(mark_done_);
  changed_.clear();
  removed_.clear();
  mark_done_.clear();
  for (const auto& j : changed) OnJobChanged(j);
  for (const auto& j : removed) OnJobRemoved(j);
  for (const auto& j : done) OnJobFinished(j);
  return 0;
}

// States 2, 3 and 4 rebuild the list and mark the server responding; during an interaction the
// rebuild is deferred and responding_ is left as it was. Every other state marks the server not
// responding and keeps the rows.
void ActivityModel::OnServerChanged(int32_t state) {
  if (state == 2 || state == 3 || state == 4) {
    if (interacting_) {
      config_changed_ = true;
    } else {
      Rebuild();
      responding_ = true;
    }
  } else {
    responding_ = false;
  }
}

// Renames every row whose target key matches, looking the name up in the array dictionary; a
// failed lookup keeps the old name.
void ActivityModel::OnTargetChanged(const RElementKey& target) {
  for (auto& it : items_) {
    if (!(it.target_key == target)) continue;
    std::string name;
    if (port_->TargetName(kTypeArray, static_cast<uint32_t>(target.Element()), &name)) {
      it.target = name;
    }
  }
}

// Outside an interaction the rows and the selection are dropped without refilling. completed_ is
// kept, and Tick7500 simply finds no rows for its keys.
void ActivityModel::OnConfigurationChanged() {
  if (interacting_) {
    config_changed_ = true;
  } else {
    for (auto& item : items_) ReleaseSession(item);
    items_.clear();
    selected_ = -1;
  }
}

// A row matches on the job key and on the activity type of the job's current kind, so a job whose
// kind moved to another type is not found.
int ActivityModel::Find(const ActivityJob& j) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const ActivityItem& it = items_[i];
    if (it.job_key == j.key && it.type == ActivityType(j.record[job::kKind])) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Ignored while a configuration rebuild is pending, because that Rebuild will add every job; the
// immediate ReadProgress gives a running row its percent without waiting for the countdown.
void ActivityModel::OnJobAdded(const ActivityJob& j) {
  if (config_changed_) return;
  items_.push_back(Build(j, 0));
  ReadProgress(items_.back());
}

void ActivityModel::OnJobRemoved(const ActivityJob& j) {
  if (interacting_) {
    removed_.push_back(j);
    return;
  }
  if (int row = Find(j); row >= 0) Remove(row);
}

void ActivityModel::OnJobChanged(const ActivityJob& j) {
  if (interacting_) {
    changed_.push_back(j);
    return;
  }
  // The row is rebuilt from the new record, but its shown percent, countdown and done flag carry
  // over, so a change neither restarts polling nor revives a finished row.
  int row = Find(j);
  if (row < 0) return;
  ActivityItem& old = items_[row];
  ActivityItem fresh = Build(j, old.percent_shown);
  fresh.countdown = old.countdown;
  fresh.done = old.done;
  // The new row takes over the old row's session: one opened, one released.
  if (old.session_opened) {
    if (fresh.session_opened) port_->Command(CMD_RELEASE_SESSION, nullptr, 0);
    fresh.session_opened = true;
  }
  items_[row] = std::move(fresh);
}

// Not deferred during an interaction: the running state is applied at once.
void ActivityModel::OnJobRunning(const ActivityJob& j, bool running) {
  if (int row = Find(j); row >= 0) SetRunning(items_[row], running);
}

// Marks the row done and queues its key so the next Tick7500 removes it; until then the row stays
// visible at 100.
void ActivityModel::OnJobFinished(const ActivityJob& j) {
  if (interacting_) {
    mark_done_.push_back(j);
    return;
  }
  if (int row = Find(j); row >= 0) {
    MarkDone(items_[row]);
    completed_.push_back(j.key);
  }
}

}  // namespace vmr::console
