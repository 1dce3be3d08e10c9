// The configuration views' object commands that send without a dialog of their own,
// against a real arraysvc: the requests they build, what the service has afterwards
// (read back from it), the document following, a refused request showing the
// catalogue's text and changing nothing, and commands offered only as the object's
// state allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/config/dialogs/config_commands.h"
#include "console/config/dialogs/expand_migrate.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/tests/support/local_session.h"
#include "console/config/views/context_menu.h"
#include "console/config/views/object_commands.h"
#include "console/config/wizard/wizard_facts.h"
#include "console/core/files/message_catalog.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console::config {
namespace {

using test_support::HostName;
using JobRecord = std::array<uint8_t, api::job::kWireSize>;

using Answers = test_support::ScriptedQuestions;

// The statuses the command layer asks the main window to show (kNoteShowError).
class ShownErrors : public RObserver {
 public:
  void Update(RSubject*, uint32_t code, void* data) override {
    if (code != kNoteShowError) return;
    auto* server = dynamic_cast<RSystemElement*>(static_cast<RElement*>(data));
    if (server) statuses.push_back(server->LastStatus());
  }
  std::vector<uint32_t> statuses;
};

// The shipped configuration: the Osprey (2, battery-backed) holds DATA (29, RAID 5 on
// 4-7, dedicated spare 37 on drive 8) and SYSTEM (34, RAID 1 on 12 and 13, being
// verified, three partitions known to the system), the pool spare 38 on drive 14 and
// the free drives 9, 15, 16 and 17 (17 with a partition); the Heron (18) has no battery.
class ObjectCommandsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetQuestionPort(&answers_);
    Fresh();
  }
  void TearDown() override {
    SetQuestionPort(nullptr);
    doc_.reset();
  }
  // A new session on a new service in its shipped configuration, for a table's row.
  void Fresh() {
    doc_.reset();
    session_.reset();
    session_ = std::make_unique<test_support::LocalSession>();
    ASSERT_EQ(session_->Start(), "");
    doc_ = std::make_unique<CScDoc>(Server()->Key());
    theDataStore->Systems()->Attach(&errors_);
    errors_.statuses.clear();
    answers_ = Answers{};
  }
  RSystemElement* Server() { return session_->Server(); }
  // Injects faults or moves time in the service, then lets the document catch up.
  void Control(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) ASSERT_EQ(session_->Service().Control(line).substr(0, 2), "ok") << line;
    ASSERT_TRUE(Server()->CheckServer());
  }
  RUIData* Object(DocKind kind, int32_t element) {
    RUIData* o = test_support::ObjectOf(*doc_, kind, element);
    if (o) o->Refresh();
    return o;
  }
  template <typename T>
  T* Find(DocKind kind, int32_t element) {
    RUIData* o = Object(kind, element);
    return o ? o->As<T>() : nullptr;
  }
  RUIArray* Array(int32_t element) { return Find<RUIArray>(kDocArrays, element); }
  RUIScsi* Device(int32_t element) { return Find<RUIScsi>(kDocDevices, element); }
  // A field of an object's record as the document has it after the service's news.
  uint32_t DocU32(DocKind kind, int32_t element, size_t offset) {
    EXPECT_TRUE(Server()->CheckServer());
    RUIData* o = Object(kind, element);
    return o ? platform::LoadU32(o->Element()->Record().data() + offset) : 0xFFFFFFFF;
  }
  uint8_t DocU8(DocKind kind, int32_t element, size_t offset) {
    EXPECT_TRUE(Server()->CheckServer());
    RUIData* o = Object(kind, element);
    return o ? o->Element()->Record()[offset] : 0xFF;
  }
  // The service's jobs, read back from it.
  std::vector<JobRecord> Jobs() {
    std::vector<JobRecord> out;
    JobRecord cursor{};
    for (int i = 0; i < 64 && Server()->Execute(CMD_GET_NEXT_JOB, cursor.data(), cursor.size()) == 0; ++i)
      out.push_back(cursor);
    return out;
  }
  static uint32_t NumberOf(const JobRecord& j) { return platform::LoadU32(j.data() + api::job::kNumber); }
  static uint32_t TargetOf(const JobRecord& j) {
    return platform::LoadU32(j.data() + api::job::kParams + api::job_param::kTarget);
  }
  std::set<uint32_t> JobNumbers() {
    std::set<uint32_t> out;
    for (const JobRecord& j : Jobs()) out.insert(NumberOf(j));
    return out;
  }
  // Jobs of `kind` for `target` that were not in `before`.
  std::vector<JobRecord> NewJobs(const std::set<uint32_t>& before, uint8_t kind, uint32_t target) {
    std::vector<JobRecord> out;
    for (const JobRecord& j : Jobs())
      if (!before.count(NumberOf(j)) && j[api::job::kKind] == kind && TargetOf(j) == target) out.push_back(j);
    return out;
  }
  std::string CatalogueText(uint32_t status) {
    RMessageCatalogSet catalogs(std::filesystem::path(VMR_TEST_SOURCE_DIR_DEFAULT) / "console/core/files/data");
    return catalogs.FormatStatus(status);
  }

  Answers answers_;
  ShownErrors errors_;
  std::set<uint32_t> before_;  // the service's jobs before a row's command
  std::unique_ptr<test_support::LocalSession> session_;
  std::unique_ptr<CScDoc> doc_;
};

// Every command that submits a new job hands it to the scheduling hook first: the
// job's kind, target and the schedule of a job that runs at once, in the request's
// bytes (kind at byte 6, schedule flags at 9, target at 69). What the hook chose is
// what the service keeps; a cancelled schedule sends nothing and leaves no command open.
TEST_F(ObjectCommandsEndToEndTest, NewJobsGoThroughTheSchedule) {
  struct Case {
    const char* what;
    std::vector<std::string> setup;
    uint8_t kind;
    uint32_t target;
    std::string target_name;
    std::function<bool(const ScheduleJob&)> run;
  };
  const Case cases[] = {
      {"verify", {}, api::kJobVerify, 29, "DATA",
       [&](const ScheduleJob& s) { return RunArrayVerify(*doc_, Array(29), s); }},
      // Without its pool spare, SYSTEM is left critical when drive 12 fails.
      {"reconstruct", {"fail-drive 14", "fail-drive 12"}, api::kJobReconstruct, 34, "SYSTEM",
       [&](const ScheduleJob& s) { return RunArrayReconstruct(*doc_, Array(34), s); }},
      {"test spares", {}, api::kJobTestSpares, 0, "",
       [&](const ScheduleJob& s) { return RunTestSpares(*doc_, Find<RUISpare>(kDocSpares, 38), s); }},
      {"battery recondition", {}, api::kJobBatteryRecondition, 2, HostName() + " - Osprey 3400 Ultra2",
       [&](const ScheduleJob& s) { return RunBatteryRecondition(*doc_, Find<RUIAdapter>(kDocAdapters, 2), s); }},
      {"expand", {}, api::kJobExpand, 29, "DATA",
       [&](const ScheduleJob& s) {
         ConfigFacts facts = CollectFacts(*doc_);
         const ArrayFacts* data = facts.adapters.at(0).FindArray(29);
         if (!data) return false;
         ExpandMigrateModel m(facts.adapters[0], *data);
         m.Choose({9});
         if (!m.EditSchedule(s)) return false;
         doc_->BeginCommand();
         const bool sent = SendExpandMigrate(*doc_, m).result == SendResult::kSent;
         doc_->EndCommand(true);
         return sent;
       }},
  };
  constexpr uint32_t kStartTime = 23 * 3600 + 30 * 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Fresh());
    ASSERT_NO_FATAL_FAILURE(Control(c.setup));

    std::vector<std::string> told;
    JobRequest seen{};
    const std::set<uint32_t> before = JobNumbers();
    const ScheduleJob cancel = [&](const std::string& target, uint8_t kind, JobRequest& r) {
      told.push_back(target);
      EXPECT_EQ(kind, c.kind);
      seen = r;
      return false;
    };
    EXPECT_FALSE(c.run(cancel));
    EXPECT_EQ(told, std::vector<std::string>{c.target_name});
    EXPECT_EQ(seen[6], c.kind);
    EXPECT_EQ(platform::LoadU32(seen.data() + 9), uint32_t{api::kSchedImmediate});
    EXPECT_EQ(platform::LoadU32(seen.data() + 69), c.target);
    if (c.kind == api::kJobVerify) {
      EXPECT_EQ(seen[69 + 5], 1) << "a new verification fixes parity";
    }
    EXPECT_TRUE(answers_.asked.empty());
    EXPECT_FALSE(doc_->CommandInProgress());
    EXPECT_TRUE(NewJobs(before, c.kind, c.target).empty());

    const ScheduleJob at_night = [&](const std::string&, uint8_t, JobRequest& r) {
      namespace jr = api::job_request;
      r[jr::kSchedule + api::job::kPriority - api::job::kSchedule] = api::kPriorityHigh;
      platform::StoreU32(r.data() + jr::kSchedule + api::job::kFlags - api::job::kSchedule, api::kSchedOnce);
      platform::StoreU32(r.data() + jr::kSchedule + api::job::kStartTime - api::job::kSchedule, kStartTime);
      return true;
    };
    EXPECT_TRUE(c.run(at_night));
    EXPECT_FALSE(doc_->CommandInProgress());
    const std::vector<JobRecord> made = NewJobs(before, c.kind, c.target);
    ASSERT_EQ(made.size(), 1u);
    const JobRecord& job = made[0];
    EXPECT_EQ(platform::LoadU32(job.data() + api::job::kFlags), uint32_t{api::kSchedOnce});
    EXPECT_EQ(platform::LoadU32(job.data() + api::job::kStartTime), kStartTime);
    EXPECT_EQ(job[api::job::kPriority], api::kPriorityHigh);
    EXPECT_EQ(job[api::job::kState], api::kJobWaiting);
    EXPECT_TRUE(errors_.statuses.empty());
  }
}

// The commands that send at once: the question each asks, and, answered Yes, what
// the service has afterwards as the document shows it; answered No, nothing changes.
TEST_F(ObjectCommandsEndToEndTest, DirectCommandsChangeTheService) {
  const std::vector<std::string> kSystemOffline = {"fail-drive 14", "fail-drive 12", "fail-drive 13"};
  struct Case {
    const char* what;
    std::vector<std::string> setup;
    UserAnswer answer;
    std::function<bool()> run;
    std::vector<std::string> asked;
    bool result;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"down a member drive", {}, UserAnswer::kYes, [&] { return RunDownDrive(*doc_, Device(4)); },
       {"Are you sure you want to down this drive?"}, true,
       [&] {
         EXPECT_EQ(DocU32(kDocDevices, 4, api::comp::device::kState), uint32_t{api::comp::kDeviceDown});
         // DATA's dedicated spare takes the drive's place and is rebuilt.
         EXPECT_EQ(NewJobs({}, api::kJobReconstruct, 29).size(), 1u);
         EXPECT_EQ(Find<RUISpare>(kDocSpares, 37), nullptr);
       }},
      {"down a member drive, No", {}, UserAnswer::kNo, [&] { return RunDownDrive(*doc_, Device(4)); },
       {"Are you sure you want to down this drive?"}, false,
       [&] { EXPECT_EQ(DocU32(kDocDevices, 4, api::comp::device::kState), uint32_t{api::comp::kDeviceOk}); }},
      {"reactivate an offline array", kSystemOffline, UserAnswer::kYes,
       [&] { return RunArrayReactivate(*doc_, Array(34)); },
       {"Do you really want to continue the Reactivate operation?"}, true,
       [&] {
         EXPECT_EQ(DocU32(kDocArrays, 34, api::comp::array::kState), uint32_t{api::comp::kArrayFaultTolerant});
         EXPECT_EQ(DocU32(kDocDevices, 12, api::comp::device::kState), uint32_t{api::comp::kDeviceOk});
       }},
      {"reactivate, No", kSystemOffline, UserAnswer::kNo, [&] { return RunArrayReactivate(*doc_, Array(34)); },
       {"Do you really want to continue the Reactivate operation?"}, false,
       [&] { EXPECT_EQ(DocU32(kDocArrays, 34, api::comp::array::kState), uint32_t{api::comp::kArrayOffline}); }},
      // Once SYSTEM's verification has ended, no array of the Osprey is busy.
      {"make the first virtual device", {"advance 1000000"}, UserAnswer::kYes,
       [&] { return RunMakeFirstVirtual(*doc_, Array(34)); },
       {"Are you sure you want to make this array the first virtual device?"}, true,
       [&] {
         EXPECT_EQ(DocU8(kDocArrays, 34, api::comp::array::kLun), 0);
         EXPECT_EQ(DocU8(kDocArrays, 29, api::comp::array::kLun), 1);
       }},
      {"check an array's partitions", {}, UserAnswer::kOk, [&] { return RunArrayCheckPartition(Array(34)); },
       {"There are existing partitions.\nThe array is known to the O/S."}, true, [] {}},
      // A free drive counts as unconfigured once the console has refreshed it.
      {"check a drive's partitions", {}, UserAnswer::kOk,
       [&] {
         theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(doc_->ServerKey().System(), 17))->Refresh();
         return RunDeviceCheckPartition(Device(17));
       },
       {"There are existing partitions.\nThe drive is not known to the O/S."}, true, [] {}},
      {"blink an array", {}, UserAnswer::kOk, [&] { return RunArrayBlink(*doc_, Array(29)); },
       {"Currently blinking.  Select OK to stop blinking."}, true, [] {}},
      {"blink a spare", {}, UserAnswer::kOk,
       [&] { return RunSpareBlink(*doc_, Find<RUISpare>(kDocSpares, 38)); },
       {"Blinking is in progress.  Selecting OK will stop all blinking."}, true, [] {}},
      {"blink a drive", {}, UserAnswer::kOk, [&] { return RunDeviceBlink(*doc_, Device(16)); },
       {"Currently blinking.  Select OK to stop blinking."}, true, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Fresh());
    ASSERT_NO_FATAL_FAILURE(Control(c.setup));
    answers_.answer = c.answer;
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(answers_.asked, c.asked);
    EXPECT_FALSE(doc_->CommandInProgress());
    EXPECT_TRUE(errors_.statuses.empty());
    c.check();
  }
}

// A request the service refuses: the command layer has the catalogue's text of the
// status shown, the command reports failure, closes its bracket and changes nothing.
TEST_F(ObjectCommandsEndToEndTest, RefusedRequestsShowTheCatalogueTextAndChangeNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> setup;
    std::function<bool()> run;
    uint32_t status;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"reactivate a fault-tolerant array", {}, [&] { return RunArrayReactivate(*doc_, Array(29)); },
       api::kStatusBadState,
       [&] { EXPECT_EQ(DocU32(kDocArrays, 29, api::comp::array::kState), uint32_t{api::comp::kArrayFaultTolerant}); }},
      {"verify a critical array", {"fail-drive 14", "fail-drive 12"},
       [&] { return RunArrayVerify(*doc_, Array(34), {}); }, api::kStatusBadState,
       [&] { EXPECT_TRUE(NewJobs(before_, api::kJobVerify, 34).empty()); }},
      {"recondition without a battery", {},
       [&] { return RunBatteryRecondition(*doc_, Find<RUIAdapter>(kDocAdapters, 18), {}); },
       api::kStatusBadState, [&] { EXPECT_TRUE(NewJobs(before_, api::kJobBatteryRecondition, 18).empty()); }},
      {"down a drive that is down", {"fail-drive 4"}, [&] { return RunDownDrive(*doc_, Device(4)); },
       api::kStatusBadState,
       [&] { EXPECT_EQ(DocU32(kDocDevices, 4, api::comp::device::kState), uint32_t{api::comp::kDeviceDown}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Fresh());
    ASSERT_NO_FATAL_FAILURE(Control(c.setup));
    before_ = JobNumbers();
    EXPECT_FALSE(c.run());
    EXPECT_EQ(errors_.statuses, std::vector<uint32_t>{c.status});
    const std::string text = CatalogueText(c.status);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, "Description Not Available");
    EXPECT_NE(text, "Message File is not available.");
    EXPECT_FALSE(doc_->CommandInProgress());
    c.check();
  }
}

// The object menus offer these commands only as the object's state allows.
TEST_F(ObjectCommandsEndToEndTest, CommandsAreOfferedAsTheStateAllows) {
  const std::vector<std::string> kSystemCritical = {"fail-drive 14", "fail-drive 12"};
  const std::vector<std::string> kSystemOffline = {"fail-drive 14", "fail-drive 12", "fail-drive 13"};
  struct Case {
    const char* what;
    std::vector<std::string> setup;
    DocKind kind;
    int32_t element;
    uint32_t command;
    bool offered;
  };
  const Case cases[] = {
      {"verify a fault-tolerant array", {}, kDocArrays, 29, kIdArrayVerify, true},
      {"reconstruct a fault-tolerant array", {}, kDocArrays, 29, kIdArrayReconstruct, false},
      {"reconstruct a critical array", kSystemCritical, kDocArrays, 34, kIdArrayReconstruct, true},
      {"reactivate a fault-tolerant array", {}, kDocArrays, 29, kIdArrayReactivate, false},
      {"reactivate an offline array", kSystemOffline, kDocArrays, 34, kIdArrayReactivate, true},
      {"first virtual device while an array is verified", {}, kDocArrays, 29, kIdArrayFirstVirtual, false},
      {"first virtual device when none is busy", {"advance 1000000"}, kDocArrays, 34, kIdArrayFirstVirtual,
       true},
      {"check an array's partitions", {}, kDocArrays, 34, kIdArrayCheckPartition, true},
      {"blink an array", {}, kDocArrays, 29, kIdArrayBlink, true},
      {"down a member of an idle fault-tolerant array", {}, kDocDevices, 4, kIdDeviceDown, true},
      {"down a member of an array being verified", {}, kDocDevices, 12, kIdDeviceDown, false},
      {"down a free drive", {}, kDocDevices, 16, kIdDeviceDown, false},
      {"down a drive that is down", {"fail-drive 4"}, kDocDevices, 4, kIdDeviceDown, false},
      {"check a member's partitions", {}, kDocDevices, 4, kIdDeviceCheckPartition, false},
      {"blink a drive", {}, kDocDevices, 16, kIdDeviceBlink, true},
      {"test the spares", {}, kDocSpares, 38, kIdSpareTest, true},
      {"blink a spare", {}, kDocSpares, 38, kIdSpareBlink, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Fresh());
    ASSERT_NO_FATAL_FAILURE(Control(c.setup));
    RUIData* object = Object(c.kind, c.element);
    ASSERT_NE(object, nullptr);
    int found = 0;
    for (const MenuItem& item : BuildContextMenu(object))
      if (item.command == c.command) {
        ++found;
        EXPECT_EQ(item.enabled, c.offered);
      }
    EXPECT_EQ(found, 1);
  }
}

}  // namespace
}  // namespace vmr::console::config
