// A job's schedule: reading the 56-byte schedule part of a job request, checking it,
// and working out when the job runs next.
#pragma once

#include <cstdint>

#include "arraysvc/model.h"

namespace vmr::arraysvc {

// Reads the schedule part (priority, flags, day, period, start and the alternative
// time of day) into `job`. An unknown priority reads as medium.
void DecodeSchedule(const uint8_t* schedule56, Job* job);

// True when the flags name a schedule the service knows.
bool KnownSchedule(uint32_t flags);
// True for a schedule that runs again after each run (periodic, daily or weekly).
bool Repeats(uint32_t flags);
// True when a submitted schedule can run: known flags, a start within the day, a
// period of a minute or more, and a valid alternative time of day.
bool ScheduleValid(const Job& job);

// The first time at or after `after` when the job should run (local time for daily
// and weekly schedules); `after` itself for a job that runs now.
uint32_t NextRunOf(const Job& job, uint32_t after);

}  // namespace vmr::arraysvc
