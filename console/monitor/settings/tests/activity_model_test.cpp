// The Activity window's model over a scripted server: rows, texts, pictures, the
// progress of several running jobs, commands and the requests they send, and what
// happens to changes that arrive while a menu or dialog is open.
#include "console/monitor/settings/activity/activity_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "api/service_records.h"
#include "console/core/model/element_types.h"
#include "console/core/sessions/command_codes.h"
#include "console/monitor/settings/activity/priority_request.h"
#include "platform/bytes.h"

namespace vmr::console {
namespace {

namespace job = api::job;
using platform::LoadU32;
using platform::StoreU32;

// One command sent by the model, with its request copied before the scripted server writes its
// answer into it.
struct Sent {
  uint32_t code;
  std::vector<uint8_t> request;
};

// An ActivityPort whose jobs, percent answers and failures each test sets. It records every
// command it receives.
class ScriptedServer : public ActivityPort {
 public:
  std::vector<ActivityJob> jobs;
  // Read through operator[], so a job id with no entry answers 0 and gains one.
  std::map<uint32_t, uint32_t> percent;  // job id -> percent answered
  std::vector<Sent> sent;
  // When set, the percent command fails and marks the request's status byte as failed.
  bool refuse_percent = false;
  uint8_t percent_status = 0;

  // Returns a copy. Changes to `jobs` show only at the model's next Rebuild.
  std::vector<ActivityJob> ServerJobs() override { return jobs; }
  // Answers the first job with an equal key.
  bool FindJob(const RElementKey& key, ActivityJob* j) override {
    for (auto& x : jobs) {
      if (x.key == key) {
        *j = x;
        return true;
      }
    }
    return false;
  }
  // Names only arrays 0..3, as "Array<n>". Any other type or index fails, which gives the row an
  // unknown target.
  bool TargetName(int32_t type, uint32_t index, std::string* name) override {
    if (type != kTypeArray || index > 3) return false;
    *name = "Array" + std::to_string(index);
    return true;
  }
  // The request is copied before the answer is written. A percent request carries the job id in
  // its first four bytes, and the answer comes from `percent`.
  bool Command(uint32_t code, uint8_t* request, size_t size) override {
    sent.push_back({code, std::vector<uint8_t>(request, request + size)});
    if (code == CMD_PERCENT_COMPLETE) {
      if (refuse_percent) {
        request[kPercentStatusByte] = kPercentFailed;
        return false;
      }
      StoreU32(request + api::percent_request::kPercent, percent[LoadU32(request)]);
      request[api::percent_request::kStatus] = percent_status;
    }
    return true;
  }
  int Count(uint32_t code) const {
    int n = 0;
    for (auto& s : sent) n += s.code == code;
    return n;
  }
};

// The key's element is `element`, and the job number is 100 + element, so element 1 is id 101 in
// `percent`. A running job gets a nonzero run start. The first parameter word 1 names Array1.
ActivityJob Job(int element, uint8_t kind, bool running, uint32_t flags = api::kSchedRunNow) {
  ActivityJob j;
  j.key = RElementKey(3, element);
  j.state = running ? api::kJobRunning : api::kJobWaiting;
  StoreU32(j.record.data() + job::kNumber, 100 + element);
  j.record[job::kKind] = kind;
  j.record[job::kPriority] = api::kPriorityMedium;
  StoreU32(j.record.data() + job::kFlags, flags);
  StoreU32(j.record.data() + job::kRunStart, running ? 12345 : 0);
  StoreU32(j.record.data() + job::kParams, 1);  // Array1
  return j;
}

// A record holding only schedule fields. The period is given in hours and stored in seconds.
JobRecord Schedule(uint32_t flags, uint8_t day, uint32_t period_hours, uint32_t start) {
  JobRecord r{};
  StoreU32(r.data() + job::kFlags, flags);
  r[job::kDay] = day;
  StoreU32(r.data() + job::kPeriod, period_hours * 3600);
  StoreU32(r.data() + job::kStartTime, start);
  return r;
}

TEST(ActivityScheduleTextTest, ReadsTheScheduleFlags) {
  // 7:05 as seconds after midnight: 25500.
  const uint32_t t705 = 7 * 3600 + 5 * 60;
  struct Case {
    JobRecord r;
    const char* text;
  } cases[] = {
      {Schedule(0x840, 1, 0, t705), "run now"},
      {Schedule(0x100040, 1, 0, t705), "7:05 Monday, once"},
      {Schedule(0x100040, 9, 0, t705), "7:05 today, once"},
      {Schedule(0x90, 1, 0, 13 * 3600), "13:00 Daily"},
      {Schedule(0xa0, 6, 0, t705), "7:05 Saturday, Weekly"},
      {Schedule(0x100080, 1, 1, t705), "every hour"},
      {Schedule(0x100080, 1, 36, t705), "every 36 hours"},
      {Schedule(0x100080, 1, 168, t705), "7:05  Monday, Weekly"},
      {Schedule(0x100080, 1, 336, t705), "7:05  Monday, every 2 weeks"},
      // A day the record does not name reads "today" in the whole-weeks form too.
      {Schedule(0x100080, 200, 336, t705), "7:05  today, every 2 weeks"},
  };
  // A day outside 0..6 (9, 200) reads "today". Periods of 1 and 36 hours read as hours. Whole
  // multiples of 168 hours read with time and day, like a weekly job.
  for (const auto& c : cases) EXPECT_EQ(ScheduleText(c.r), c.text);
}

TEST(ActivityModelTest, RowsShowCaptionTargetPriorityAndProgress) {
  ScriptedServer s;
  // Kind 42 is no known kind. Ids 101 and 103 are the two running jobs, and the waiting job is
  // asked nothing.
  s.jobs = {Job(1, api::kJobVerify, true), Job(2, 42, false), Job(3, api::kJobTestSpares, true)};
  s.jobs[0].record[job::kPriority] = api::kPriorityHigh;
  s.percent[101] = 40;
  s.percent[103] = 70;
  ActivityModel m(&s);
  m.SetResponding(true);
  m.Rebuild();
  ASSERT_EQ(m.Total(), 3);
  EXPECT_EQ(m.Running(), 2);
  const auto& v = m.Items()[0];
  EXPECT_EQ(v.caption, "Verify");
  EXPECT_EQ(v.target, "Array1");
  EXPECT_EQ(v.priority_text, "high");
  EXPECT_EQ(v.progress, "40%");
  EXPECT_EQ(v.first_image, 12);
  const auto& u = m.Items()[1];
  EXPECT_EQ(u.caption, "Unknown Activity");
  EXPECT_EQ(u.target, "Unknown Target");
  EXPECT_EQ(u.progress, "Not started");
  EXPECT_EQ(u.first_image, 0);
  // A spare test never shows a percentage.
  const auto& t = m.Items()[2];
  // A spare test names "Spares" although its parameter names Array1.
  EXPECT_EQ(t.target, "Spares");
  EXPECT_EQ(t.progress, "Not started");
  EXPECT_EQ(m.StatusPane(), "Status: Responding");
  EXPECT_EQ(m.TotalPane(), "Total:  3");
  EXPECT_EQ(m.RunningPane(), "Running:  2");
}

TEST(ActivityModelTest, EveryRunningJobReadsItsProgressEveryTenTicks) {
  // With one counter shared by all rows, two, five or ten running jobs froze all but
  // one of them.
  for (int running : {1, 2, 5, 10}) {
    SCOPED_TRACE(running);
    ScriptedServer s;
    for (int i = 1; i <= running; ++i) s.jobs.push_back(Job(i, api::kJobVerify, true));
    ActivityModel m(&s);
    m.Rebuild();
    // Percents are set after Rebuild, and the log is cleared so only the ticks' requests are
    // counted.
    for (int i = 1; i <= running; ++i) s.percent[100 + i] = 10;
    s.sent.clear();
    // Nine ticks send nothing. The tenth sends one request for each running job, not one in total.
    for (int tick = 0; tick < 9; ++tick) m.Tick500();
    EXPECT_EQ(s.Count(CMD_PERCENT_COMPLETE), 0);
    m.Tick500();
    EXPECT_EQ(s.Count(CMD_PERCENT_COMPLETE), running);
    for (const auto& item : m.Items()) EXPECT_EQ(item.progress, "10%");
    for (int i = 1; i <= running; ++i) s.percent[100 + i] = 20;
    // The next ten ticks read every job again.
    for (int tick = 0; tick < 10; ++tick) m.Tick500();
    for (const auto& item : m.Items()) EXPECT_EQ(item.progress, "20%");
  }
}

TEST(ActivityModelTest, RunningRowsAlternateTheirPictures) {
  ScriptedServer s;
  s.jobs = {Job(1, api::kJobReconstruct, true), Job(2, api::kJobReconstruct, false)};
  ActivityModel m(&s);
  m.Rebuild();
  // A running job's picture alternates between 2 and 3 on each tick. A waiting job's stays at 2.
  EXPECT_EQ(m.Items()[0].current_image, 2);
  m.Tick500();
  EXPECT_EQ(m.Items()[0].current_image, 3);
  EXPECT_EQ(m.Items()[1].current_image, 2);
  m.Tick500();
  EXPECT_EQ(m.Items()[0].current_image, 2);
}

TEST(ActivityModelTest, ProgressNeverGoesBackAndAFinishedJobLeavesAtTheNextLongTick) {
  ScriptedServer s;
  s.jobs = {Job(1, api::kJobVerify, true), Job(2, api::kJobVerify, false)};
  s.percent[101] = 50;
  ActivityModel m(&s);
  m.Rebuild();
  EXPECT_EQ(m.Items()[0].progress, "50%");
  // A lower percent is ignored, so the row keeps 50%.
  s.percent[101] = 30;
  for (int i = 0; i < 10; ++i) m.Tick500();
  EXPECT_EQ(m.Items()[0].progress, "50%");
  s.percent[101] = 100;
  for (int i = 0; i < 10; ++i) m.Tick500();
  EXPECT_EQ(m.Items()[0].progress, "100%");
  EXPECT_TRUE(m.Items()[0].done);
  // A done row leaves only once the job-finished event has come and the long tick runs. The row
  // left is element 2.
  m.OnJobFinished(s.jobs[0]);
  m.Tick7500();
  ASSERT_EQ(m.Total(), 1);
  EXPECT_EQ(m.Items()[0].job_key, RElementKey(3, 2));
}

TEST(ActivityModelTest, AFailedProgressReadReleasesTheSessionAndStopsPolling) {
  ScriptedServer s;
  s.jobs = {Job(1, api::kJobVerify, true)};
  ActivityModel m(&s);
  m.Rebuild();
  // Rebuild opens one session. A refused percent read releases it.
  EXPECT_EQ(s.Count(CMD_OPEN_SESSION), 1);
  s.refuse_percent = true;
  for (int i = 0; i < 10; ++i) m.Tick500();
  EXPECT_EQ(s.Count(CMD_RELEASE_SESSION), 1);
  s.sent.clear();
  // Thirty ticks, three polling rounds, then send no percent request at all.
  for (int i = 0; i < 30; ++i) m.Tick500();
  EXPECT_EQ(s.Count(CMD_PERCENT_COMPLETE), 0);
}

TEST(ActivityModelTest, CommandsFollowTheSelectedJob) {
  struct Case {
    uint8_t kind;
    bool running;
    bool done;
    ActivityCommandFlags flags;
  } cases[] = {
      {api::kJobVerify, true, false, {true, true, false, true}},
      {api::kJobInitialize, true, false, {true, true, false, false}},
      {api::kJobTestSpares, true, false, {true, true, false, false}},
      {api::kJobVerify, false, false, {true, false, true, false}},
      {api::kJobVerify, true, true, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    ScriptedServer s;
    s.jobs = {Job(1, c.kind, c.running)};
    // Percent 100 marks the job done at Rebuild.
    s.percent[101] = c.done ? 100 : 5;
    ActivityModel m(&s);
    m.Rebuild();
    EXPECT_EQ(m.Flags().properties, false);  // nothing selected
    m.Select(0);
    ActivityCommandFlags f = m.Flags();
    EXPECT_EQ(f.properties, c.flags.properties);
    EXPECT_EQ(f.abort, c.flags.abort);
    EXPECT_EQ(f.remove, c.flags.remove);
    EXPECT_EQ(f.priority, c.flags.priority);
  }
}

TEST(ActivityModelTest, AbortDeleteAndPrioritySendTheirRequests) {
  ScriptedServer s;
  s.jobs = {Job(4, api::kJobVerify, true)};
  ActivityModel m(&s);
  m.Rebuild();
  m.Select(0);
  EXPECT_EQ(m.AbortQuestion(),
            "Are you sure you want to abort this running activity for 'Array1'? (Verify)");
  EXPECT_EQ(m.PriorityQuestion(api::kPriorityHigh),
            "Are you sure you want to change the priority from medium to high.");
  // Choosing the current priority gives no question. ChangePriority then answers false and sends
  // nothing, so only three requests are sent.
  EXPECT_EQ(m.PriorityQuestion(api::kPriorityMedium), "");
  s.sent.clear();
  ASSERT_TRUE(m.Abort());
  ASSERT_TRUE(m.Delete());
  ASSERT_TRUE(m.ChangePriority(api::kPriorityHigh));
  EXPECT_FALSE(m.ChangePriority(api::kPriorityMedium));
  ASSERT_EQ(s.sent.size(), 3u);
  EXPECT_EQ(s.sent[0].code, CMD_ABORT_JOB);
  // Abort and delete carry the job number 104 (100 + 4). The priority change carries the element
  // index 4 and a 16-bit priority at byte 4.
  EXPECT_EQ(LoadU32(s.sent[0].request.data()), 104u);
  EXPECT_EQ(s.sent[1].code, CMD_DELETE_JOB);
  EXPECT_EQ(LoadU32(s.sent[1].request.data()), 104u);
  EXPECT_EQ(s.sent[2].code, CMD_CHANGE_PRIORITY);
  EXPECT_EQ(LoadU32(s.sent[2].request.data()), 4u);  // the element index
  EXPECT_EQ(platform::LoadU16(s.sent[2].request.data() + 4), api::kPriorityHigh);
}

TEST(PriorityRequestTest, IndexToJobPriority) {
  EXPECT_EQ(BuildPriorityRequest(9, 0), (PriorityRequest{9, 0, 0, 0, 64, 0}));
  EXPECT_EQ(BuildPriorityRequest(9, 1), (PriorityRequest{9, 0, 0, 0, 32, 0}));
  // The index is split low byte first: 0x0102 gives 2 then 1. Radio 0, 1 and 2 give priorities 64,
  // 32 and 8. An index outside 0..2 gives no request.
  EXPECT_EQ(BuildPriorityRequest(0x0102, 2), (PriorityRequest{2, 1, 0, 0, 8, 0}));
  EXPECT_FALSE(BuildPriorityRequest(9, -1).has_value());
  EXPECT_FALSE(BuildPriorityRequest(9, 3).has_value());
}

TEST(PriorityRequestTest, TheDialogsRadioShowsTheJobsPriority) {
  const struct {
    uint8_t priority;
    int index;  // -1: no radio, and no priority for it
  } cases[] = {{64, 0}, {32, 1}, {8, 2}, {0, -1}, {7, -1}, {33, -1}, {255, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.priority));
    EXPECT_EQ(PriorityIndex(c.priority), c.index);
    if (c.index >= 0) {
      EXPECT_EQ(PriorityOfIndex(c.index), c.priority);
    }
  }
  EXPECT_FALSE(PriorityOfIndex(-1).has_value());
  EXPECT_FALSE(PriorityOfIndex(3).has_value());
}

TEST(ActivityModelTest, RescheduleSubmitsTheNewScheduleAndTheWholeParameters) {
  ScriptedServer s;
  s.jobs = {Job(2, api::kJobVerify, false, api::kSchedOnce)};
  for (size_t i = job::kParams; i < job::kSize; ++i) {
    // A pattern unique to each byte, so the resubmitted parameters can be compared byte for byte.
    s.jobs[0].record[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  ActivityModel m(&s);
  m.Rebuild();
  m.Select(0);
  JobRecord edited;
  ASSERT_TRUE(m.SelectedRecord(&edited));
  s.sent.clear();
  // Bytes outside 9..64 (next run) are not the schedule.
  StoreU32(edited.data() + job::kNextRun, 999);
  // A changed next-run field alone makes Reschedule refuse before sending anything.
  EXPECT_FALSE(m.Reschedule(edited));
  EXPECT_TRUE(s.sent.empty());
  StoreU32(edited.data() + job::kFlags, api::kSchedWeekly);
  edited[64] = 0x5a;  // the schedule part's last byte
  // A real schedule change deletes the job and submits it again as a verification.
  ASSERT_TRUE(m.Reschedule(edited));
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(s.sent[0].code, CMD_DELETE_JOB);
  EXPECT_EQ(s.sent[1].code, CMD_VERIFY);
  const auto& q = s.sent[1].request;
  ASSERT_EQ(q.size(), api::job_request::kWireSize);
  EXPECT_EQ(q[api::job_request::kKind], api::kJobVerify);
  // The record's schedule starts at byte 9, so record byte 64 lands at request schedule offset 64
  // − 9 = 55, and the flags one byte in.
  EXPECT_EQ(LoadU32(q.data() + api::job_request::kSchedule + 1), api::kSchedWeekly);
  EXPECT_EQ(q[api::job_request::kSchedule + 55], 0x5a);
  EXPECT_EQ(0, std::memcmp(q.data() + api::job_request::kParams, edited.data() + job::kParams,
                           job::kParamsSize));
  // Nothing from beyond the record's end lands in the request.
  EXPECT_EQ(q[api::job_request::kParams + job::kParamsSize], 0);
}

TEST(ActivityModelTest, OtherKindsAreNotSubmittedAgain) {
  ScriptedServer s;
  s.jobs = {Job(2, api::kJobExpand, false, api::kSchedOnce)};
  ActivityModel m(&s);
  m.Rebuild();
  m.Select(0);
  JobRecord edited;
  ASSERT_TRUE(m.SelectedRecord(&edited));
  StoreU32(edited.data() + job::kFlags, api::kSchedImmediate);
  s.sent.clear();
  // An expansion is never resubmitted, even with a new schedule.
  EXPECT_FALSE(m.Reschedule(edited));
  EXPECT_TRUE(s.sent.empty());
}

TEST(ActivityModelTest, ChangesDuringAnInteractionWaitForItsEnd) {
  ScriptedServer s;
  s.jobs = {Job(1, api::kJobVerify, false), Job(2, api::kJobVerify, false)};
  ActivityModel m(&s);
  m.Rebuild();
  m.BeginInteraction();
  // During an interaction a removal only waits. The row stays, Busy is true and Delete is refused.
  m.OnJobRemoved(s.jobs[0]);
  EXPECT_EQ(m.Total(), 2);
  EXPECT_TRUE(m.Busy());
  m.Select(1);
  EXPECT_FALSE(m.Delete());  // no command while changes wait
  // Ending applies the removal, and 0 means no message.
  EXPECT_EQ(m.EndInteraction(false), 0u);
  EXPECT_EQ(m.Total(), 1);
  EXPECT_FALSE(m.Busy());

  // A server change while the menu is open: message 648 and a new list.
  s.jobs.push_back(Job(5, api::kJobReconstruct, false));
  m.BeginInteraction();
  m.OnServerChanged(2);
  EXPECT_EQ(m.Total(), 1);
  EXPECT_EQ(m.EndInteraction(false), 648u);
  // Three rows: the earlier removal never touched s.jobs, so the rebuild reads jobs 1, 2 and 5.
  EXPECT_EQ(m.Total(), 3);
  m.BeginInteraction();
  m.OnConfigurationChanged();
  // A configuration change ended with `true` answers a message of its own.
  EXPECT_EQ(m.EndInteraction(true), 61372u);
}

TEST(ActivityModelTest, SortsByColumnAlternately) {
  ScriptedServer s;
  s.jobs = {Job(1, api::kJobVerify, false), Job(2, api::kJobReconstruct, false),
            Job(3, api::kJobInitialize, false)};
  ActivityModel m(&s);
  m.Rebuild();
  m.Select(0);  // Verify
  // The first sort on a column orders captions ascending, and the selection follows the Verify row
  // to index 2. The second sort reverses the order.
  m.Sort(0);
  EXPECT_EQ(m.Items()[0].caption, "Initialize");
  EXPECT_EQ(m.Items()[2].caption, "Verify");
  EXPECT_EQ(m.Selected(), 2);
  m.Sort(0);
  EXPECT_EQ(m.Items()[0].caption, "Verify");
  EXPECT_EQ(m.Selected(), 0);
}

}  // namespace
}  // namespace vmr::console
