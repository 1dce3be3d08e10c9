// The Activity window's model against a real arraysvc through the local console's
// store: a verification scheduled through the Scheduler's model appears as
// scheduled, starts when the service's clock passes its start, shows its progress;
// abort and priority changes reach the service.
#include <gtest/gtest.h>

#include <ctime>
#include <cstring>

#include "api/service_records.h"
#include "api/vxm_client.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/job_dictionary.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/api_binding.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_password.h"
#include "console/core/sessions/local_entry_points.h"
#include "console/core/sessions/login_prompt.h"
#include "console/monitor/settings/activity/activity_model.h"
#include "console/monitor/settings/activity/store_activity_port.h"
#include "console/monitor/settings/scheduler/scheduler_model.h"
#include "platform/bytes.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

namespace job = api::job;
using platform::LoadU32;
using platform::StoreU32;

constexpr uint32_t kDataArray = 29;   // the shipped configuration's arrays
constexpr uint32_t kRunningVerify = 7;  // its verification under way
constexpr uint32_t kWeeklyVerify = 8;   // of DATA
constexpr uint32_t kBatteryJob = 9;     // reconditioning the first adapter's battery

constexpr const char* kAccessPassword = "Right5";

class AcceptingPrompt : public PasswordPromptPort {
 public:
  bool Prompt(std::string& user, std::string& password, RSystemElement&) override {
    user = "SUPERUSER";
    password = kAccessPassword;
    return true;
  }
};

class ActivityEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc_.running());
    StoreOptions options;
    options.folder = root_.path().string();
    options.local_only = true;
    ASSERT_EQ(RDataStore::Open("VMRLOCAL.DAT", options), 0u);
    theDataStore->SetApi(&LocalEntryPoints());
    theDataStore->LoginPrompt().SetCallback(&prompt_);
    theDataStore->Settings().password_cache_minutes = -1;
    ASSERT_EQ(InitializeApi(LocalEntryPoints(), kLocalConsoleInitFlags), 0u);
    // The console checks the password it cached at every change.
    ASSERT_EQ(LocalAccessPassword(LocalAccessPassword::ServiceFile()).Write(kAccessPassword), 0u);
    RSystemElement e;
    e.SetName("local");
    ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
    server_ = theDataStore->Systems()->FindByName("local");
    ASSERT_TRUE(server_);
  }
  void TearDown() override {
    RDataStore::Close();
    api::vxmApiTerminate();
  }
  // What the event path would bring: the server's jobs read again.
  void ReadJobs() { ASSERT_TRUE(server_->BuildJobs()); }
  int RowOf(const ActivityModel& m, uint32_t number) {
    for (int i = 0; i < m.Total(); ++i) {
      if (m.Items()[i].job_id == number) return i;
    }
    return -1;
  }

  testing::TempRoot root_;
  // Away from the shipped weekly verify of DATA, which would keep the array busy.
  testing::ArraySvcProcess svc_{testing::ArraySvcProcess::Quiet()};
  ElementClassRegistry classes_;
  AcceptingPrompt prompt_;
  RSystemElement* server_ = nullptr;
};

// Each job of the shipped configuration names its target: the arrays by name, the
// battery reconditioning its adapter.
TEST_F(ActivityEndToEnd, EveryJobNamesItsTarget) {
  StoreActivityPort port(server_->Key());
  ActivityModel m(&port);
  m.SetResponding(true);
  m.Rebuild();
  const struct {
    uint32_t job;
    const char* target;
  } cases[] = {{kRunningVerify, "SYSTEM"}, {kWeeklyVerify, "DATA"}, {kBatteryJob, "Osprey 3400 Ultra2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    const int row = RowOf(m, c.job);
    ASSERT_GE(row, 0);
    EXPECT_EQ(m.Items()[row].target, c.target);
  }
}

TEST_F(ActivityEndToEnd, AScheduledVerificationAppearsStartsAndProgresses) {
  StoreActivityPort port(server_->Key());
  ActivityModel m(&port);
  m.SetResponding(true);
  m.Rebuild();
  const int running = RowOf(m, kRunningVerify);
  ASSERT_GE(running, 0);
  EXPECT_TRUE(m.Items()[running].running);
  EXPECT_EQ(m.Items()[running].progress, "35%");

  // A verification of the data array, a few minutes from now, through the Scheduler.
  std::time_t later = svc_.ServiceTime() + 180;
  std::tm at{};
  localtime_r(&later, &at);
  JobRecord record{};
  record[job::kKind] = api::kJobVerify;
  StoreU32(record.data() + job::kParams + api::job_param::kTarget, kDataArray);
  SchedulerModel scheduler;
  ASSERT_TRUE(scheduler.SetTask("DATA", &record, 1));
  std::tm now = at;
  scheduler.Load(now);
  scheduler.Choices().immediate = false;
  scheduler.Choices().repetition = Repetition::kOnce;
  scheduler.Choices().priority = PriorityChoice::kHigh;
  ASSERT_EQ(scheduler.Save(), 0u);
  uint8_t request[api::job_request::kWireSize] = {};
  request[api::job_request::kKind] = record[job::kKind];
  std::memcpy(request + api::job_request::kSchedule, record.data() + job::kSchedule, job::kScheduleSize);
  std::memcpy(request + api::job_request::kParams, record.data() + job::kParams, job::kParamsSize);
  ASSERT_EQ(server_->Execute(CMD_VERIFY, request, sizeof request), 0u);
  const uint32_t number = LoadU32(request + api::job_request::kJobNumberOut);
  ASSERT_NE(number, 0u);

  ReadJobs();
  m.Rebuild();
  int row = RowOf(m, number);
  ASSERT_GE(row, 0);
  const ActivityItem& scheduled = m.Items()[row];
  EXPECT_EQ(scheduled.caption, "Verify");
  EXPECT_FALSE(scheduled.running);
  EXPECT_EQ(scheduled.progress, "Not started");
  EXPECT_EQ(scheduled.priority_text, "high");
  char expected[64];
  std::snprintf(expected, sizeof expected, "%d:%02d ", at.tm_hour, at.tm_min);
  EXPECT_EQ(scheduled.schedule.rfind(expected, 0), 0u) << scheduled.schedule;
  EXPECT_NE(scheduled.schedule.find(", once"), std::string::npos) << scheduled.schedule;

  // The service's clock passes the start; the job runs and its progress shows.
  ASSERT_EQ(svc_.Control("advance 240").rfind("ok", 0), 0u);
  ReadJobs();
  m.Rebuild();
  row = RowOf(m, number);
  ASSERT_GE(row, 0);
  ASSERT_TRUE(m.Items()[row].running) << "state " << m.Items()[row].progress;
  ASSERT_EQ(svc_.Control("advance 120").rfind("ok", 0), 0u);
  for (int i = 0; i < kProgressTicks; ++i) m.Tick500();
  row = RowOf(m, number);
  EXPECT_NE(m.Items()[row].progress, "0%");
  EXPECT_NE(m.Items()[row].progress, "Not started");

  // Abort reaches the service.
  m.Select(row);
  ASSERT_TRUE(m.Flags().abort);
  EXPECT_TRUE(m.Abort());
  std::array<uint8_t, kJobBufferSize> got{};
  StoreU32(got.data() + job::kNumber, number);
  const uint32_t status = server_->Execute(CMD_GET_JOB, got.data(), got.size());
  EXPECT_TRUE(status != 0 || got[job::kState] != api::kJobRunning);
}

TEST_F(ActivityEndToEnd, PriorityChangeReachesTheService) {
  StoreActivityPort port(server_->Key());
  ActivityModel m(&port);
  m.Rebuild();
  const int row = RowOf(m, kRunningVerify);
  ASSERT_GE(row, 0);
  m.Select(row);
  ASSERT_TRUE(m.Flags().priority);
  EXPECT_EQ(m.Items()[row].priority_text, "medium");
  ASSERT_TRUE(m.ChangePriority(api::kPriorityHigh));
  ReadJobs();
  m.Rebuild();
  EXPECT_EQ(m.Items()[RowOf(m, kRunningVerify)].priority_text, "high");
}

TEST_F(ActivityEndToEnd, AJobThatEndsShowsAHundredPercentAndLeavesTheList) {
  StoreActivityPort port(server_->Key());
  ActivityModel m(&port);
  m.Rebuild();
  const int total = m.Total();
  ASSERT_GE(RowOf(m, kRunningVerify), 0);
  ASSERT_EQ(svc_.Control("advance 3600").rfind("ok", 0), 0u);
  for (int i = 0; i < kProgressTicks; ++i) m.Tick500();
  const ActivityItem& ended = m.Items()[RowOf(m, kRunningVerify)];
  EXPECT_TRUE(ended.done);
  EXPECT_EQ(ended.progress, "100%");
  ActivityJob job;
  ASSERT_TRUE(port.FindJob(ended.job_key, &job));
  m.OnJobFinished(job);  // what the service's job-ended event brings
  m.Tick7500();
  EXPECT_EQ(RowOf(m, kRunningVerify), -1);
  EXPECT_EQ(m.Total(), total - 1);
}

}  // namespace
}  // namespace vmr::console
