// The configuration document over a store whose element tree the test lays out: the
// trees it builds, adapter pairs, the command bracket around configuration changes,
// and which views hear of an element's change.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "api/component_record.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_server.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/tests/support/local_session.h"
#include "console/config/tests/tree_recorder.h"
#include "console/config/views/object_commands.h"
#include "console/config/views/server_commands.h"
#include "console/core/model/notification_codes.h"
#include "console/core/files/string_table.h"
#include "console/core/tests/store_fixture.h"
#include "platform/bytes.h"

namespace vmr::console::config {
namespace {

using namespace api::comp;

// Records each (hint, object) pair the document passes to OnUpdate, in arrival order; Count and
// Told filter that record by hint, so a test can check how many objects were told, which ones, and
// in what order.
class Views : public ConfigViewPort {
 public:
  void OnUpdate(uint32_t hint, RUIData* object) override { seen.emplace_back(hint, object); }
  int Count(uint32_t hint) const {
    int n = 0;
    // The comparison adds 1 for a matching hint and 0 otherwise.
    for (const auto& s : seen) n += s.first == hint;
    return n;
  }
  // Keeps arrival order, so comparing with an expected vector also fixes the order in which the
  // document told the objects.
  std::vector<RUIData*> Told(uint32_t hint) const {
    std::vector<RUIData*> out;
    for (const auto& s : seen)
      if (s.first == hint) out.push_back(s.second);
    return out;
  }
  std::vector<std::pair<uint32_t, RUIData*>> seen;
};

// Keeps each message's id and text in two parallel vectors, so ids[i] and texts[i] come from the
// same ShowMessage call.
class Screen : public ConfigScreenPort {
 public:
  void ShowMessage(uint32_t id, const std::string& text) override {
    ids.push_back(id);
    texts.push_back(text);
  }
  std::vector<uint32_t> ids;
  std::vector<std::string> texts;
};

// Builds elements straight into the store under the server "alpha". Every key uses that server's
// system number, so the document built for that server finds them.
class DocumentTest : public console::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    server_ = List("alpha");
    // n_ is the system part of every key that Put makes, and the part that Object searches by.
    n_ = server_->Key().System();
  }
  // Inserts a copy of a new element keyed (n_, element) and returns the dictionary's own stored
  // element, found again by key. Links and notifications must use that stored element, not the
  // local one.
  RElement* Put(int32_t type, int32_t element, api::ApiComponent r) {
    auto e = NewElement(type);
    e->SetKey(RElementKey(n_, element));
    e->SetRecord(r.data(), kElementRecordSize);
    theDataStore->Dictionary(type)->Insert(*e);
    return theDataStore->Dictionary(type)->Find(RElementKey(n_, element));
  }
  // A fatal assertion here returns only from this helper, so the calling test goes on after a
  // failed link.
  static void LinkDown(RElement* upper, RElement* lower) {
    ASSERT_NE(upper->AddLink(lower->Type(), lower->Key()), nullptr);
  }
  // An empty partner serial names no partner. The adapter is always linked directly under the
  // server.
  RElement* PutAdapter(int32_t element, const char* serial, const char* partner) {
    api::ApiComponent r = console::testing::MakeComponent(api::kKindAdapter);
    platform::StoreText(r.data() + adapter::kModel, adapter::kModelSize, "Osprey");
    StoreFixedText(r.data() + adapter::kSerial, adapter::kSerialSize, serial);
    StoreFixedText(r.data() + adapter::kPairSerial, adapter::kSerialSize, partner);
    RElement* a = Put(kTypeAdapter, element, r);
    LinkDown(server_, a);
    return a;
  }
  // Adapter 2, channel 3, disks 4 to 6; array 10 on disks 4 and 5 (drives 11, 12)
  // with a dedicated spare 20 on disk 6.
  void LayOutArray() {
    RElement* a = PutAdapter(2, "S-1", "");
    RElement* ch = Put(kTypeChannel, 3, console::testing::MakeComponent(api::kKindChannel));
    LinkDown(a, ch);
    std::vector<RElement*> disks;
    for (int32_t i : {4, 5, 6}) {
      api::ApiComponent d = console::testing::MakeComponent(api::kKindDevice);
      // Each disk's SCSI id equals its element number, so disk 4 carries SCSI id 4.
      platform::StoreU16(d.data() + device::kScsiId, static_cast<uint16_t>(i));
      platform::StoreU32(d.data() + device::kState, kDeviceOk);
      disks.push_back(Put(kTypeDevice, i, d));
      LinkDown(ch, disks.back());
    }
    api::ApiComponent ar = console::testing::MakeComponent(api::kKindArray);
    platform::StoreText(ar.data() + array::kName, array::kNameSize, "DATA");
    RElement* array = Put(kTypeArray, 10, ar);
    LinkDown(server_, array);
    // Drives 11 and 12 sit on disks[0] and disks[1], which are disks 4 and 5. disks[2], disk 6, is
    // left for the spare.
    for (int i = 0; i < 2; ++i) {
      RElement* drive = Put(kTypeDrive, 11 + i, console::testing::MakeComponent(api::kKindMemberDrive));
      LinkDown(array, drive);
      LinkDown(drive, disks[i]);
    }
    api::ApiComponent sp = console::testing::MakeComponent(api::kKindSpare);
    platform::StoreU32(sp.data() + spare::kType, kSpareDedicated);
    RElement* spare = Put(kTypeSpare, 20, sp);
    LinkDown(array, spare);
    LinkDown(spare, disks[2]);
  }
  // Looks up the document's object of one kind by a key under this server.
  RUIData* Object(const CScDoc& doc, DocKind kind, int32_t element) {
    return doc.List(kind).FindByKey(RElementKey(n_, element));
  }

  RSystemElement* server_ = nullptr;
  int32_t n_ = 0;
};

// With no other element, the physical tree holds one node: the server's label, carrying the
// document's root object. The logical tree gets no node.
TEST_F(DocumentTest, ServerAloneGivesTheServerNodeAndAnEmptyLogicalTree) {
  CScDoc doc(server_->Key());
  TreeRecorder physical, logical;
  doc.FillPhysicalTree(physical);
  doc.FillLogicalTree(logical);
  ASSERT_EQ(physical.nodes.size(), 1u);
  EXPECT_EQ(physical.nodes[0].label, "System  alpha");
  EXPECT_EQ(physical.nodes[0].data, doc.Root());
  EXPECT_TRUE(logical.nodes.empty());
}

TEST_F(DocumentTest, DedicatedSparesDriveIsNeitherMemberNorToldAsOne) {
  LayOutArray();
  CScDoc doc(server_->Key());
  // The array's collected children are the disks under its member drives, in order 4 then 5. Disk
  // 6 is not among them because it sits under the spare.
  auto* array = Object(doc, kDocArrays, 10)->As<RUIArray>();
  std::vector<RUIScsi*> members;
  array->CollectChildren(members);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]->GetKey().Element(), 4);
  EXPECT_EQ(members[1]->GetKey().Element(), 5);
  auto* spare = Object(doc, kDocSpares, 20)->As<RUISpare>();
  EXPECT_TRUE(spare->IsDedicated());
  EXPECT_EQ(spare->Drive(), Object(doc, kDocDevices, 6));
  TreeRecorder logical;
  doc.FillLogicalTree(logical);
  // The spare appears indented under the array. The bracketed numbers are element numbers: [1]
  // after the array, [6] after the spare, its disk.
  EXPECT_EQ(logical.Dump(), "Array 'DATA' - Unused [1]\n  Spare for 'DATA' [6]\n");

  // An array event tells the array, its members and (code 13) its spares; the
  // spare's drive is not told as a member.
  Views views;
  doc.AddView(&views);
  RElement* stored = theDataStore->Dictionary(kTypeArray)->Find(RElementKey(n_, 10));
  // The array-status code tells four objects (array, disk 4, disk 5, spare). The plain change code
  // on the next call tells the same objects without the spare.
  theDataStore->Dictionary(kTypeArray)->Notify(kNoteArrayStatus23, stored);
  EXPECT_EQ(views.Told(kNoteArrayStatus23),
            (std::vector<RUIData*>{array, members[0], members[1], spare}));
  theDataStore->Dictionary(kTypeArray)->Notify(kNoteElementChanged, stored);
  EXPECT_EQ(views.Told(kNoteElementChanged), (std::vector<RUIData*>{array, members[0], members[1]}));
  // A device's change also tells its channel and its array, each once.
  views.seen.clear();
  // Disk 4's change reaches the disk itself, channel 3 and array 10, so three objects in all.
  RElement* disk = theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(n_, 4));
  theDataStore->Dictionary(kTypeDevice)->Notify(kNoteElementChanged, disk);
  EXPECT_EQ(views.Told(kNoteElementChanged).size(), 3u);
  // Another server's element, and a code the document does not follow, tell nobody.
  views.seen.clear();
  RSystemElement* beta = List("beta");
  auto other = NewElement(kTypeArray);
  // The key carries beta's system number, so no object of this document matches it, even though
  // the element number is 10 again.
  other->SetKey(RElementKey(beta->Key().System(), 10));
  theDataStore->Dictionary(kTypeArray)->Notify(kNoteElementChanged, other.get());
  theDataStore->Dictionary(kTypeArray)->Notify(kNoteFind, stored);
  EXPECT_TRUE(views.seen.empty());
}

// Each match gives both adapters the next pairing number, so two adapters that name
// each other are matched twice and both end with the second number.
TEST_F(DocumentTest, AdaptersThatNameEachOtherArePaired) {
  PutAdapter(2, "A-1", "B-1");
  PutAdapter(3, "B-1", "A-1");
  // No adapter has the serial "nobody", so adapter 4 gets no match: pair number 0 and no partner.
  PutAdapter(4, "C-1", "nobody");
  CScDoc doc(server_->Key());
  auto* a = Object(doc, kDocAdapters, 2)->As<RUIAdapter>();
  auto* b = Object(doc, kDocAdapters, 3)->As<RUIAdapter>();
  auto* c = Object(doc, kDocAdapters, 4)->As<RUIAdapter>();
  EXPECT_EQ(a->PairNumber(), 2);
  EXPECT_EQ(b->PairNumber(), 2);
  EXPECT_EQ(a->Partner(), b);
  EXPECT_EQ(b->Partner(), a);
  EXPECT_EQ(c->PairNumber(), 0);
  EXPECT_EQ(c->Partner(), nullptr);
}

TEST_F(DocumentTest, ConfigurationChangeDuringACommandWaitsForItsEnd) {
  LayOutArray();
  CScDoc doc(server_->Key());
  Views views;
  Screen screen;
  doc.AddView(&views);
  doc.SetScreen(&screen);
  RElementDictionary* arrays = theDataStore->Dictionary(kTypeArray);
  // The count before the command starts. The document is expected to remove one observer from this
  // dictionary when a reread begins, and put it back after the reload.
  const size_t observers = arrays->ObserverCount();

  // While a command is open, a beginning reread marks the configuration changed and tells views
  // that it is changing, once per begin (twice here). An ending reread does not rebuild.
  doc.BeginCommand();
  Systems().Notify(kNoteRereadBegins, server_);
  Systems().Notify(kNoteRereadEnds, server_);  // ignored while the command is open
  Systems().Notify(kNoteRereadBegins, server_);
  EXPECT_TRUE(doc.ConfigChanged());
  EXPECT_EQ(arrays->ObserverCount(), observers - 1);
  EXPECT_EQ(views.Count(kHintConfigChanging), 2);
  EXPECT_EQ(views.Count(kHintConfigReloaded), 0);

  // Closing the command with a change pending shows message 648 once and reloads once. It clears
  // both the change flag and the command flag and reattaches the observer, and array 10 is found
  // again afterwards.
  doc.EndCommand(true);
  EXPECT_EQ(screen.ids, (std::vector<uint32_t>{648}));
  EXPECT_EQ(screen.texts[0],
            "The command was not issued because there has been a configuration change.\n"
            "Retrieving new configuration.");
  EXPECT_EQ(views.Count(kHintConfigReloaded), 1);
  EXPECT_FALSE(doc.ConfigChanged());
  EXPECT_FALSE(doc.CommandInProgress());
  EXPECT_EQ(arrays->ObserverCount(), observers);
  EXPECT_NE(Object(doc, kDocArrays, 10), nullptr);

  // Without a command the reload rebuilds at once; without a change, EndCommand
  // does nothing but close the bracket.
  Systems().Notify(kNoteRereadEnds, server_);
  EXPECT_EQ(views.Count(kHintConfigReloaded), 2);
  // A bracket with no change in it shows no message and does not reload; the counts stay at 1 and
  // 2.
  doc.BeginCommand();
  doc.EndCommand(true);
  EXPECT_EQ(screen.ids.size(), 1u);
  EXPECT_EQ(views.Count(kHintConfigReloaded), 2);
  EXPECT_EQ(ConsoleString(61366),
            "The configuration has changed, and the operation may not proceed.  Please try again.");
}

TEST_F(DocumentTest, PictureSets) {
  CScDoc doc(server_->Key());
  // IndexOf gives an id's position in the set, and -1 for an id outside it. The tab set's mask
  // colour is checked as a raw value.
  EXPECT_EQ(doc.PhysicalImages().Ids().size(), 52u);
  EXPECT_EQ(doc.PhysicalImages().IndexOf(168), 0);
  EXPECT_EQ(doc.PhysicalImages().IndexOf(199), 27);
  EXPECT_EQ(doc.PhysicalImages().IndexOf(166), 49);
  EXPECT_EQ(doc.PhysicalImages().IndexOf(200), 50);
  EXPECT_EQ(doc.PhysicalImages().IndexOf(204), 51);
  EXPECT_EQ(doc.PhysicalImages().IndexOf(173), -1);
  EXPECT_EQ(doc.LogicalImages().IndexOf(224), 11);
  EXPECT_EQ(doc.TabImages().MaskColour(), 0x808000u);
}

// The bytes that the direct object commands send for each object, as the service
// reads them (the request's leading bytes; the console stamps what follows).
TEST_F(DocumentTest, ObjectCommandsSendTheirRequestBytes) {
  LayOutArray();
  // The server is marked connected before the document is built, and every object is refreshed
  // before the commands run.
  server_->SetState(kServerConnected);
  CScDoc doc(server_->Key());
  auto* array = Object(doc, kDocArrays, 10)->As<RUIArray>();
  auto* disk = Object(doc, kDocDevices, 4)->As<RUIScsi>();
  auto* spare = Object(doc, kDocSpares, 20)->As<RUISpare>();
  ASSERT_TRUE(array && disk && spare);
  for (RUIData* o : {static_cast<RUIData*>(array), static_cast<RUIData*>(disk), static_cast<RUIData*>(spare)})
    o->Refresh();
  // Scripted questions answer every confirmation with yes. The port is cleared again at the end so
  // later tests do not inherit it.
  test_support::ScriptedQuestions yes;
  SetQuestionPort(&yes);
  // One command per case: its trace label, a call that runs it and reports success, and the
  // leading bytes its last request must start with.
  struct Case {
    const char* what;
    std::function<bool()> run;
    std::vector<uint8_t> bytes;  // of the last request the command sends
  } const cases[] = {
      // Blinking stops with mode 2: an array or a spare by its own element, a drive as
      // a whole device (255), every adapter as a whole (255).
      {"array blink", [&] { return RunArrayBlink(doc, array); }, {0, 10, 0, 0, 0, 0, 0, 2}},
      {"drive blink", [&] { return RunDeviceBlink(doc, disk); }, {255, 4, 0, 0, 0, 0, 0, 2}},
      {"spare blink", [&] { return RunSpareBlink(doc, spare); }, {0, 20, 0, 0, 0, 0, 0, 2}},
      {"unblink all", [&] { return RunUnblinkAll(doc); }, {255, 2, 0, 0, 0, 0, 0, 2}},
      {"down a drive", [&] { return RunDownDrive(doc, disk); }, {4, 0, 0, 0}},
      {"reactivate", [&] { return RunArrayReactivate(doc, array); }, {10, 0, 0, 0}},
      {"first virtual device", [&] { return RunMakeFirstVirtual(doc, array); }, {10, 0, 0, 0, 255}},
  };
  // Each case starts from an empty captured request. Only the first bytes.size() bytes are
  // compared; the ASSERT_GE makes sure that prefix exists before it is sliced. Each command must
  // leave the command bracket closed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.last_request.clear();
    EXPECT_TRUE(c.run());
    ASSERT_GE(fake_.last_request.size(), c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(fake_.last_request.begin(), fake_.last_request.begin() + c.bytes.size()),
              c.bytes);
    EXPECT_FALSE(doc.CommandInProgress());
  }
  SetQuestionPort(nullptr);
}

}  // namespace
}  // namespace vmr::console::config
