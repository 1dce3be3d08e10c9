/*
 * Tests that a server check builds the component tree from a fake server's four tables and keeps
 * it in step with that server. Each test starts from the SetUp fixture: seven physical records,
 * five logical records, their links and two jobs, all listed under one server. The fake counts
 * calls by name and can return a chosen status per call or run a hook before each call. The tests
 * use those counts to check how often the tree is rebuilt, how a changing configuration stamp is
 * handled, and how a failure releases what the build took.
 */
#include <gtest/gtest.h>

#include "console/core/events/event_dictionary.h"
#include "console/core/model/job_dictionary.h"
#include "console/core/model/notification_codes.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/tests/store_fixture.h"
#include "platform/bytes.h"

namespace vmr::console::testing {
namespace {

class ConsoleTreeTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // server 1; adapter 2; channel 3; devices 4, 5; enclosure 6; a kind-12 record 7;
    // array 20 with member drives 21, 22; spare 23; group 24.
    fake_.physical = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {6, 11}, {7, 12}};
    fake_.logical = {{20, 6}, {21, 7}, {22, 7}, {23, 10}, {24, 9}};
    // Two of these links must add nothing: {3, 99} names a lower end with no record, and the
    // second {3, 4} repeats an earlier link.
    fake_.physical_links = {{1, 2}, {2, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 99}, {3, 4}};
    fake_.logical_links = {{1, 24}, {24, 20}, {20, 21}, {20, 22}, {20, 23}};
    // Two jobs, which the first test expects to find under the server and in the job dictionary.
    fake_.jobs = {7, 9};
    server_ = List("alpha");
  }
  RElement* Get(int32_t type, int32_t n) {
    return theDataStore->Dictionary(type)->Find(RElementKey(1, n));
  }
  int Builds() const { return fake_.Count("vxmGetNextPhysicalComponent") / 8; }
  RSystemElement* server_ = nullptr;
};

TEST_F(ConsoleTreeTest, EveryComponentInItsDictionaryEveryConnectionALink) {
  ASSERT_TRUE(server_->CheckServer());
  struct Expect {
    int32_t type;
    int32_t n;
  } expected[] = {{kTypeAdapter, 2}, {kTypeChannel, 3}, {kTypeDevice, 4}, {kTypeDevice, 5},
                  {kTypeEnclosure, 6}, {kTypeArray, 20}, {kTypeDrive, 21}, {kTypeDrive, 22},
                  {kTypeSpare, 23}, {kTypeArrayGroup, 24}};
  size_t total = 0;
  // Adds up every component dictionary from type 2 to 13, leaving out events and jobs, so the
  // total must equal the ten expected entries.
  for (int32_t t = 2; t <= 13; ++t) {
    if (t != kTypeEvent && t != kTypeJob) total += theDataStore->Dictionary(t)->Count();
  }
  EXPECT_EQ(total, std::size(expected));  // the kind-12 record was skipped
  for (const auto& e : expected) EXPECT_TRUE(Get(e.type, e.n)) << e.type << " " << e.n;
  RElement* channel = Get(kTypeChannel, 3);
  // Two devices and the enclosure; the unknown lower end 99 and the repeated link add nothing.
  EXPECT_EQ(channel->ChildLinks().size(), 3u);
  EXPECT_EQ(Get(kTypeDevice, 4)->ParentLinks().size(), 1u);
  EXPECT_EQ(Get(kTypeArray, 20)->ChildLinks().size(), 3u);
  // The server heads both tables, and holds its jobs.
  int adapters = 0, groups = 0, jobs = 0;
  for (const RLink& l : server_->ChildLinks()) {
    adapters += l.Type() == kTypeAdapter;
    groups += l.Type() == kTypeArrayGroup;
    jobs += l.Type() == kTypeJob;
  }
  EXPECT_EQ(adapters, 1);
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(jobs, 2);
  EXPECT_EQ(theDataStore->Jobs()->Count(), 2u);
  EXPECT_EQ(server_->ConfigStamp(), 100u);
  EXPECT_EQ(server_->Flags().config_stale, 0);
  EXPECT_EQ(Get(kTypeAdapter, 2)->Record()[634], 0xAB);
  // A rebuild replaces the tree instead of adding to it.
  ASSERT_TRUE(server_->CheckServer());
  EXPECT_EQ(Get(kTypeChannel, 3)->ChildLinks().size(), 3u);
  EXPECT_EQ(theDataStore->Jobs()->Count(), 2u);
}

TEST_F(ConsoleTreeTest, ComponentsThatVanishedLeaveTheirDictionaries) {
  ASSERT_TRUE(server_->CheckServer());
  // Index 4 is {5, 4}, so device 5 is removed and device 4 stays.
  fake_.physical.erase(fake_.physical.begin() + 4);  // device 5 goes
  ASSERT_TRUE(server_->CheckServer());
  EXPECT_EQ(Get(kTypeDevice, 5), nullptr);
  EXPECT_TRUE(Get(kTypeDevice, 4));
}

TEST_F(ConsoleTreeTest, AStampThatChangesDuringTheBuildBuildsAgain) {
  // Stamps read: before the build, inside the build, after it (changed), then stable.
  fake_.stamp_sequence = {100, 100, 101, 101, 101};
  fake_.stamp = 101;
  ASSERT_TRUE(server_->CheckServer());
  EXPECT_EQ(server_->ConfigStamp(), 101u);
  EXPECT_EQ(server_->Flags().config_stale, 0);
  const int passes = fake_.Count("vxmGetNextLogicalComponent");
  // Each build calls the logical table once per component plus once more, so two builds make 12
  // calls.
  EXPECT_EQ(passes, 2 * (5 + 1));  // two whole builds of 5 logical components
}

TEST_F(ConsoleTreeTest, AStampThatNeverSettlesIsBoundedAndLeftStale) {
  uint32_t next = 200;
  // Each stamp read returns a new value, so no build pass ever sees a steady stamp.
  fake_.before_call = [&](const std::string& name) {
    if (name == "vxmGetTimeStamp") fake_.stamp = next++;
  };
  ASSERT_TRUE(server_->CheckServer());
  EXPECT_EQ(server_->Flags().config_stale, 1);
  // The number of passes is bounded, at six logical calls per pass as in the test above.
  EXPECT_LE(fake_.Count("vxmGetNextLogicalComponent"), (kMaxBuildPasses + 1) * 6);
  EXPECT_TRUE(Get(kTypeArray, 20));  // the tree of the last pass is kept
}

TEST_F(ConsoleTreeTest, ThePollRebuildsAStaleConfigurationUntilARebuildSettles) {
  bool moving = true;
  uint32_t next = 200;
  fake_.before_call = [&](const std::string& name) {
    // Once moving is cleared the stamp stops changing, so the next rebuild sees the same value
    // before and after.
    if (moving && name == "vxmGetTimeStamp") fake_.stamp = next++;
  };
  ASSERT_TRUE(server_->CheckServer());
  ASSERT_EQ(server_->Flags().config_stale, 1);
  REventDictionary* events = theDataStore->Events();
  auto builds = [&] { return fake_.Count("vxmGetNextPhysicalComponent"); };

  // The stamp still moves: the poll's rebuild is bounded again and the mark stays.
  int before = builds();
  events->Poll();
  EXPECT_GT(builds(), before);
  EXPECT_EQ(server_->Flags().config_stale, 1);

  // It settles: the next tick's rebuild succeeds and ends the rebuilding.
  moving = false;
  before = builds();
  events->Poll();
  EXPECT_GT(builds(), before);
  EXPECT_EQ(server_->Flags().config_stale, 0);
  EXPECT_EQ(server_->ConfigStamp(), fake_.stamp);
  EXPECT_TRUE(Get(kTypeArray, 20));
  before = builds();
  // With the stale mark cleared, a further poll does not start another build.
  events->Poll();
  EXPECT_EQ(builds(), before);
}

TEST_F(ConsoleTreeTest, AServerThatCannotBeCheckedIsNotRetriedOnEveryTick) {
  ASSERT_TRUE(server_->CheckServer());
  // Marks the configuration stale by hand so the poll has a reason to rebuild, while every stamp
  // read now fails.
  server_->Flags().config_stale = 1;
  fake_.status_of["vxmGetTimeStamp"] = 0xa0008;
  auto stamps = [&] { return fake_.Count("vxmGetTimeStamp"); };
  REventDictionary* events = theDataStore->Events();
  events->Poll();
  const int after_first = stamps();
  events->Poll();
  // A second poll makes no further stamp calls, so a server whose check failed is not asked again
  // on the next tick.
  EXPECT_EQ(stamps(), after_first);
}

TEST_F(ConsoleTreeTest, ALostConnectionInTheBuildReleasesTheSessionUseItTook) {
  for (const char* table : {"vxmGetNextPhysicalComponent", "vxmGetNextLogicalComponent",
                            "vxmGetNextPhysicalConnection", "vxmGetNextLogicalConnection"}) {
    SCOPED_TRACE(table);
    ASSERT_TRUE(server_->CheckServer());
    uint32_t opened = 0;
    // Opens a session first so the use count includes the caller's own use. A failing build must
    // then leave that count as it was.
    ASSERT_EQ(server_->Execute(CMD_OPEN_SESSION, opened), 0u);  // the caller's own use
    const int32_t uses = server_->UseCount();
    // One table at a time returns a nonzero status partway through the build.
    fake_.status_of[table] = 0xa0008;
    server_->BuildTree();
    EXPECT_EQ(server_->UseCount(), uses);
    fake_.status_of.erase(table);
    // After the caller releases its own use, no session may remain; an extra use left behind by
    // the build would keep it open.
    server_->ReleaseSession();
    EXPECT_FALSE(server_->HasSession());
  }
}

TEST_F(ConsoleTreeTest, ABusyStoreDoesNotSpinForever) {
  // Holds the store in a server call, so CheckServer must return false instead of waiting.
  // EndServerCall must follow, or the store stays busy for later tests.
  theDataStore->BeginServerCall();
  EXPECT_FALSE(server_->CheckServer());
  theDataStore->EndServerCall();
}

TEST_F(ConsoleTreeTest, ARefusingServerStopsTheBuildQuietly) {
  uint32_t opened = 0;
  server_->Execute(CMD_OPEN_SESSION, opened);
  // This value equals kStatusGuestsDisabled. BuildTree still returns true: the physical part built
  // before the refusal is kept, and the logical array is not.
  fake_.status_of["vxmGetNextLogicalComponent"] = 0x30013;
  recorder_.seen.clear();
  EXPECT_TRUE(server_->BuildTree());
  EXPECT_TRUE(Get(kTypeAdapter, 2));
  EXPECT_EQ(Get(kTypeArray, 20), nullptr);
}

TEST_F(ConsoleTreeTest, TheNewestEventIsQueuedAndTheConnectionAnnounced) {
  // Three events share time 5000 and carry numbers 1 to 3, so the newest time recorded must be
  // 5000.
  api::ApiEvent e{};
  e[api::kEvSeverity] = 3;
  platform::StoreU32(e.data() + api::kEvTime, 5000);
  for (uint32_t n = 1; n <= 3; ++n) {
    platform::StoreU32(e.data() + api::kEvNumber, n);
    fake_.events.push_back(e);
  }
  ASSERT_TRUE(server_->CheckServer());
  EXPECT_GE(fake_.Count("rmNotifyActive"), 1);
  EXPECT_EQ(server_->Flags().event_cursor_started, 1);
  EXPECT_EQ(server_->NewestEventTime(), 5000u);
}

}  // namespace
}  // namespace vmr::console::testing
