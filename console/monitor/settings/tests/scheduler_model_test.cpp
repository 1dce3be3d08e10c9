// The Scheduler's model: the job record bytes it writes, what it shows for existing
// jobs, its enabling by job kind, and the fields it refuses.
#include "console/monitor/settings/scheduler/scheduler_model.h"

#include <gtest/gtest.h>

#include "api/service_records.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "platform/bytes.h"

namespace vmr::console {
namespace {

namespace job = api::job;
using platform::LoadU32;
using platform::StoreU32;

// Only hour, minute and weekday are set: 07:05 with tm_wday 1, a Monday.
std::tm Monday705() {
  std::tm t{};
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_wday = 1;
  return t;
}

// A zeroed record with only the kind byte set, so any other byte that changes was written by the
// model.
JobRecord NewJob(uint8_t kind) {
  JobRecord r{};
  r[job::kKind] = kind;
  return r;
}

// The choices made in the dialog, together with the flags word, period and priority byte that
// saving them must produce.
struct ScheduleCase {
  const char* name;
  bool immediate;
  Repetition repetition;
  const char* count;
  PeriodUnit unit;
  PriorityChoice priority;
  uint32_t flags;
  uint32_t period;
  uint8_t priority_byte;
};

TEST(SchedulerModelTest, WritesTheScheduleBytesOfEachChoice) {
  // The period is in seconds: two weeks is 2*604800 = 1209600, and 36 hours is 36*3600 = 129600.
  // Every repetition but periodic writes 0 even with count "2". Priority bytes are high 8, medium
  // 32 and low 64.
  const ScheduleCase cases[] = {
      {"periodic 2 weeks", false, Repetition::kPeriodically, "2", PeriodUnit::kWeeks,
       PriorityChoice::kHigh, 0x100080, 2 * 604800, 8},
      {"periodic 36 hours", false, Repetition::kPeriodically, "36", PeriodUnit::kHours,
       PriorityChoice::kLow, 0x100080, 36 * 3600, 64},
      {"weekly", false, Repetition::kWeekly, "2", PeriodUnit::kHours, PriorityChoice::kMedium,
       0xa0, 0, 32},
      {"daily", false, Repetition::kDaily, "2", PeriodUnit::kHours, PriorityChoice::kMedium, 0x90,
       0, 32},
      {"once", false, Repetition::kOnce, "2", PeriodUnit::kHours, PriorityChoice::kLow, 0x100040,
       0, 64},
      {"immediately", true, Repetition::kOnce, "2", PeriodUnit::kHours, PriorityChoice::kHigh,
       0x840, 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobRecord r = NewJob(api::kJobVerify);
    SchedulerModel m;
    ASSERT_TRUE(m.SetTask("Array0", &r, 1));
    // Load fills the choices from the record and the given time. The assignments after it override
    // those defaults.
    m.Load(Monday705());
    auto& ch = m.Choices();
    ch.immediate = c.immediate;
    ch.repetition = c.repetition;
    ch.count = c.count;
    ch.unit = c.unit;
    ch.priority = c.priority;
    ch.hours = "7";
    ch.minutes = "05";
    ch.day = 1;
    ch.autofix = false;
    JobRecord before = r;
    // Save returns 0 when every field is accepted.
    ASSERT_EQ(m.Save(), 0u);
    EXPECT_EQ(LoadU32(r.data() + job::kFlags), c.flags);
    EXPECT_EQ(LoadU32(r.data() + job::kPeriod), c.period);
    EXPECT_EQ(r[job::kPriority], c.priority_byte);
    if (c.immediate) {
      // Nothing of the start is written for a job that runs now.
      EXPECT_EQ(LoadU32(r.data() + job::kStartTime), 0u);
      EXPECT_EQ(r[job::kDay], 0);
    } else {
      // The start is stored as seconds since midnight, 7*3600+5*60 = 25500, and the day byte takes
      // the chosen weekday.
      EXPECT_EQ(LoadU32(r.data() + job::kStartTime), 7u * 3600 + 5 * 60);
      EXPECT_EQ(r[job::kDay], 1);
    }
    // With autofix off, a verification gets 0 in its autofix parameter byte.
    EXPECT_EQ(r[job::kParams + api::job_param::kAutofix], 0);
    // Nothing outside the schedule part and the autofix byte moves.
    for (size_t i = 0; i < r.size(); ++i) {
      if (i >= job::kSchedule && i < job::kSchedule + job::kScheduleSize) continue;
      if (i == job::kParams + api::job_param::kAutofix) continue;
      EXPECT_EQ(r[i], before[i]) << "byte " << i;
    }
  }
}

// A record with job number 7 loads as an existing job. Its schedule is read back, no control is
// enabled, OK is hidden and run dates are shown.
TEST(SchedulerModelTest, ExistingJobShowsItsScheduleReadOnly) {
  struct Case {
    uint32_t flags;
    uint32_t period;
    Repetition repetition;
    const char* count;
    PeriodUnit unit;
  } cases[] = {
      {0x100080, 2 * 604800, Repetition::kPeriodically, "2", PeriodUnit::kWeeks},
      {0x100080, 36 * 3600, Repetition::kPeriodically, "36", PeriodUnit::kHours},
      {0xa0, 0, Repetition::kWeekly, "0", PeriodUnit::kHours},
      {0x90, 0, Repetition::kDaily, "0", PeriodUnit::kHours},
      {0x100040, 0, Repetition::kOnce, "0", PeriodUnit::kHours},
  };
  for (const auto& c : cases) {
    JobRecord r = NewJob(api::kJobVerify);
    StoreU32(r.data() + job::kNumber, 7);
    StoreU32(r.data() + job::kFlags, c.flags);
    StoreU32(r.data() + job::kPeriod, c.period);
    StoreU32(r.data() + job::kStartTime, 13 * 3600 + 7 * 60);
    r[job::kDay] = 3;
    r[job::kPriority] = 8;
    JobRecord before = r;
    SchedulerModel m;
    ASSERT_TRUE(m.SetTask("Array1", &r, 1));
    m.Load(Monday705());
    EXPECT_FALSE(m.Choices().immediate);
    EXPECT_EQ(m.Choices().repetition, c.repetition);
    EXPECT_EQ(m.Choices().count, c.count);
    EXPECT_EQ(m.Choices().unit, c.unit);
    // A start of 13*3600+7*60 = 47220 seconds shows as hours "13" and minutes "07". Hours are not
    // zero-padded and minutes are.
    EXPECT_EQ(m.Choices().hours, "13");
    EXPECT_EQ(m.Choices().minutes, "07");
    EXPECT_EQ(m.Choices().day, 3);
    // Priority byte 8 reads back as high, matching what saving kHigh writes.
    EXPECT_EQ(m.Choices().priority, PriorityChoice::kHigh);
    EXPECT_EQ(m.NextRunText(), "Not Available");
    SchedulerEnabling e = m.Enabling();
    EXPECT_FALSE(e.ok_shown);
    EXPECT_FALSE(e.immediate || e.scheduled || e.once || e.periodically || e.daily || e.weekly ||
                 e.count || e.unit || e.day || e.time || e.priority || e.autofix);
    EXPECT_TRUE(e.run_dates_shown);
    // Even a caller that saves does not change an existing job's record.
    m.Choices().repetition = Repetition::kDaily;
    EXPECT_EQ(m.Save(), 0u);
    EXPECT_EQ(r, before);
  }
}

// A record without a job number, given with 0, starts as an immediate job. Its time and day come
// from the tm given to Load, with count "2" and medium priority.
TEST(SchedulerModelTest, NewJobStartsImmediateAtTheCurrentTime) {
  JobRecord r = NewJob(api::kJobVerify);
  SchedulerModel m;
  ASSERT_TRUE(m.SetTask("", &r, 0));
  m.Load(Monday705());
  EXPECT_EQ(m.Caption(), "Scheduler - Spares");
  EXPECT_EQ(m.ActivityText(), "Verify");
  EXPECT_TRUE(m.Choices().immediate);
  EXPECT_EQ(m.Choices().count, "2");
  EXPECT_EQ(m.Choices().hours, "7");
  EXPECT_EQ(m.Choices().minutes, "05");
  EXPECT_EQ(m.Choices().day, 1);
  EXPECT_EQ(m.Choices().priority, PriorityChoice::kMedium);
  SchedulerEnabling e = m.Enabling();
  EXPECT_TRUE(e.ok_shown);
  EXPECT_FALSE(e.run_dates_shown);
  EXPECT_TRUE(e.autofix_shown);
  // The autofix control is shown but disabled, while the autofix choice itself starts true.
  EXPECT_FALSE(e.autofix);  // the caller did not allow changing it
  EXPECT_FALSE(e.once || e.time || e.day);
  EXPECT_TRUE(m.Choices().autofix);
}

// Enabling depends on both the job kind and the repetition. Formatting allows only priority, and
// the daily option always follows the periodic one.
TEST(SchedulerModelTest, EnablingFollowsTheJobKindAndRepetition) {
  struct Case {
    uint8_t kind;
    Repetition repetition;
    bool once, periodically, count, unit, day, time, priority;
  } cases[] = {
      {api::kJobReconstruct, Repetition::kOnce, true, false, false, false, true, true, true},
      {api::kJobExpand, Repetition::kOnce, true, false, false, false, true, true, true},
      {api::kJobVerify, Repetition::kPeriodically, true, true, true, true, true, true, true},
      {api::kJobVerify, Repetition::kDaily, true, true, false, false, false, true, true},
      {api::kJobTestSpares, Repetition::kPeriodically, true, true, true, false, true, true, false},
      {api::kJobBatteryRecondition, Repetition::kWeekly, true, true, false, false, true, true,
       false},
      {api::kJobFormat, Repetition::kOnce, false, false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    JobRecord r = NewJob(c.kind);
    SchedulerModel m;
    m.SetTask("t", &r, 1);
    m.Load(Monday705());
    m.Choices().immediate = false;
    m.Choices().repetition = c.repetition;
    SchedulerEnabling e = m.Enabling();
    EXPECT_EQ(e.once, c.once);
    EXPECT_EQ(e.periodically, c.periodically);
    EXPECT_EQ(e.daily, c.periodically);
    EXPECT_EQ(e.count, c.count);
    EXPECT_EQ(e.unit, c.unit);
    EXPECT_EQ(e.day, c.day);
    EXPECT_EQ(e.time, c.time);
    EXPECT_EQ(e.priority, c.priority);
  }
}

// A refused Save returns a nonzero message id and the offending field, and leaves the record
// exactly as NewJob made it.
TEST(SchedulerModelTest, RefusesFieldsOutOfRangeAndKeepsTheRecord) {
  struct Case {
    const char* count;
    const char* hours;
    const char* minutes;
    SchedulerField field;
    const char* message;
  } cases[] = {
      {"2", "7", "60", SchedulerField::kMinutes,
       "Please enter an integer between 0 and 59 for minutes."},
      {"2", "7", "", SchedulerField::kMinutes,
       "Please enter an integer between 0 and 59 for minutes."},
      {"2", "7", "-1", SchedulerField::kMinutes,
       "Please enter an integer between 0 and 59 for minutes."},
      {"2", "7", "5x", SchedulerField::kMinutes,
       "Please enter an integer between 0 and 59 for minutes."},
      {"2", "24", "00", SchedulerField::kHours, "Please enter an integer between 0 and 23."},
      {"2", "", "00", SchedulerField::kHours, "Please enter an integer between 0 and 23."},
      {"1000", "7", "00", SchedulerField::kCount, "Please enter an integer between 0 and 999."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    JobRecord r = NewJob(api::kJobVerify);
    SchedulerModel m;
    m.SetTask("t", &r, 1);
    m.Load(Monday705());
    m.Choices().immediate = false;
    m.Choices().count = c.count;
    m.Choices().hours = c.hours;
    m.Choices().minutes = c.minutes;
    SchedulerField field;
    uint32_t id = m.Save(&field);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(SchedulerModel::Message(id, field), c.message);
    EXPECT_EQ(r, NewJob(api::kJobVerify));
  }
}

TEST(SchedulerModelTest, AutofixByteIsWrittenForVerificationsOnly) {
  // For a reconstruction that byte is part of the member drive's index.
  JobRecord r = NewJob(api::kJobReconstruct);
  // The drive index is a four-byte value holding 0x0302. The autofix choice is true, so writing
  // its byte here would change that value.
  StoreU32(r.data() + job::kParams + api::job_param::kDrive, 0x0302);
  SchedulerModel m;
  m.SetTask("a", &r, 1);
  m.Load(Monday705());
  ASSERT_TRUE(m.Choices().autofix);
  ASSERT_EQ(m.Save(), 0u);
  // The value is unchanged, so Save wrote no autofix byte for a reconstruction.
  EXPECT_EQ(LoadU32(r.data() + job::kParams + api::job_param::kDrive), 0x0302u);

  JobRecord v = NewJob(api::kJobVerify);
  SchedulerModel mv;
  mv.SetTask("a", &v, 1);
  mv.Load(Monday705());
  ASSERT_EQ(mv.Save(), 0u);
  // For a verification left at its defaults, the true autofix choice is written as 1.
  EXPECT_EQ(v[job::kParams + api::job_param::kAutofix], 1);
}

TEST(SchedulerModelTest, NullRecordIsRefused) {
  SchedulerModel m;
  // SetTask refuses a null record.
  EXPECT_FALSE(m.SetTask("t", nullptr, 0));
}

}  // namespace
// A periodic schedule of every 0 hours (or weeks) is no period: refused at the count,
// as the hour field is checked, and nothing is written; 1 is taken.
TEST(SchedulerModelTest, APeriodOfZeroIsRefusedAtItsCount) {
  // A count of 0 is refused for hours and for weeks at kPeriodCount, whose 1-to-999 range differs
  // from the 0-to-999 count check. A count of 1 saves.
  const struct {
    PeriodUnit unit;
    const char* count;
    bool refused;
  } cases[] = {
      {PeriodUnit::kHours, "0", true}, {PeriodUnit::kWeeks, "0", true}, {PeriodUnit::kHours, "1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    JobRecord r = NewJob(api::kJobVerify);
    SchedulerModel m;
    m.SetTask("t", &r, 1);
    m.Load(Monday705());
    m.Choices().immediate = false;
    m.Choices().repetition = Repetition::kPeriodically;
    m.Choices().unit = c.unit;
    m.Choices().count = c.count;
    // Preset to kNone so the accepted case does not read an unset field.
    SchedulerField field = SchedulerField::kNone;
    const uint32_t id = m.Save(&field);
    if (!c.refused) {
      EXPECT_EQ(id, 0u);
      continue;
    }
    ASSERT_NE(id, 0u);
    EXPECT_EQ(field, SchedulerField::kPeriodCount);
    EXPECT_EQ(SchedulerModel::Message(id, field), "Please enter an integer between 1 and 999.");
    EXPECT_EQ(r, NewJob(api::kJobVerify));
  }
}

}  // namespace vmr::console
