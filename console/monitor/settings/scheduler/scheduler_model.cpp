/*
 * Reads a job record's schedule into SchedulerChoices, works out which dialog controls are usable,
 * and checks the choices and writes them back. SetTask must come first, because every other method
 * reads record_, and Load and Save do nothing without one. Load fills choices_ from an existing
 * job's flags, period, start time and run dates, or from `now` for a job the service has not
 * numbered. Enabling and Save then read choices_. Save writes only a record whose job number is 0,
 * and only after every text field parses within its range.
 */
#include "console/monitor/settings/scheduler/scheduler_model.h"

#include <charconv>

#include "api/service_records.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

namespace job = api::job;
using platform::LoadU32;
using platform::StoreU32;

// kWeek is 168 hours of 3600 seconds. Hour and week periods therefore share one seconds unit in
// the record.
constexpr uint32_t kHour = 3600;
constexpr uint32_t kWeekHours = 168;
constexpr uint32_t kWeek = 604800;
// Upper bound of the period count. Message also fills it into the range message.
constexpr int kCountMax = 999;
constexpr size_t kTargetMax = 100;
// The autofix parameter's offset in the whole record, counted from the start of the parameter
// area.
constexpr size_t kAutofixByte = job::kParams + api::job_param::kAutofix;

// True only when every bit of `code` is set. With flags 0x30, code 0x10 matches but code 0x18 does
// not, so a multi-bit code is never matched by one shared bit.
bool Matches(uint32_t flags, uint32_t code) { return (flags & code) == code; }

// A whole decimal number within [low, high]; false for empty text, signs, blanks or
// any other character.
bool ParseRange(const std::string& text, int low, int high, int* value) {
  // Nine digits at most keep the value below 1,000,000,000, so it always fits an int. Longer text
  // is refused before parsing.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars must use up the whole text, so "12a" is refused. It accepts a leading minus, so '-'
  // is refused on its own: "-0" would parse to 0.
  if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-') return false;
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

// Kinds that may run only once. Enabling turns the repeating radios off for them.
bool RestrictedToOnce(uint8_t kind) {
  return kind == api::kJobReconstruct || kind == api::kJobExpand;
}
// Kinds that may have a schedule at all. Every other kind keeps only the immediate choice.
bool SchedulableKind(uint8_t kind) {
  return RestrictedToOnce(kind) || kind == api::kJobVerify || kind == api::kJobTestSpares ||
         kind == api::kJobBatteryRecondition;
}

}  // namespace

// 0 means no run. Any other value goes through localtime_r and strftime's %x. If the buffer is too
// small, strftime returns 0 and the text is empty.
std::string RunDateText(uint32_t seconds) {
  if (seconds == 0) return std::string(SettingsString(kSsNotAvailable));
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  size_t n = std::strftime(buffer, sizeof buffer, "%x", &local);
  return std::string(buffer, n);
}

// Does not call Load. An empty target is replaced by the spares text, and any target is cut to 100
// characters.
bool SchedulerModel::SetTask(const std::string& target, JobRecord* record, int autofix_changeable) {
  if (!record) return false;
  record_ = record;
  target_text_ = target.empty() ? std::string(SettingsString(kSsSpares)) : target;
  if (target_text_.size() > kTargetMax) target_text_.resize(kTargetMax);
  autofix_changeable_ = autofix_changeable;
  return true;
}

// 0 when no record is set.
uint8_t SchedulerModel::Kind() const { return record_ ? (*record_)[job::kKind] : 0; }

// The service gives a job a nonzero number once it is submitted, so a zero number marks a job
// still being edited.
bool SchedulerModel::ExistingJob() const {
  return record_ && LoadU32(record_->data() + job::kNumber) != 0;
}

void SchedulerModel::Load(const std::tm& now) {
  if (!record_) return;
  const uint8_t* r = record_->data();
  SchedulerChoices c;
  if (ExistingJob()) {
    const uint32_t flags = LoadU32(r + job::kFlags);
    // Either periodic flag makes the job periodic. Only the alternate one without the main one
    // changes where the time is read from below.
    const bool periodic = Matches(flags, api::kSchedPeriodic) || Matches(flags, api::kSchedPeriodicAlt);
    c.immediate = false;
    // Once is tested first, then periodic, daily and weekly. Flags matching none of them show as
    // immediate.
    if (Matches(flags, api::kSchedOnce)) {
      c.repetition = Repetition::kOnce;
    } else if (periodic) {
      c.repetition = Repetition::kPeriodically;
    } else if (Matches(flags, api::kSchedDaily)) {
      c.repetition = Repetition::kDaily;
    } else if (Matches(flags, api::kSchedWeekly)) {
      c.repetition = Repetition::kWeekly;
    } else {
      c.immediate = true;
    }
    if (periodic) {
      // The period is stored in seconds and cut to whole hours. 1,209,600 s is 336 h, shown as 2
      // weeks. 36 h is shown as 36 hours. 0 stays 0 hours rather than 0 weeks.
      const uint32_t hours = LoadU32(r + job::kPeriod) / kHour;
      if (hours != 0 && hours % kWeekHours == 0) {
        c.unit = PeriodUnit::kWeeks;
        c.count = std::to_string(hours / kWeekHours);
      } else {
        c.unit = PeriodUnit::kHours;
        c.count = std::to_string(hours);
      }
    }
    const uint8_t priority = r[job::kPriority];
    c.priority = priority == api::kPriorityHigh  ? PriorityChoice::kHigh
                 : priority == api::kPriorityLow ? PriorityChoice::kLow
                                                 : PriorityChoice::kMedium;
    uint32_t hours = 0, minutes = 0, day = 0;
    // A run-now job shows the dialog's opening time. An alternate-periodic job has its own hour,
    // minute and day fields. Otherwise the start is seconds after midnight: 25500 gives 7 h and 5
    // min.
    if (Matches(flags, api::kSchedRunNow)) {
      hours = static_cast<uint32_t>(now.tm_hour);
      minutes = static_cast<uint32_t>(now.tm_min);
      day = static_cast<uint32_t>(now.tm_wday);
    } else if (Matches(flags, api::kSchedPeriodicAlt) && !Matches(flags, api::kSchedPeriodic)) {
      hours = LoadU32(r + job::kAltHours);
      minutes = LoadU32(r + job::kAltMinutes);
      day = LoadU32(r + job::kAltDay);
    } else {
      const uint32_t start = LoadU32(r + job::kStartTime);
      hours = start / kHour;
      minutes = start % kHour / 60;
      day = r[job::kDay];
    }
    // A record from the service is trusted only as far as the controls can show it.
    c.hours = std::to_string(hours % 24);
    // Minutes always show two digits: 5 becomes "05". A day above 6 shows as 0, Sunday.
    c.minutes = (minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60);
    c.day = static_cast<int>(day <= 6 ? day : 0);
    // Autofix is on only when the byte is exactly 1.
    c.autofix = r[kAutofixByte] == 1;
    next_run_ = RunDateText(LoadU32(r + job::kNextRun));
    last_run_ = RunDateText(LoadU32(r + job::kLastRun));
  } else {
    // A new job starts immediate, with a count of 2 ready in case the administrator picks
    // periodic, medium priority, autofix on, and the opening time.
    c.immediate = true;
    c.repetition = Repetition::kOnce;
    c.count = "2";
    c.priority = PriorityChoice::kMedium;
    c.hours = std::to_string(now.tm_hour);
    c.minutes = (now.tm_min < 10 ? "0" : "") + std::to_string(now.tm_min);
    c.day = now.tm_wday;
    c.autofix = true;
  }
  // choices_ is replaced whole, so nothing from an earlier Load survives.
  choices_ = c;
}

SchedulerEnabling SchedulerModel::Enabling() const {
  SchedulerEnabling e;
  const uint8_t kind = Kind();
  const bool existing = ExistingJob();
  e.autofix_shown = kind == api::kJobVerify;
  e.run_dates_shown = existing;
  // An existing job gets every control off and OK hidden. Run dates stay shown through the
  // struct's default.
  if (existing) {
    e = SchedulerEnabling{};
    e.autofix_shown = kind == api::kJobVerify;
    e.immediate = e.scheduled = e.once = e.periodically = e.daily = e.weekly = false;
    e.count = e.unit = e.day = e.time = e.priority = e.autofix = false;
    e.ok_shown = false;
    return e;
  }
  e.run_dates_shown = false;
  // For a new job, autofix follows the flag given to SetTask.
  e.autofix = autofix_changeable_ != 0;
  if (choices_.immediate) {
    e.once = e.periodically = e.daily = e.weekly = false;
    e.count = e.unit = e.day = e.time = false;
  } else {
    const bool schedulable = SchedulableKind(kind);
    e.once = schedulable;
    e.periodically = e.daily = e.weekly = schedulable && !RestrictedToOnce(kind);
    e.time = schedulable;
    // Once and weekly need a day. Periodic needs count, unit and day. Daily needs only the time.
    switch (choices_.repetition) {
      case Repetition::kOnce:
      case Repetition::kWeekly: e.count = e.unit = false; e.day = true; break;
      case Repetition::kPeriodically: e.count = e.unit = e.day = true; break;
      case Repetition::kDaily: e.count = e.unit = e.day = false; break;
    }
  }
  // What the job kind never allows stays off whatever the radios say.
  if (RestrictedToOnce(kind)) e.periodically = e.daily = e.weekly = false;
  // These per-kind rules are applied after the radio-driven ones, so they always win.
  if (kind == api::kJobTestSpares) e.priority = e.unit = false;
  if (kind == api::kJobBatteryRecondition) e.priority = e.unit = e.autofix = false;
  // A kind that cannot be scheduled keeps only the immediate and scheduled radios, priority and
  // autofix.
  if (!SchedulableKind(kind)) {
    e.once = e.periodically = e.daily = e.weekly = false;
    e.count = e.unit = e.day = e.time = false;
  }
  return e;
}

std::string SchedulerModel::Caption() const {
  return std::string(DialogText(kDlgScheduler, 0)) + " - " + target_text_;
}

// Empty for any kind not listed.
std::string SchedulerModel::ActivityText() const {
  switch (Kind()) {
    case api::kJobReconstruct: return std::string(SettingsString(583));
    case api::kJobInitialize: return std::string(SettingsString(585));
    case api::kJobVerify: return std::string(SettingsString(588));
    case api::kJobTestSpares: return std::string(SettingsString(589));
    case api::kJobExpand: return std::string(SettingsString(kSsExpandMigrate));
    case api::kJobBatteryRecondition: return std::string(SettingsString(kSsBatteryRecondition));
    default: return {};
  }
}

// `field` defaults to a local dummy, so callers may pass null. A null record or an existing job
// answers 0 and writes nothing.
uint32_t SchedulerModel::Save(SchedulerField* field) {
  SchedulerField dummy;
  if (!field) field = &dummy;
  *field = SchedulerField::kNone;
  if (!record_ || ExistingJob()) return 0;
  int count = 0, hours = 0, minutes = 0;
  // The count is checked even for immediate or non-periodic choices. The default "0" passes.
  if (!ParseRange(choices_.count, 0, kCountMax, &count)) {
    *field = SchedulerField::kCount;
    return kSsIntegerRange;
  }
  // Only a periodic schedule needs a count of at least 1.
  if (!choices_.immediate && choices_.repetition == Repetition::kPeriodically && count < 1) {
    *field = SchedulerField::kPeriodCount;
    return kSsIntegerRange;
  }
  if (!ParseRange(choices_.hours, 0, 23, &hours)) {
    *field = SchedulerField::kHours;
    return kSsIntegerRange;
  }
  if (!ParseRange(choices_.minutes, 0, 59, &minutes)) {
    *field = SchedulerField::kMinutes;
    return kSsMinutesRange;
  }
  // Writing starts only after every check, so a refusal leaves the record as it was.
  uint8_t* r = record_->data();
  static constexpr uint8_t kPriorities[] = {api::kPriorityLow, api::kPriorityMedium,
                                            api::kPriorityHigh};
  // PriorityChoice's order (low, medium, high) indexes this table.
  r[job::kPriority] = kPriorities[static_cast<int>(choices_.priority)];
  if (choices_.immediate) {
    // Immediate writes only the flags. Start time, day and period keep their earlier bytes.
    StoreU32(r + job::kFlags, api::kSchedImmediate);
  } else {
    // Seconds after midnight: 7:05 gives 5×60 + 7×3600 = 25500.
    StoreU32(r + job::kStartTime, static_cast<uint32_t>(minutes * 60 + hours * 3600));
    r[job::kDay] = static_cast<uint8_t>(choices_.day);
    switch (choices_.repetition) {
      case Repetition::kOnce: StoreU32(r + job::kFlags, api::kSchedOnce); break;
      case Repetition::kPeriodically:
        // Only periodic writes the period. 2 weeks gives 1,209,600 and 36 hours gives 129,600.
        StoreU32(r + job::kPeriod, static_cast<uint32_t>(count) *
                                       (choices_.unit == PeriodUnit::kWeeks ? kWeek : kHour));
        StoreU32(r + job::kFlags, api::kSchedPeriodic);
        break;
      case Repetition::kDaily: StoreU32(r + job::kFlags, api::kSchedDaily); break;
      case Repetition::kWeekly: StoreU32(r + job::kFlags, api::kSchedWeekly); break;
    }
  }
  // Written for verifications only. In other kinds this byte belongs to another parameter.
  if (Kind() == api::kJobVerify) r[kAutofixByte] = choices_.autofix ? 1 : 0;
  return 0;
}

// The integer-range message is filled with its bounds: 0..23 for hours, 1..999 for a periodic
// count, 0..999 for any other count. Other ids are returned unfilled.
std::string SchedulerModel::Message(uint32_t id, SchedulerField field) {
  if (id == kSsIntegerRange) {
    if (field == SchedulerField::kHours) return FormatString(id, 0, 23);
    return FormatString(id, field == SchedulerField::kPeriodCount ? 1 : 0, kCountMax);
  }
  return std::string(SettingsString(id));
}

}  // namespace vmr::console
