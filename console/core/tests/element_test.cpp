/*
 * Tests the console's element model: key equality and hashing, saving and restoring elements, the
 * fixed-size component record, copying, two-way links, removal of subtrees, cyclic links and event
 * propagation by level. Tests built on the fixture create elements through Put, which inserts each
 * one into the data store's dictionary for its type and hands back the stored element. Every link
 * call and removal then acts on those stored elements, so their effects can be checked with Find.
 * The propagation test swaps in dictionaries whose elements count the events they receive, through
 * a map that is reachable only while that test runs.
 */
#include <gtest/gtest.h>

#include <map>

#include "console/core/events/event_element.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/job_element.h"
#include "console/core/model/notification_codes.h"
#include "console/core/tests/store_fixture.h"
#include "platform/persist/record_file.h"

namespace vmr::console::testing {
namespace {

using persist::RecordFile;

TEST(ConsoleElementKeyTest, EqualityAndHash) {
  EXPECT_EQ(RElementKey(1, 1), RElementKey(1, 1));
  EXPECT_NE(RElementKey(1, 1), RElementKey(1, 2));
  EXPECT_NE(RElementKey(1, 1).Hash(), RElementKey(1, 2).Hash());
  // The expected hash keeps the number's low part and ORs in the system shifted left by four: (2,
  // 0x12345) gives 0x2345 | 0x20 = 0x2365.
  EXPECT_EQ(RElementKey(2, 0x12345).Hash(), (0x2345u | (2u << 4)));
  EXPECT_TRUE(RElementKey::Null().IsNull());
  // SystemKey keeps the system and sets the number to 1, so (3, 9) maps to (3, 1).
  EXPECT_EQ(RElementKey(3, 9).SystemKey(), RElementKey(3, 1));
}

class ConsoleElementTest : public StoreTest {
 protected:
  // Stores an element of `type` with key (1, n) and answers the stored one.
  RElement* Put(int32_t type, int32_t n) {
    auto e = NewElement(type);
    e->SetKey(RElementKey(1, n));
    theDataStore->Dictionary(type)->Insert(*e);
    // The pointer comes from Find, not from `e`, which is released when Put returns; callers must
    // only use the dictionary's element.
    return theDataStore->Dictionary(type)->Find(RElementKey(1, n));
  }
  bool Stored(int32_t type, int32_t n) {
    return theDataStore->Dictionary(type)->Find(RElementKey(1, n)) != nullptr;
  }
};

TEST_F(ConsoleElementTest, PersistentFormsRoundTrip) {
  RElement* adapter = Put(kTypeAdapter, 2);
  Put(kTypeChannel, 3);
  Put(kTypeArray, 20);
  // AddLink fails for a key that is not stored, so the channel is Put beforehand and the result is
  // asserted.
  ASSERT_TRUE(adapter->AddLink(kTypeChannel, RElementKey(1, 3)));
  adapter->AppendParentLink(RLink(kTypeArray, RElementKey(1, 20)));
  adapter->SetState(7);
  api::ApiComponent record = MakeComponent(2);
  // A changed byte shows that the restored record carries the saved bytes, not a fresh component.
  record[100] = 0x42;
  adapter->SetRecord(record.data(), record.size());

  auto f = RecordFile::InMemory();
  persist::SaveRecursive(*f, adapter);
  // Restoring reads from the current position, so the file is rewound first.
  f->SeekToBegin();
  auto back = persist::RestoreRecursiveAs<RElement>(*f);
  ASSERT_TRUE(back);
  // The restore must rebuild the adapter's own class, not just a plain element.
  EXPECT_NE(dynamic_cast<RHAdapterElement*>(back.get()), nullptr);
  EXPECT_EQ(back->Key(), RElementKey(1, 2));
  EXPECT_EQ(back->State(), 7);
  EXPECT_EQ(back->Record(), adapter->Record());
  ASSERT_EQ(back->ChildLinks().size(), 1u);
  EXPECT_TRUE(back->ChildLinks()[0].Matches(kTypeChannel, RElementKey(1, 3)));
  ASSERT_EQ(back->ParentLinks().size(), 1u);
  EXPECT_TRUE(back->ParentLinks()[0].Matches(kTypeArray, RElementKey(1, 20)));
  // Nothing may be left unread: the restore consumes exactly what the save wrote.
  EXPECT_EQ(f->Remaining(), 0u);

  // A server: its record, name, description, transport and proxy flag; never the password.
  RSystemElement server;
  server.SetKey(RElementKey(3, 1));
  server.SetName("alpha");
  server.SetDescription("the first");
  server.SetPassword("hunter2");
  server.SetTransport(kTransportSpx);
  server.SetProxyFlag(0);
  server.SetState(kServerLocked);
  server.SetConfigStamp(55);
  auto g = RecordFile::InMemory();
  persist::SaveRecursive(*g, &server);
  std::string bytes(g->Bytes().begin(), g->Bytes().end());
  // The password set above must not appear anywhere in the saved bytes.
  EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
  g->SeekToBegin();
  auto s = persist::RestoreRecursiveAs<RSystemElement>(*g);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Name(), "alpha");
  EXPECT_EQ(s->Description(), "the first");
  EXPECT_EQ(s->Transport(), kTransportSpx);
  EXPECT_EQ(s->ProxyFlag(), 0);
  // Restored: connected-to-be-checked, password expired, stamp forgotten, no session.
  EXPECT_EQ(s->State(), kServerConnected);
  EXPECT_EQ(s->Flags().password_time, kPasswordExpired);
  EXPECT_EQ(s->Flags().never_connected, 1);
  EXPECT_EQ(s->ConfigStamp(), 0u);
  EXPECT_FALSE(s->HasSession());
  EXPECT_TRUE(s->ChildLinks().empty());
}

TEST_F(ConsoleElementTest, RecordKeepsExactly635Bytes) {
  RArrayElement a;
  api::ApiComponent full = MakeComponent(6);
  a.SetRecord(full.data(), full.size());
  EXPECT_EQ(a.Record().size(), 635u);
  EXPECT_EQ(a.Record()[634], 0xAB);
  uint8_t shorter[10] = {6, 0, 9, 9, 9, 9, 9, 9, 9, 9};
  // A shorter input is copied into the front of the record and the rest is zeroed. Bytes 10 to
  // 634, including the earlier 0xAB at 634, read 0 afterwards.
  a.SetRecord(shorter, sizeof shorter);
  EXPECT_EQ(a.Record()[9], 9);
  EXPECT_EQ(a.Record()[10], 0);
  EXPECT_EQ(a.Record()[634], 0);
}

TEST_F(ConsoleElementTest, CopyOntoItselfChangesNothing) {
  RSystemElement s;
  s.SetName("x");
  s.SetKey(RElementKey(4, 1));
  // Copying an element onto itself must leave its name and key intact.
  s.CopyFrom(s);
  EXPECT_EQ(s.Name(), "x");
  EXPECT_EQ(s.Key(), RElementKey(4, 1));
  RJobElement j;
  EXPECT_EQ(j.Job()[api::job::kPriority], 32);
  // Copy keeps the dynamic type, so a job element copies as a job element.
  auto copy = j.Copy();
  EXPECT_NE(dynamic_cast<RJobElement*>(copy.get()), nullptr);
}

TEST_F(ConsoleElementTest, LinksAreAddedOnceAndBothWays) {
  RElement* channel = Put(kTypeChannel, 3);
  RElement* device = Put(kTypeDevice, 4);
  // The first link succeeds; a second identical link or a link to an unknown key returns false and
  // adds nothing.
  EXPECT_TRUE(channel->AddLink(kTypeDevice, device->Key()));
  EXPECT_FALSE(channel->AddLink(kTypeDevice, device->Key()));    // already there
  EXPECT_FALSE(channel->AddLink(kTypeDevice, RElementKey(1, 99)));  // unknown element
  EXPECT_EQ(channel->ChildLinks().size(), 1u);
  ASSERT_EQ(device->ParentLinks().size(), 1u);
  EXPECT_TRUE(device->ParentLinks()[0].Matches(kTypeChannel, channel->Key()));
  // NextLinked moves the cursor past each match it returns and returns nullptr once the children
  // run out.
  size_t cursor = 0;
  EXPECT_EQ(channel->NextLinked(&cursor, kTypeDevice, true), device);
  EXPECT_EQ(channel->NextLinked(&cursor, kTypeDevice, true), nullptr);
}

TEST_F(ConsoleElementTest, RemovingTheLastParentTakesTheSubtreeAway) {
  RElement* server = Put(kTypeAdapter, 2);  // stands for the top of the tree
  RElement* channel = Put(kTypeChannel, 3);
  Put(kTypeDevice, 4);
  Put(kTypeDevice, 5);
  RElement* drive = Put(kTypeDrive, 6);
  server->AddLink(kTypeChannel, RElementKey(1, 3));
  channel->AddLink(kTypeDevice, RElementKey(1, 4));
  channel->AddLink(kTypeDevice, RElementKey(1, 5));
  drive->AddLink(kTypeDevice, RElementKey(1, 5));  // device 5 has a second parent
  // Removing the channel's only parent link removes the channel from the store. Device 4 goes with
  // it because the channel was its only parent, while device 5 stays and only loses its channel
  // parent.
  server->RemoveChildLink(kTypeChannel, RElementKey(1, 3));
  EXPECT_FALSE(Stored(kTypeChannel, 3));
  EXPECT_FALSE(Stored(kTypeDevice, 4));
  EXPECT_TRUE(Stored(kTypeDevice, 5));  // still under the drive
  RElement* d5 = theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(1, 5));
  ASSERT_EQ(d5->ParentLinks().size(), 1u);
  EXPECT_TRUE(d5->ParentLinks()[0].Matches(kTypeDrive, RElementKey(1, 6)));
}

TEST_F(ConsoleElementTest, CyclicLinksNeitherLoopNorCrash) {
  RElement* a = Put(kTypeDevice, 4);
  RElement* b = Put(kTypeDrive, 6);
  a->AddLink(kTypeDrive, b->Key());
  b->AddLink(kTypeDevice, a->Key());  // equal levels, both ways
  // With a and b linked both ways, propagation and the descendant search must still return.
  a->PropagateEvent(kServiceEvent, nullptr, false);
  EXPECT_EQ(a->FindDescendant(kTypeArray, RElementKey(1, 99), true), nullptr);
  RElement* top = Put(kTypeChannel, 3);
  top->AddLink(kTypeDevice, a->Key());
  top->RemoveChildLink(kTypeDevice, a->Key());  // a's other parent b keeps it
  EXPECT_TRUE(Stored(kTypeDevice, 4));
  // a loses its last parent and is removed; b's only parent was a, so b goes as well.
  b->RemoveChildLink(kTypeDevice, a->Key());  // last parent of a: a goes, and b with it
  EXPECT_FALSE(Stored(kTypeDevice, 4));
  EXPECT_FALSE(Stored(kTypeDrive, 6));
}

// Elements that count the events they are handed.
std::map<RElementKey, int>* g_events = nullptr;
// Each event an element receives adds one to the count under its key in g_events, which must point
// at a live map while events are delivered.
class CountingElement : public RElement {
 public:
  explicit CountingElement(int32_t type) : RElement(type) {}
  std::unique_ptr<RElement> NewSpecies() const override {
    return std::make_unique<CountingElement>(Type());
  }
  void OnEvent(uint32_t, const uint8_t*) override { ++(*g_events)[Key()]; }
};
class CountingDictionary : public RElementDictionary {
 public:
  using RElementDictionary::RElementDictionary;
  // Elements the dictionary creates are counting elements, and NewSpecies keeps them so.
  std::unique_ptr<RElement> CreateElement() const override {
    return std::make_unique<CountingElement>(Type());
  }
};

TEST_F(ConsoleElementTest, PropagateEventFollowsTheLevels) {
  std::map<RElementKey, int> events;
  g_events = &events;
  for (int32_t type : {kTypeArrayGroup, kTypeArray, kTypeDrive, kTypeDevice, kTypeSpare}) {
    // These dictionaries replace the stored ones before any Put, so every element in this test
    // counts its events.
    theDataStore->InstallDictionary(type, std::make_unique<CountingDictionary>(type));
  }
  // group(2) -> array(3) -> drive(5) -> device(5); spare(4) -> array(3).
  RElement* group = Put(kTypeArrayGroup, 10);
  RElement* array = Put(kTypeArray, 11);
  RElement* drive = Put(kTypeDrive, 12);
  RElement* device = Put(kTypeDevice, 13);
  RElement* spare = Put(kTypeSpare, 14);
  group->AddLink(kTypeArray, array->Key());
  array->AddLink(kTypeDrive, drive->Key());
  drive->AddLink(kTypeDevice, device->Key());
  spare->AddLink(kTypeArray, array->Key());
  struct Case {
    const char* what;
    RElement* from;
    bool upward;
    std::vector<int32_t> reached;  // element numbers, each once
  } cases[] = {
      // Down from the array: the drive and, at the same level, the device.
      {"array down", array, false, {11, 12, 13}},
      // Up from the array: the group (level 2); not the spare (level 4 above it).
      {"array up", array, true, {10, 11}},
      // Up from the device: the drive (same level), the array, the group; the spare
      // is above the array's level and is left out.
      {"device up", device, true, {10, 11, 12, 13}},
      // Down from the spare: the array lies below the spare's level: not entered.
      {"spare down", spare, false, {14}},
  };
  for (const auto& c : cases) {
    // Counts are cleared per case so each case sees only its own propagation.
    events.clear();
    c.from->PropagateEvent(kServiceEvent, nullptr, c.upward);
    std::map<RElementKey, int> expected;
    // Each reached element must receive the event exactly once; a second visit or a missed one
    // fails the comparison.
    for (int32_t n : c.reached) expected[RElementKey(1, n)] = 1;
    EXPECT_EQ(events, expected) << c.what;
  }
  // The map is local to this test, so the global pointer is cleared before it goes out of scope.
  g_events = nullptr;
}

}  // namespace
}  // namespace vmr::console::testing
