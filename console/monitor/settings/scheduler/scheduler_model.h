// The Scheduler dialog's model: it reads and writes the schedule part of a 588-byte
// job record. A job not yet submitted (job id 0) is edited; an existing job is shown
// only (every control disabled, OK hidden) and its record is never written.
//
// What a caller may rely on: Save writes the record only when every field is valid
// and answers 0; otherwise it answers the id of the message that says why (for
// SettingsString / FormatString), names the field in `field`, and leaves the record
// as it was. Cancel is the caller not calling Save. The autofix byte is written for
// verifications only: in every other job kind that byte belongs to another parameter.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "console/core/model/job_element.h"

namespace vmr::console {

enum class Repetition : int { kOnce = 0, kPeriodically = 1, kDaily = 2, kWeekly = 3 };
enum class PeriodUnit : int { kHours = 0, kWeeks = 1 };
enum class PriorityChoice : int { kLow = 0, kMedium = 1, kHigh = 2 };

struct SchedulerChoices {
  bool immediate = false;
  Repetition repetition = Repetition::kOnce;
  PriorityChoice priority = PriorityChoice::kMedium;
  int day = 0;  // 0 Sunday .. 6 Saturday
  std::string count = "0";
  PeriodUnit unit = PeriodUnit::kHours;
  std::string hours = "0";
  std::string minutes = "0";
  bool autofix = true;
};

// Which controls the administrator can use, and which are shown.
struct SchedulerEnabling {
  bool immediate = true, scheduled = true;
  bool once = true, periodically = true, daily = true, weekly = true;
  bool count = true, unit = true, day = true, time = true;
  bool priority = true, autofix = true;
  bool autofix_shown = false;
  bool run_dates_shown = true;
  bool ok_shown = true;
};

// kPeriodCount: the count of a periodic schedule, which must be at least 1 (a period
// of 0 hours is no period; the service refuses it).
enum class SchedulerField { kNone, kCount, kHours, kMinutes, kPeriodCount };

class SchedulerModel {
 public:
  // Keeps the record (not owned), the target name and whether autofix may be changed
  // for a new verification. False for a null record.
  bool SetTask(const std::string& target, JobRecord* record, int autofix_changeable);
  // Fills the choices from the record; `now` is the local time the dialog opens at.
  void Load(const std::tm& now);

  SchedulerChoices& Choices() { return choices_; }
  const SchedulerChoices& Choices() const { return choices_; }
  SchedulerEnabling Enabling() const;
  bool ExistingJob() const;

  std::string Caption() const;         // "Scheduler - " and the target
  const std::string& TargetText() const { return target_text_; }
  std::string ActivityText() const;
  const std::string& NextRunText() const { return next_run_; }
  const std::string& LastRunText() const { return last_run_; }

  // Validates the choices and writes the record (see above).
  uint32_t Save(SchedulerField* field = nullptr);
  // The message of a refused Save, filled.
  static std::string Message(uint32_t id, SchedulerField field);

 private:
  uint8_t Kind() const;

  JobRecord* record_ = nullptr;
  std::string target_text_;
  int autofix_changeable_ = 0;
  SchedulerChoices choices_;
  std::string next_run_, last_run_;
};

// The local date of a run time (seconds since 1970) in the locale's form, or "Not
// Available" for 0.
std::string RunDateText(uint32_t seconds);

}  // namespace vmr::console
