/*
 * Fills a job record for job queries. It zeroes the whole record, then marks it as a continuing
 * enumeration entry so Jobs::Next can use its number as a cursor. It then stores the schedule, the
 * state, the parameters for the job's kind and the percentage in the trailing word.
 */
#include "arraysvc/job_record.h"

#include <cstring>

#include "api/service_records.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::StoreU16;
using platform::StoreU32;
using platform::StoreU8;

void EncodeJob(const Job& j, uint8_t* r) {
  namespace f = api::job;
  namespace p = api::job_param;
  std::memset(r, 0, f::kWireSize);
  r[f::kEnumFlag] = f::kEnumContinue;
  StoreU32(r + f::kNumber, j.number);
  StoreU8(r + f::kKind, j.kind);
  StoreU8(r + f::kPriority, j.priority);
  StoreU32(r + f::kFlags, j.flags);
  StoreU8(r + f::kDay, j.day);
  StoreU32(r + f::kPeriod, j.period);
  StoreU32(r + f::kStartTime, j.start_time);
  // The run start is reported only while the job runs, and the next run only while it waits;
  // otherwise both fields read 0.
  StoreU32(r + f::kRunStart, j.state == api::kJobRunning ? j.run_start : 0);
  StoreU32(r + f::kAltMinutes, j.alt_minutes);
  StoreU32(r + f::kAltHours, j.alt_hours);
  StoreU32(r + f::kAltDay, j.alt_day);
  StoreU32(r + f::kNextRun, j.state == api::kJobWaiting ? j.next_run : 0);
  StoreU32(r + f::kLastRun, j.last_run);
  StoreU8(r + f::kState, j.state);
  uint8_t* par = r + f::kParams;
  StoreU32(par + p::kTarget, j.target);
  switch (j.kind) {
    case api::kJobReconstruct:
      StoreU32(par + p::kDrive, j.drive);
      // A reconstruction always names exactly one drive.
      StoreU16(par + p::kDriveCount, 1);
      break;
    case api::kJobVerify: StoreU8(par + p::kAutofix, j.autofix); break;
    case api::kJobTestSpares: StoreU32(par + p::kSpareTarget, j.drive); break;
    case api::kJobExpand:
      StoreU8(par + p::kNewType, j.new_type);
      StoreU16(par + p::kStripe1, j.stripe_kb);
      // The one stripe size fills both stripe fields.
      StoreU16(par + p::kStripe2, j.stripe_kb);
      // The count is the full list's size, while at most kMaxNewMembers entries are written.
      StoreU8(par + p::kNewCount, static_cast<uint8_t>(j.new_members.size()));
      for (size_t i = 0; i < j.new_members.size() && i < p::kMaxNewMembers; ++i)
        StoreU32(par + p::kNewMembers + 4 * i, j.new_members[i]);
      break;
  }
  // A completed job reads 100 whatever its done time; any other uses Job::percent, so 90 seconds
  // done of 300 reads 30.
  uint32_t percent = j.state == api::kJobCompleted ? 100 : j.percent();
  StoreU32(r + f::kTrailingWord, percent);
}

}  // namespace vmr::arraysvc
