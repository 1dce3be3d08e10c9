/*
 * Reads, checks and evaluates a job's schedule. Fields are read from the 56-byte schedule slice at
 * record offsets rebased by Rel. Flag codes are matched as whole bit sets. NextRunOf settles on
 * one schedule type in a fixed order (once, periodic, alternative periodic, daily, weekly) and
 * treats flags matching none of them as run-now.
 */
#include "arraysvc/job_schedule.h"

#include <algorithm>
#include <ctime>

#include "api/service_records.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::LoadU32;

namespace {

// Schedule fields by offset within the 56-byte schedule part.
constexpr size_t Rel(size_t record_offset) { return record_offset - api::job::kSchedule; }

// A code with several bits matches only when every one of its bits is set in the flags.
bool Matches(uint32_t flags, uint32_t code) { return (flags & code) == code; }

}  // namespace

void DecodeSchedule(const uint8_t* s, Job* j) {
  j->priority = s[Rel(api::job::kPriority)];
  // Any priority other than high or low is stored as medium.
  if (j->priority != api::kPriorityHigh && j->priority != api::kPriorityLow)
    j->priority = api::kPriorityMedium;
  j->flags = LoadU32(s + Rel(api::job::kFlags));
  j->day = s[Rel(api::job::kDay)];
  j->period = LoadU32(s + Rel(api::job::kPeriod));
  j->start_time = LoadU32(s + Rel(api::job::kStartTime));
  j->alt_minutes = LoadU32(s + Rel(api::job::kAltMinutes));
  j->alt_hours = LoadU32(s + Rel(api::job::kAltHours));
  j->alt_day = LoadU32(s + Rel(api::job::kAltDay));
}

bool KnownSchedule(uint32_t flags) {
  const uint32_t codes[] = {api::kSchedOnce,  api::kSchedPeriodic, api::kSchedPeriodicAlt,
                            api::kSchedDaily, api::kSchedWeekly,   api::kSchedRunNow};
  for (uint32_t code : codes)
    if (Matches(flags, code)) return true;
  return false;
}

bool Repeats(uint32_t flags) {
  return Matches(flags, api::kSchedPeriodic) || Matches(flags, api::kSchedPeriodicAlt) ||
         Matches(flags, api::kSchedDaily) || Matches(flags, api::kSchedWeekly);
}

bool ScheduleValid(const Job& j) {
  if (!KnownSchedule(j.flags)) return false;
  // 86400 is the number of seconds in a day; start_time is an offset in seconds from midnight.
  if (j.start_time >= 86400) return false;
  bool periodic = Matches(j.flags, api::kSchedPeriodic) || Matches(j.flags, api::kSchedPeriodicAlt);
  // A periodic schedule that is also flagged daily or weekly is exempt from the one-minute minimum
  // period.
  if (periodic && !Matches(j.flags, api::kSchedDaily) && !Matches(j.flags, api::kSchedWeekly) &&
      j.period < 60)
    return false;
  if (Matches(j.flags, api::kSchedPeriodicAlt) && (j.alt_hours > 23 || j.alt_minutes > 59))
    return false;
  return true;
}

uint32_t NextRunOf(const Job& j, uint32_t after) {
  const uint32_t f = j.flags;
  const bool once = Matches(f, api::kSchedOnce);
  const bool periodic = !once && Matches(f, api::kSchedPeriodic);
  const bool alt = !once && !periodic && Matches(f, api::kSchedPeriodicAlt);
  const bool daily = !once && !periodic && !alt && Matches(f, api::kSchedDaily);
  const bool weekly = !once && !periodic && !alt && !daily && Matches(f, api::kSchedWeekly);
  if (!once && !periodic && !alt && !daily && !weekly) return after;  // run now
  // A periodic job that has run steps forward from its last run by whole periods. With last run
  // 1000, period 600 and after 2300, next goes 1600, 2200 and then 2800.
  if ((periodic || alt) && j.last_run && j.period) {
    uint64_t next = j.last_run + static_cast<uint64_t>(j.period);
    while (next <= after) next += j.period;
    // The 64-bit sum is clamped to the largest 32-bit time rather than wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(next, UINT32_MAX));
  }
  // A periodic job that has never run, or has period 0, falls through to the time-of-day rule
  // below.
  time_t t = after;
  struct tm lt;
  localtime_r(&t, &lt);
  // This gives local midnight of the day holding `after`, found by subtracting the local clock's
  // hours, minutes and seconds.
  uint32_t midnight = after - static_cast<uint32_t>(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec);
  uint32_t start = alt ? j.alt_hours * 3600 + j.alt_minutes * 60 : j.start_time;
  uint32_t day = alt ? j.alt_day : j.day;
  uint32_t next = midnight + start;
  // A day of 0 to 6 is a weekday, with Sunday as 0 as in tm_wday. A larger day, or a daily
  // schedule, means every day.
  bool by_day = !daily && day <= 6;
  // Day 3 asked on a Friday (tm_wday 5) adds (3 - 5 + 7) % 7 = 5 days.
  if (by_day) next += static_cast<uint32_t>(((static_cast<int>(day) - lt.tm_wday + 7) % 7)) * 86400;
  // A time already past moves one day ahead, or a week ahead for a weekday schedule; a time equal
  // to `after` is kept.
  if (next < after) next += by_day ? 7 * 86400 : 86400;
  return next;
}

}  // namespace vmr::arraysvc
