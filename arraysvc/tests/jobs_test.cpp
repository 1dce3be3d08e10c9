// Jobs: submitting, progress over the service's clock, aborting, deleting,
// reprioritising and scheduling.
#include <cstdlib>
#include <ctime>

#include "arraysvc/catalogue.h"
#include "arraysvc/tests/test_support.h"

namespace vmr::arraysvc::test {
namespace {

namespace c = api::comp;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Schedules are in local time; the tests reckon in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // A job request as the console builds it: kind, schedule part, parameters.
  std::vector<uint8_t> Request(uint8_t kind, uint32_t target, uint32_t flags,
                               uint32_t start = 0, uint8_t day = 7, uint32_t period = 0) {
    std::vector<uint8_t> r(api::job_request::kWireSize, 0);
    namespace q = api::job_request;
    r[q::kKind] = kind;
    uint8_t* s = r.data() + q::kSchedule;
    s[api::job::kPriority - api::job::kSchedule] = api::kPriorityMedium;
    StoreU32(s + api::job::kFlags - api::job::kSchedule, flags);
    s[api::job::kDay - api::job::kSchedule] = day;
    StoreU32(s + api::job::kPeriod - api::job::kSchedule, period);
    StoreU32(s + api::job::kStartTime - api::job::kSchedule, start);
    StoreU32(r.data() + q::kParams + api::job_param::kTarget, target);
    return r;
  }

  uint32_t Submit(const std::vector<uint8_t>& r) {
    uint32_t number = 0;
    last_status_ = ctl_.SubmitJob(r.data(), &number);
    return number;
  }

  std::vector<uint8_t> Get(uint32_t number) {
    std::vector<uint8_t> rec(api::job::kWireSize);
    EXPECT_EQ(ctl_.GetJob(number, rec.data()), api::kStatusOk);
    return rec;
  }

  Controller ctl_ = DefaultController();
  uint32_t last_status_ = 0;
};

TEST_F(Jobs, AnImmediateVerifyRunsToCompletion) {
  // The running verify of SYSTEM ends first (390 s left), then this one can start.
  ctl_.Advance(400);
  uint32_t job = Submit(Request(api::kJobVerify, kSystemArray, api::kSchedImmediate));
  ASSERT_EQ(last_status_, api::kStatusOk);
  auto rec = Get(job);
  EXPECT_EQ(rec[api::job::kState], api::kJobRunning);
  EXPECT_NE(LoadU32(rec.data() + api::job::kRunStart), 0u);
  EXPECT_EQ(LoadU32(rec.data() + api::job::kParams + api::job_param::kTarget), kSystemArray);
  ctl_.Advance(300);
  EXPECT_EQ(LoadU32(Get(job).data() + api::job::kTrailingWord), 50u);
  const uint32_t mark = NewestEvent(ctl_);
  ctl_.Advance(300);
  rec = Get(job);
  EXPECT_EQ(rec[api::job::kState], api::kJobCompleted);
  EXPECT_EQ(LoadU32(rec.data() + api::job::kTrailingWord), 100u);
  bool done = false;
  for (const auto& e : EventsAfter(ctl_, mark))
    done |= e.category == api::kCatJobEnded && e.status == api::kJobEndCompleted && e.job == job;
  EXPECT_TRUE(done);
  EXPECT_EQ(U32(Record(ctl_, kSystemArray, false), c::array::kLastVerify), ctl_.Now());
  // A finished job leaves the list that the enumeration walks.
  std::vector<uint8_t> cursor(api::job::kWireSize, 0);
  while (ctl_.NextJob(cursor.data()) == api::kStatusOk)
    EXPECT_NE(LoadU32(cursor.data() + api::job::kNumber), job);
}

TEST_F(Jobs, AbortDeleteAndPriorityFollowTheJobsState) {
  EXPECT_EQ(ctl_.DeleteJob(kRunningVerify), api::kStatusBusy);
  EXPECT_EQ(ctl_.AbortJob(kWeeklyVerify), api::kStatusBadState);
  EXPECT_EQ(ctl_.ChangePriority(kRunningVerify, 7), api::kStatusBadParameter);
  ASSERT_EQ(ctl_.ChangePriority(kRunningVerify, api::kPriorityHigh), api::kStatusOk);
  EXPECT_EQ(Get(kRunningVerify)[api::job::kPriority], api::kPriorityHigh);
  const uint32_t mark = NewestEvent(ctl_);
  ASSERT_EQ(ctl_.AbortJob(kRunningVerify), api::kStatusOk);
  auto events = EventsAfter(ctl_, mark);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].category, api::kCatJobEnded);
  EXPECT_EQ(events[0].status, api::kJobEndAborted);
  EXPECT_EQ(events[0].logical, kSystemArray);
  EXPECT_EQ(Record(ctl_, kSystemArray, false)[c::array::kUtility], c::kUtilityNone);
  ASSERT_EQ(ctl_.DeleteJob(kWeeklyVerify), api::kStatusOk);
  EXPECT_EQ(View(ctl_.events().history().back()).status, api::kEvsJobRemoved);
  EXPECT_EQ(ctl_.DeleteJob(kWeeklyVerify), api::kStatusNoSuchJob);
}

TEST_F(Jobs, AScheduledJobWaitsForItsTime) {
  // 10:00 today, once; the test's now is 08:00.
  uint32_t job = Submit(Request(api::kJobVerify, kDataArray, api::kSchedOnce, 10 * 3600));
  ASSERT_EQ(last_status_, api::kStatusOk);
  auto rec = Get(job);
  EXPECT_EQ(rec[api::job::kState], api::kJobWaiting);
  EXPECT_EQ(LoadU32(rec.data() + api::job::kNextRun), kTestNow + 2 * 3600);
  ctl_.Advance(2 * 3600 - 10);
  EXPECT_EQ(Get(job)[api::job::kState], api::kJobWaiting);
  ctl_.Advance(20);
  EXPECT_EQ(Get(job)[api::job::kState], api::kJobRunning);
}

TEST_F(Jobs, WeeklyAndPeriodicJobsComeBack) {
  // Wednesday at 01:30: the next one is in two days and 17.5 hours.
  uint32_t weekly = Submit(Request(api::kJobVerify, kDataArray, api::kSchedWeekly, 5400, 3));
  ASSERT_EQ(last_status_, api::kStatusOk);
  EXPECT_EQ(LoadU32(Get(weekly).data() + api::job::kNextRun),
            kTestNow - 8 * 3600 + 2 * 86400 + 5400);
  // Every two hours from 08:00 today: it runs now, and again two hours after its start.
  uint32_t periodic =
      Submit(Request(api::kJobTestSpares, 0, api::kSchedPeriodic, 8 * 3600, 7, 7200));
  ASSERT_EQ(last_status_, api::kStatusOk);
  EXPECT_EQ(Get(periodic)[api::job::kState], api::kJobRunning);
  ctl_.Advance(40);  // a spare test takes 30 s
  auto rec = Get(periodic);
  EXPECT_EQ(rec[api::job::kState], api::kJobWaiting);
  EXPECT_EQ(LoadU32(rec.data() + api::job::kLastRun), kTestNow);
  EXPECT_EQ(LoadU32(rec.data() + api::job::kNextRun), kTestNow + 7200);
}

TEST_F(Jobs, BadRequestsAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> request;
    uint32_t expected;
  };
  std::vector<Case> cases = {
      {"unknown schedule code", Request(api::kJobVerify, kDataArray, 0x1), api::kStatusBadParameter},
      {"start beyond a day", Request(api::kJobVerify, kDataArray, api::kSchedOnce, 90000),
       api::kStatusBadParameter},
      {"periodic without a period", Request(api::kJobTestSpares, 0, api::kSchedPeriodic, 0, 7, 0),
       api::kStatusBadParameter},
      {"verify of an unknown array", Request(api::kJobVerify, 4242, api::kSchedImmediate),
       api::kStatusNoSuchComponent},
      {"reconstruct of a healthy array", Request(api::kJobReconstruct, kDataArray, api::kSchedImmediate),
       api::kStatusBadState},
      {"battery of an adapter without one",
       Request(api::kJobBatteryRecondition, kAdapter2, api::kSchedImmediate), api::kStatusBadState},
      {"format", Request(api::kJobFormat, kDataArray, api::kSchedImmediate), api::kStatusBadParameter},
  };
  for (auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    size_t jobs = ctl_.model().jobs.size();
    Submit(cs.request);
    EXPECT_EQ(last_status_, cs.expected);
    EXPECT_EQ(ctl_.model().jobs.size(), jobs);
  }
}

// Forcing a spare runs no job: the named member (by its member drive or its device)
// goes down and the array's dedicated spare takes its place.
TEST_F(Jobs, ForcingASpareTakesTheMemberDown) {
  constexpr uint32_t kFirstDataDrive = 30;  // the member drive of kDataMembers[0]
  struct Case {
    const char* name;
    uint32_t array, drive, flags;
    uint32_t expected;
    uint32_t downed;  // the device that goes down, 0 none
  };
  const Case cases[] = {
      {"by member drive", kDataArray, kFirstDataDrive, api::kSchedImmediate, api::kStatusOk,
       kDataMembers[0]},
      {"by device", kDataArray, kDataMembers[2], api::kSchedImmediate, api::kStatusOk,
       kDataMembers[2]},
      {"a disk that is no member", kDataArray, kFreeBig, api::kSchedImmediate,
       api::kStatusNoSuchComponent, 0},
      {"an unknown array", 4242, kFirstDataDrive, api::kSchedImmediate,
       api::kStatusNoSuchComponent, 0},
      {"an unknown schedule code", kDataArray, kFirstDataDrive, 0x1, api::kStatusBadParameter, 0},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    ctl_ = DefaultController();
    const uint32_t stamp = ctl_.stamp();
    const size_t jobs = ctl_.model().jobs.size();
    auto r = Request(api::kJobForceSpare, cs.array, cs.flags);
    StoreU32(r.data() + api::job_request::kParams + api::job_param::kDrive, cs.drive);
    uint32_t number = 7777;
    ASSERT_EQ(ctl_.SubmitJob(r.data(), &number), cs.expected);
    if (cs.downed == 0) {
      EXPECT_EQ(ctl_.stamp(), stamp);
      EXPECT_EQ(ctl_.model().jobs.size(), jobs);
      continue;
    }
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(U32(Record(ctl_, cs.downed, true), c::device::kState), c::kDeviceDown);
    // The dedicated spare is a member now, being rebuilt.
    EXPECT_EQ(U32(Record(ctl_, kDataSpareDevice, true), c::device::kState), c::kDeviceInRecovery);
    EXPECT_EQ(U32(Record(ctl_, kDataArray, false), c::array::kState), c::kArrayCritical);
  }
}

TEST_F(Jobs, BatteryReconditioningChargesTheBattery) {
  uint32_t job = Submit(Request(api::kJobBatteryRecondition, kAdapter1, api::kSchedImmediate));
  ASSERT_EQ(last_status_, api::kStatusOk);
  EXPECT_EQ(Record(ctl_, kAdapter1, true)[c::adapter::kBatteryState], c::kBatteryCharging);
  EventView started = View(ctl_.events().history().back());
  EXPECT_EQ(started.category, api::kCatJobStarted);
  EXPECT_EQ(started.physical, kAdapter1);
  EXPECT_EQ(started.file, "FMM.MSG");
  ctl_.Advance(1300);
  auto adapter = Record(ctl_, kAdapter1, true);
  EXPECT_EQ(adapter[c::adapter::kBatteryState], c::kBatteryGood);
  EXPECT_EQ(adapter[c::adapter::kBatteryPercent], 100);
  EXPECT_EQ(Get(job)[api::job::kState], api::kJobCompleted);
}

// The catalogue's "job created" sentence reads right for every kind of job.
TEST_F(Jobs, TheJobCreatedMessageReadsRightForEveryKind) {
  ctl_.Advance(400);  // SYSTEM's verification is over
  auto expand = Request(api::kJobExpand, kDataArray, api::kSchedImmediate);
  expand[api::job_request::kParams + api::job_param::kNewCount] = 1;
  StoreU32(expand.data() + api::job_request::kParams + api::job_param::kNewMembers, kFreeBig);
  struct Case {
    std::vector<uint8_t> request;
    std::string sentence;  // %N: the job's number
  } const cases[] = {
      {Request(api::kJobVerify, kSystemArray, api::kSchedImmediate), "Job %N was created (verification)."},
      {Request(api::kJobInitialize, kDataArray, api::kSchedImmediate), "Job %N was created (initialization)."},
      {expand, "Job %N was created (expansion)."},
      {Request(api::kJobTestSpares, 0, api::kSchedImmediate), "Job %N was created (test of all spares)."},
      {Request(api::kJobBatteryRecondition, kAdapter1, api::kSchedImmediate),
       "Job %N was created (battery reconditioning)."},
  };
  for (const Case& c : cases) {
    const uint32_t number = Submit(c.request);
    ASSERT_EQ(last_status_, api::kStatusOk) << c.sentence;
    const api::ApiEvent* created = nullptr;
    for (const auto& e : ctl_.events().history())
      if (View(e).message == 50 && LoadU32(e.data() + api::kEvArgs + api::kEvArgSize + 4) == number) created = &e;
    ASSERT_NE(created, nullptr) << c.sentence;
    // The catalogue's text with its two arguments: the kind's name and the number.
    std::string text(MessageText(View(*created).file, 50));
    const uint32_t name_at = LoadU32(created->data() + api::kEvArgs + 4);
    const std::string name(reinterpret_cast<const char*>(created->data() + api::kEvStringArea + name_at));
    text.replace(text.find("%1"), 2, name);
    text.replace(text.find("%2"), 2, std::to_string(number));
    std::string expected = c.sentence;
    expected.replace(expected.find("%N"), 2, std::to_string(number));
    EXPECT_EQ(text, expected);
  }
}

// A new member smaller than the array's members is refused, as such a spare is: it
// would cut every member down to its size. The array keeps its members and its size.
TEST_F(Jobs, ExpansionOrMigrationOntoASmallerDriveIsRefused) {
  struct Case {
    const char* name;
    uint32_t array;
    uint8_t new_type;
    std::vector<uint32_t> drives;
  };
  // DATA's members have 35566480 blocks, SYSTEM's 17783240; drive 15 has 8891620,
  // 16 has 17783240, 17 has 35566480.
  const Case cases[] = {
      {"RAID 5 expansion by a smaller drive", kDataArray, c::kRaid5, {kFreeSmall}},
      {"RAID 5 expansion, the smaller drive second", kDataArray, 0, {kPartitionedDisk, kFreeNv}},
      {"RAID 1 migrated to RAID 0/1 with a smaller drive", kSystemArray, c::kRaid01, {kFreeNv, kFreeSmall}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const auto before = Record(ctl_, cs.array, false);
    auto r = Request(api::kJobExpand, cs.array, api::kSchedImmediate);
    uint8_t* par = r.data() + api::job_request::kParams;
    par[api::job_param::kNewType] = cs.new_type;
    par[api::job_param::kNewCount] = static_cast<uint8_t>(cs.drives.size());
    for (size_t i = 0; i < cs.drives.size(); ++i)
      StoreU32(par + api::job_param::kNewMembers + 4 * i, cs.drives[i]);
    const size_t jobs = ctl_.model().jobs.size();
    Submit(r);
    EXPECT_EQ(last_status_, api::kStatusNoResource);
    EXPECT_EQ(ctl_.model().jobs.size(), jobs);
    ctl_.Advance(1000);
    const auto after = Record(ctl_, cs.array, false);
    for (size_t field :
         {c::array::kMemberCount, c::array::kMemberBlocks, c::array::kCapacityMb, c::array::kRaidType})
      EXPECT_EQ(U32(after, field), U32(before, field)) << field;
  }
  // The same drives hold a whole member of the smaller array.
  auto r = Request(api::kJobExpand, kSystemArray, api::kSchedImmediate);
  uint8_t* par = r.data() + api::job_request::kParams;
  par[api::job_param::kNewType] = c::kRaid01;
  par[api::job_param::kNewCount] = 2;
  StoreU32(par + api::job_param::kNewMembers, kFreeNv);
  StoreU32(par + api::job_param::kNewMembers + 4, kPartitionedDisk);
  Submit(r);
  EXPECT_EQ(last_status_, api::kStatusOk);
}

// An expansion kept in the service's state with a drive smaller than the members (as
// an older service accepted it) fails when it ends, and the array keeps its size.
TEST_F(Jobs, AKeptExpansionOntoASmallerDriveFails) {
  Model m = DefaultModel();
  Job j;
  j.number = 50;
  j.kind = api::kJobExpand;
  j.flags = api::kSchedImmediate;
  j.target = kDataArray;
  j.new_members = {kFreeSmall};
  j.new_drives = {4242};
  m.jobs.push_back(j);
  Controller ctl(std::move(m), [] { return kTestNow; });
  const auto before = Record(ctl, kDataArray, false);
  const uint32_t mark = NewestEvent(ctl);
  ctl.Advance(100000);
  bool failed = false;
  for (const auto& e : EventsAfter(ctl, mark))
    failed |= e.category == api::kCatJobEnded && e.status == api::kJobEndFailed && e.job == 50;
  EXPECT_TRUE(failed);
  const auto after = Record(ctl, kDataArray, false);
  for (size_t field : {c::array::kMemberCount, c::array::kMemberBlocks, c::array::kCapacityMb})
    EXPECT_EQ(U32(after, field), U32(before, field)) << field;
}

// A drive that goes down ends every expansion onto it, a repeating one too (it would
// wait for a next run onto a drive that is gone), each with its failure event.
TEST_F(Jobs, ADriveGoingDownEndsEveryExpansionOntoIt) {
  Model m = DefaultModel();
  Job j;
  j.kind = api::kJobExpand;
  j.target = kDataArray;
  j.new_members = {kFreeBig};
  j.new_drives = {4242};
  j.number = 50;
  j.flags = api::kSchedDaily;
  j.next_run = kTestNow + 3600;
  m.jobs.push_back(j);
  Controller ctl(std::move(m), [] { return kTestNow; });
  const uint32_t mark = NewestEvent(ctl);
  ASSERT_EQ(ctl.FailDrive(kFreeBig), api::kStatusOk);
  bool failed = false;
  for (const auto& e : EventsAfter(ctl, mark))
    failed |= e.category == api::kCatJobEnded && e.status == api::kJobEndFailed && e.job == 50;
  EXPECT_TRUE(failed);
  for (const Job& kept : ctl.model().jobs) EXPECT_NE(kept.number, 50u);
}

TEST_F(Jobs, ExpansionAddsTheNewMembers) {
  auto r = Request(api::kJobExpand, kDataArray, api::kSchedImmediate);
  uint8_t* par = r.data() + api::job_request::kParams;
  par[api::job_param::kNewCount] = 1;
  StoreU32(par + api::job_param::kNewMembers, kFreeBig);
  StoreU16(par + api::job_param::kStripe1, 64);
  uint32_t job = Submit(r);
  ASSERT_EQ(last_status_, api::kStatusOk);
  // The disk is promised to the expansion: it cannot become a spare meanwhile.
  EXPECT_EQ(ctl_.CreateSpare(kFreeBig, 0), api::kStatusBadState);
  const uint32_t stamp = ctl_.stamp();
  ctl_.Advance(1000);
  EXPECT_EQ(Get(job)[api::job::kState], api::kJobCompleted);
  auto rec = Record(ctl_, kDataArray, false);
  EXPECT_EQ(U32(rec, c::array::kMemberCount), 5u);
  EXPECT_EQ(U32(rec, c::array::kCapacityMb), 4u * 35566480u / 2048);
  EXPECT_GT(ctl_.stamp(), stamp);
}

}  // namespace
}  // namespace vmr::arraysvc::test
