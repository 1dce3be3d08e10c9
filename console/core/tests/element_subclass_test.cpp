// The element classes: what each derives from its component record, the enclosure's
// status queries, and how each reacts to a delivered event.
#include <gtest/gtest.h>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/job_dictionary.h"
#include "console/core/model/job_element.h"
#include "console/core/model/notification_codes.h"
#include "console/core/tests/store_fixture.h"
#include "platform/bytes.h"

namespace vmr::console::testing {
namespace {

namespace comp = api::comp;

// Builds a zero-filled event carrying only a category and a status code at their fixed offsets, so
// every other field an element might read, such as a job number, stays 0 unless the test stores
// it.
api::ApiEvent Event(uint16_t category, uint16_t status) {
  api::ApiEvent e{};
  platform::StoreU16(e.data() + api::kEvCategory, category);
  platform::StoreU16(e.data() + api::kEvStatusCode, status);
  return e;
}

// Fixture whose elements all hang under one listed server; Put creates, stores and looks up
// elements so that links and dictionary lookups resolve as they would in the running console.
class ConsoleElementClassTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Every element key in these tests uses this server's system number, so keys built by Put,
    // Find and the link checks all match one another.
    server_ = List("alpha");
    n_ = server_->Key().System();
  }
  // Stores an element of `type` with index `i` and the record; answers the stored one.
  RElement* Put(int32_t type, int32_t i, const api::ApiComponent& record) {
    // The local element is only a template; the test goes on with the pointer that Find answers
    // from the dictionary.
    auto e = NewElement(type);
    e->SetKey(RElementKey(n_, i));
    e->SetRecord(record.data(), kElementRecordSize);
    theDataStore->Dictionary(type)->Insert(*e);
    return theDataStore->Dictionary(type)->Find(RElementKey(n_, i));
  }
  // Set in SetUp before any test body runs.
  RSystemElement* server_ = nullptr;
  int32_t n_ = 0;
};

// Adapter names come from the record: a family byte of 3 is expected to give "Osprey", and the
// model and driver texts are read from their fixed slots.
TEST_F(ConsoleElementClassTest, AdapterFamilyAndTexts) {
  api::ApiComponent r = MakeComponent(api::kKindAdapter);
  r[comp::adapter::kFamily] = 3;
  platform::StoreText(r.data() + comp::adapter::kModel, comp::adapter::kModelSize, "KRT-7");
  platform::StoreText(r.data() + comp::adapter::kDriverText, comp::adapter::kDriverTextSize,
                      "drv 2.1");
  RHAdapterElement a;
  a.SetRecord(r.data(), r.size());
  EXPECT_EQ(a.FamilyName(), "Osprey");
  EXPECT_EQ(a.ModelName(), "KRT-7");
  EXPECT_EQ(a.SecondText(), "drv 2.1");
  // A family byte past the table keeps the name it had.
  r[comp::adapter::kFamily] = 9;
  a.SetRecord(r.data(), r.size());
  EXPECT_EQ(a.FamilyName(), "Osprey");
  // The copy is expected to carry the same family name, including one kept from an earlier record.
  auto copy = a.Copy();
  EXPECT_EQ(static_cast<RHAdapterElement&>(*copy).FamilyName(), "Osprey");
}

// Each text query reads no further than its own slot, so runs of 'x' with no terminator give
// lengths of 9, 17 and 5 rather than spilling into the next field.
TEST_F(ConsoleElementClassTest, TextsStopAtTheirSlotEvenWithoutTerminator) {
  api::ApiComponent r = MakeComponent(api::kKindDevice);
  std::fill(r.begin() + 42, r.begin() + 80, 'x');  // vendor, product and revision unterminated
  platform::StoreU32(r.data() + comp::device::kState, comp::kDeviceDown);
  RDeviceElement d;
  d.SetRecord(r.data(), r.size());
  EXPECT_EQ(d.Vendor().size(), 9u);
  EXPECT_EQ(d.Product().size(), 17u);
  EXPECT_EQ(d.Revision().size(), 5u);
  // State maps the record's device state to a small number: kDeviceDown is expected to give 1 and
  // kDeviceOk to give 2.
  EXPECT_EQ(d.State(), 1);  // down
  platform::StoreU32(r.data() + comp::device::kState, comp::kDeviceOk);
  d.SetRecord(r.data(), r.size());
  EXPECT_EQ(d.State(), 2);
}

// A drive record names device 4, and storing the drive links it to that device and copies the
// device's state of 2.
TEST_F(ConsoleElementClassTest, DriveLinksItsDeviceOnceAndTakesItsState) {
  api::ApiComponent dev = MakeComponent(api::kKindDevice);
  platform::StoreU32(dev.data() + comp::device::kState, comp::kDeviceOk);
  RElement* device = Put(kTypeDevice, 4, dev);
  api::ApiComponent drv = MakeComponent(api::kKindMemberDrive);
  platform::StoreU32(drv.data() + comp::drive::kDevice, 4);
  platform::StoreText(drv.data() + comp::drive::kName, comp::drive::kNameSize, "d0");
  RElement* drive = Put(kTypeDrive, 21, drv);
  ASSERT_EQ(drive->ChildLinks().size(), 1u);
  EXPECT_EQ(drive->State(), 2);
  EXPECT_EQ(static_cast<RDriveElement*>(drive)->Name(), "d0");
  // Setting the same record again must not add a second link on either side, so each count stays
  // at one.
  drive->SetRecord(drv.data(), drv.size());
  EXPECT_EQ(drive->ChildLinks().size(), 1u);
  EXPECT_EQ(device->ParentLinks().size(), 1u);
}

TEST_F(ConsoleElementClassTest, SpareLinksItsDevice) {
  Put(kTypeDevice, 5, MakeComponent(api::kKindDevice));
  api::ApiComponent sp = MakeComponent(api::kKindSpare);
  platform::StoreU32(sp.data() + comp::spare::kDevice, 5);
  platform::StoreText(sp.data() + comp::spare::kName, comp::spare::kNameSize, "hot");
  RElement* spare = Put(kTypeSpare, 23, sp);
  ASSERT_EQ(spare->ChildLinks().size(), 1u);
  // The spare's link key is built from the fixture's system number and the device number from the
  // record, here 5.
  EXPECT_EQ(spare->ChildLinks()[0].Key(), RElementKey(n_, 5));
  EXPECT_EQ(static_cast<RSpareElement*>(spare)->Name(), "hot");
}

// UpdateState rewrites the record's own state field: a device that no drive references becomes
// kDeviceUnconfigured, even though its record said kDeviceOk.
TEST_F(ConsoleElementClassTest, UnusedDiskIsMarkedUnconfigured) {
  api::ApiComponent dev = MakeComponent(api::kKindDevice);
  platform::StoreU32(dev.data() + comp::device::kState, comp::kDeviceOk);
  RElement* device = Put(kTypeDevice, 4, dev);
  device->UpdateState();
  EXPECT_EQ(platform::LoadU32(device->Record().data() + comp::device::kState),
            comp::kDeviceUnconfigured);
  // One used by a drive is left alone.
  RElement* other = Put(kTypeDevice, 5, dev);
  api::ApiComponent drv = MakeComponent(api::kKindSingleDrive);
  platform::StoreU32(drv.data() + comp::drive::kDevice, 5);
  Put(kTypeDrive, 21, drv);
  other->UpdateState();
  EXPECT_EQ(platform::LoadU32(other->Record().data() + comp::device::kState), comp::kDeviceOk);
}

// An enclosure record of the SAF-TE format with the given counts and status bytes.
api::ApiComponent Enclosure(uint8_t fans, uint8_t supplies, uint8_t slots, uint8_t sensors) {
  // Only the counts are set; the offsets of each status block come from EnclosureLayoutOf, which
  // works them out from these counts.
  api::ApiComponent r = MakeComponent(api::kKindEnclosure);
  r[comp::enclosure::kType] = comp::kEnclosureSafte;
  r[comp::enclosure::kFanCount] = fans;
  r[comp::enclosure::kPowerSupplyCount] = supplies;
  r[comp::enclosure::kSlotCount] = slots;
  r[comp::enclosure::kSensorCount] = sensors;
  return r;
}

TEST_F(ConsoleElementClassTest, EnclosureStatusQueries) {
  api::ApiComponent r = Enclosure(3, 7, 2, 2);
  // The layout is dereferenced without a check, so these counts must give a layout that fits the
  // record.
  auto l = *comp::EnclosureLayoutOf(r.data());
  // Three fans: bytes 0, 1 and 0x80 are expected to read as operational, malfunctioning and
  // absent, and fan 3, past the count, as unknown.
  const uint8_t fans[] = {0, 1, 0x80};
  // Seven supply bytes map to states 1 to 6 for the first six and 0 for the seventh; index 7 is
  // past the count and also answers 0.
  const uint8_t supplies[] = {0, 1, 16, 17, 33, 0x80, 5};
  std::copy(std::begin(fans), std::end(fans), r.begin() + l.fans);
  std::copy(std::begin(supplies), std::end(supplies), r.begin() + l.supplies);
  r[l.door] = 1;
  // The expected temperatures are each ten below the stored signed byte: 80 gives 70 and 0xF6,
  // which is -10, gives -20; sensor 2 is past the count and answers 0.
  r[l.sensors] = 80;
  r[l.sensors + 1] = 0xF6;  // -10
  // Bit 0 of this alerts word is set and bit 1 is clear, so sensor 0 alerts and sensor 1 does not;
  // index 16 lies beyond the 16 bits and answers false.
  platform::StoreU16(r.data() + l.alerts, 0x0081);
  platform::StoreText(r.data() + comp::enclosure::kVendor, comp::enclosure::kVendorSize, "ACME");
  REnclosureElement e;
  e.SetRecord(r.data(), r.size());
  ASSERT_TRUE(e.Valid());
  EXPECT_EQ(e.Vendor(), "ACME");
  const int want_fans[] = {kFanOperational, kFanMalfunctioning, kFanAbsent, kFanUnknown};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e.FanState(i), want_fans[i]) << i;
  const int want_supplies[] = {1, 2, 3, 4, 5, 6, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(e.PowerSupplyState(i), want_supplies[i]) << i;
  EXPECT_EQ(e.DoorLockState(0), kDoorStatusUnlocked);
  EXPECT_EQ(e.DoorLockState(1), kDoorUnknown);
  EXPECT_EQ(e.Temperature(0), 70);
  EXPECT_EQ(e.Temperature(1), -20);
  EXPECT_EQ(e.Temperature(2), 0);
  EXPECT_TRUE(e.TemperatureAlert(0));
  EXPECT_FALSE(e.TemperatureAlert(1));
  EXPECT_TRUE(e.OverTemperature());
  EXPECT_FALSE(e.TemperatureAlert(16));
}

// Three ways an enclosure record must be refused: another format byte, a status word of 2, and
// counts of 255 whose blocks would run past the record.
TEST_F(ConsoleElementClassTest, EnclosureOfAnotherFormatOrWithHugeCountsAnswersZero) {
  struct Case {
    const char* what;
    uint8_t format;
    uint32_t status_word;
    uint8_t count;
  } cases[] = {
      {"format 1", 1, 0, 2}, {"status word 2", 2, 2, 2}, {"counts past the record", 2, 0, 255}};
  for (const auto& c : cases) {
    api::ApiComponent r = Enclosure(c.count, c.count, c.count, c.count);
    r[comp::enclosure::kType] = c.format;
    platform::StoreU32(r.data() + comp::enclosure::kStatus, c.status_word);
    // The status area is cleared, and every query is still expected to answer 0 or false in each
    // case.
    std::fill(r.begin() + comp::enclosure::kStatusArea, r.begin() + comp::kBodySize, 0);
    REnclosureElement e;
    e.SetRecord(r.data(), r.size());
    EXPECT_EQ(e.FanState(0), 0) << c.what;
    EXPECT_EQ(e.PowerSupplyState(0), 0) << c.what;
    EXPECT_EQ(e.DoorLockState(0), 0) << c.what;
    EXPECT_EQ(e.Temperature(0), 0) << c.what;
    EXPECT_FALSE(e.OverTemperature()) << c.what;
  }
}

// Each row delivers one event and checks both the notes sent to the dictionary's observers and how
// many times the element fetched a fresh record from the service.
TEST_F(ConsoleElementClassTest, EventReactionsRefreshAndNotify) {
  Recorder arrays, devices, adapters;
  theDataStore->Dictionary(kTypeArray)->Attach(&arrays);
  theDataStore->Dictionary(kTypeDevice)->Attach(&devices);
  theDataStore->Dictionary(kTypeAdapter)->Attach(&adapters);
  api::ApiComponent renamed = MakeComponent(api::kKindArray);
  platform::StoreText(renamed.data() + comp::array::kName, comp::array::kNameSize, "new");
  // The fake service answers index 20 with a renamed record, so any array refresh replaces the
  // name; the check after the loop relies on this.
  fake_.records[20] = renamed;
  RElement* array = Put(kTypeArray, 20, MakeComponent(api::kKindArray));
  RElement* device = Put(kTypeDevice, 4, MakeComponent(api::kKindDevice));
  RElement* adapter = Put(kTypeAdapter, 2, MakeComponent(api::kKindAdapter));

  struct Case {
    RElement* element;
    Recorder* recorder;
    uint16_t category, status;
    std::vector<uint32_t> notes;
    int refreshes;
  } cases[] = {
      {array, &arrays, 0, 1, {kNoteArrayEvent, kNoteElementChanged}, 1},
      {array, &arrays, 1, 3, {kNoteArrayJobEvent, kNoteElementChanged}, 1},
      {array, &arrays, 3, 19, {kNoteElementChanged}, 1},
      {array, &arrays, 3, 23, {kNoteArrayStatus23, kNoteElementAlert}, 2},
      {array, &arrays, 3, 70, {kNoteElementAlert}, 1},
      {array, &arrays, 3, 99, {}, 0},
      {device, &devices, 2, 12, {kNoteElementChanged}, 1},
      {device, &devices, 7, 45, {}, 0},
      {device, &devices, 7, 99, {kNoteElementChanged}, 1},
      {device, &devices, 3, 99, {}, 0},
      {adapter, &adapters, 12, 141, {kNoteElementChanged}, 0},
      {adapter, &adapters, 12, 142, {kNoteElementChanged}, 1},
      {adapter, &adapters, 12, 70, {kNoteElementAlert}, 1},
  };
  for (auto& c : cases) {
    // Both the notes and the call counts are cleared per row, so each row's expectations hold on
    // their own.
    c.recorder->seen.clear();
    fake_.ClearCalls();
    api::ApiEvent e = Event(c.category, c.status);
    c.element->OnEvent(kServiceEvent, e.data());
    std::vector<uint32_t> got;
    for (auto& s : c.recorder->seen) got.push_back(s.first);
    EXPECT_EQ(got, c.notes) << c.category << "/" << c.status;
    EXPECT_EQ(fake_.Count("vxmGetLogicalComponent") + fake_.Count("vxmGetPhysicalComponent"),
              c.refreshes)
        << c.category << "/" << c.status;
  }
  // At least one array refresh fetched the renamed record, so the stored name is now "new".
  EXPECT_EQ(static_cast<RArrayElement*>(array)->Name(), "new");
  // The recorders live on the stack, so they are detached before the test returns.
  theDataStore->Dictionary(kTypeArray)->Detach(&arrays);
  theDataStore->Dictionary(kTypeDevice)->Detach(&devices);
  theDataStore->Dictionary(kTypeAdapter)->Detach(&adapters);
}

// When a job ends, the array remembers that job's key, built from the fixture's system number and
// the job number carried in the event, here 77.
TEST_F(ConsoleElementClassTest, ArrayKeepsTheKeyOfTheJobThatEnded) {
  RElement* array = Put(kTypeArray, 20, MakeComponent(api::kKindArray));
  api::ApiEvent e = Event(api::kCatJobEnded, api::kJobEndCompleted);
  platform::StoreU32(e.data() + api::kEvJobNumber, 77);
  array->OnEvent(kServiceEvent, e.data());
  EXPECT_EQ(static_cast<RArrayElement*>(array)->LastJobKey(), RElementKey(n_, 77));
}

TEST_F(ConsoleElementClassTest, EnclosureEventSetsItsStatusWord) {
  RElement* enc = Put(kTypeEnclosure, 6, Enclosure(1, 1, 1, 1));
  // Category 13 events change the status word: status 0xF11E sets kEnclosureWordLost and 0xF121
  // sets kEnclosureWordBack.
  api::ApiEvent lost = Event(13, 0xF11E);
  enc->OnEvent(kServiceEvent, lost.data());
  EXPECT_EQ(static_cast<REnclosureElement*>(enc)->StatusWord(), kEnclosureWordLost);
  api::ApiEvent back = Event(13, 0xF121);
  enc->OnEvent(kServiceEvent, back.data());
  EXPECT_EQ(static_cast<REnclosureElement*>(enc)->StatusWord(), kEnclosureWordBack);
}

TEST_F(ConsoleElementClassTest, RemovedJobLeavesDuringPropagationWithoutHarm) {
  RJobElement job;
  job.SetKey(RElementKey(n_, 9));
  theDataStore->Jobs()->Insert(job);
  // The server's link is the job's only parent link; the removed event must drop it.
  ASSERT_TRUE(server_->AddLink(kTypeJob, RElementKey(n_, 9)));
  Recorder jobs;
  theDataStore->Jobs()->Attach(&jobs);
  api::ApiEvent removed = Event(api::kCatJob, api::kEvsJobRemoved);
  RElement* stored = theDataStore->Jobs()->Find(RElementKey(n_, 9));
  // The job removes its own last link (and so itself) while the event is handed up.
  stored->PropagateEvent(kServiceEvent, removed.data(), true);
  // Observers see the ended note exactly once, even though the job leaves the dictionary while the
  // event is still being passed to its parents.
  EXPECT_EQ(jobs.Count(kNoteJobEnded), 1);
  EXPECT_EQ(theDataStore->Jobs()->Find(RElementKey(n_, 9)), nullptr);
  EXPECT_TRUE(server_->ChildLinks().empty());
  // The recorder lives on the stack, so it is detached before the test ends.
  theDataStore->Jobs()->Detach(&jobs);
}

}  // namespace
}  // namespace vmr::console::testing
