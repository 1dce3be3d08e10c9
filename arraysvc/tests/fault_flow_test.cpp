// Drive faults: a failed member degrades its array, a spare takes over, a reconstruct
// runs to completion, with the events a console and the SNMP agent expect.
#include "arraysvc/catalogue.h"
#include "arraysvc/tests/test_support.h"

namespace vmr::arraysvc::test {
namespace {

namespace c = api::comp;

using Flow = std::vector<std::pair<uint16_t, uint16_t>>;

// (category, status) of the events, without progress reports and without the events
// of the verify of SYSTEM that runs in the default configuration.
Flow FlowOf(const std::vector<EventView>& events) {
  Flow f;
  for (const auto& e : events) {
    if (e.category == api::kCatJob && e.status == api::kEvsJobProgress) continue;
    // Events about SYSTEM are dropped only when they are not array events, so a change of SYSTEM's
    // own state still shows in the flow while its verify job's created, started and ended events
    // do not.
    if (e.logical == kSystemArray && e.category != api::kCatArray) continue;
    f.emplace_back(e.category, e.status);
  }
  return f;
}

// Reads the 32-bit state field of the component record; ArrayState does the same for an array,
// passing false where this passes true.
uint32_t DeviceState(Controller& ctl, uint32_t device) {
  return U32(Record(ctl, device, true), c::device::kState);
}
uint32_t ArrayState(Controller& ctl, uint32_t array) {
  return U32(Record(ctl, array, false), c::array::kState);
}

TEST(FaultFlow, FailedMemberIsReplacedByTheDedicatedSpareAndRebuilt) {
  Controller ctl = DefaultController();
  // Taken before the fault so the check below can show that the failure moved the configuration
  // stamp forward.
  const uint32_t stamp_before = ctl.stamp();
  ASSERT_EQ(ctl.FailDrive(kDataMembers[1]), api::kStatusOk);
  auto events = EventsAfter(ctl, 0);
  EXPECT_EQ(FlowOf(events),
            (Flow{{api::kCatDevice, api::kEvsDeviceDown},
                  {api::kCatArray, api::kEvsArrayCritical},
                  {api::kCatSpare, api::kEvsSpareUsed},
                  {api::kCatJob, api::kEvsJobCreated},
                  {api::kCatJobStarted, api::kEvsJobStarted},
                  {api::kCatConfiguration, api::kEvsConfigChanged}}));
  // Every event of the burst carries the stamp of the configuration it describes.
  EXPECT_GT(ctl.stamp(), stamp_before);
  // This covers every event of the burst, including those FlowOf leaves out, and each must carry
  // the new stamp rather than stamp_before.
  for (const auto& e : events) EXPECT_EQ(e.stamp, ctl.stamp());
  const EventView& down = events[0];
  EXPECT_EQ(down.physical, kDataMembers[1]);
  EXPECT_EQ(down.severity, api::kSevCritical);
  EXPECT_EQ(down.file, "VXMGR.MSG");
  EXPECT_FALSE(MessageText(down.file, down.message).empty());
  EXPECT_EQ(events[1].logical, kDataArray);
  EXPECT_EQ(events[2].logical, kDataSpare);
  EXPECT_EQ(events[2].physical, kDataSpareDevice);
  // The job number comes from the created event; the started event must name the same job, which
  // ties the two together.
  const uint32_t job = events[3].job;
  EXPECT_NE(job, 0u);
  EXPECT_EQ(events[4].job, job);
  EXPECT_EQ(events[4].logical, kDataArray);

  // The spare is a member now and is being rebuilt; the array is critical meanwhile.
  EXPECT_EQ(ArrayState(ctl, kDataArray), c::kArrayCritical);
  EXPECT_EQ(Record(ctl, kDataArray, false)[c::array::kUtility], c::kUtilityReconstruct);
  EXPECT_EQ(DeviceState(ctl, kDataSpareDevice), c::kDeviceInRecovery);
  EXPECT_TRUE(Record(ctl, kDataSpareDevice, true)[c::device::kFlags] & c::kDevReconstructTarget);
  EXPECT_EQ(DeviceState(ctl, kDataMembers[1]), c::kDeviceDown);
  bool spare_left = false;
  // Once the dedicated spare has been taken into DATA, it must no longer be listed among the
  // model's spares.
  for (const auto& s : ctl.model().spares) spare_left |= s.index == kDataSpare;
  EXPECT_FALSE(spare_left);

  // Marks where the reconstruct run begins, so the checks below see only the events that run
  // raises.
  const uint32_t before_run = NewestEvent(ctl);
  ctl.Advance(150);
  uint32_t percent = 0;
  uint8_t running = 1;
  ASSERT_EQ(ctl.PercentComplete(job, &percent, &running), api::kStatusOk);
  // After 150 units the rebuild is half done, so a whole rebuild takes 300; the further 200 carry
  // it past the end.
  EXPECT_EQ(percent, 50u);
  EXPECT_EQ(running, api::percent_request::kJobStillRunning);
  ctl.Advance(200);
  auto run = EventsAfter(ctl, before_run);
  std::vector<uint32_t> reported;
  for (const auto& e : run)
    if (e.category == api::kCatJob && e.status == api::kEvsJobProgress && e.job == job)
      reported.push_back(e.message);
  EXPECT_EQ(reported.size(), 9u);  // 10 % to 90 %
  Flow tail;
  // Keeps events that name the job or DATA, then removes the progress reports, so only the end of
  // the job and the array's return must remain, in that order.
  for (const auto& e : run)
    if (e.job == job || e.logical == kDataArray) tail.emplace_back(e.category, e.status);
  tail.erase(std::remove(tail.begin(), tail.end(),
                         std::pair<uint16_t, uint16_t>(api::kCatJob, api::kEvsJobProgress)),
             tail.end());
  EXPECT_EQ(tail, (Flow{{api::kCatJobEnded, api::kJobEndCompleted},
                        {api::kCatArray, api::kEvsArrayOnline}}));
  EXPECT_EQ(ArrayState(ctl, kDataArray), c::kArrayFaultTolerant);
  EXPECT_EQ(DeviceState(ctl, kDataSpareDevice), c::kDeviceOk);
  // A completed reconstruct records when it finished, so the field is no longer zero.
  EXPECT_NE(U32(Record(ctl, kDataArray, false), c::array::kLastReconstruct), 0u);
  ASSERT_EQ(ctl.PercentComplete(job, &percent, &running), api::kStatusOk);
  EXPECT_EQ(percent, 100u);
  EXPECT_EQ(running, api::percent_request::kJobNotRunning);
}

TEST(FaultFlow, APoolSpareServesAMirrorAndASecondFailureTakesItOffline) {
  Controller ctl = DefaultController();
  ASSERT_EQ(ctl.FailDrive(kSystemMembers[0]), api::kStatusOk);
  auto events = EventsAfter(ctl, 0);
  bool pool_used = false;
  for (const auto& e : events)
    pool_used |= e.category == api::kCatSpare && e.status == api::kEvsSpareUsed &&
                 e.physical == kPoolSpareDevice;
  // SYSTEM has no dedicated spare here, so the spare named in the event must be the pool's device.
  EXPECT_TRUE(pool_used);
  // The verify that ran on SYSTEM cannot go on.
  bool verify_failed = false;
  for (const auto& e : events)
    verify_failed |= e.category == api::kCatJobEnded && e.job == kRunningVerify &&
                     e.status == api::kJobEndFailed;
  EXPECT_TRUE(verify_failed);
  // The other member fails while the spare is rebuilt: no spare is left.
  const uint32_t mark = NewestEvent(ctl);
  ASSERT_EQ(ctl.FailDrive(kSystemMembers[1]), api::kStatusOk);
  EXPECT_EQ(ArrayState(ctl, kSystemArray), c::kArrayOffline);
  EXPECT_EQ(U32(Record(ctl, kSystemArray, false), c::array::kOfflineReason), c::kOfflineDownDrives);
  Flow flow;
  for (const auto& e : EventsAfter(ctl, mark)) flow.emplace_back(e.category, e.status);
  EXPECT_NE(std::find(flow.begin(), flow.end(),
                      std::pair<uint16_t, uint16_t>(api::kCatJobEnded, api::kJobEndFailed)),
            flow.end());
  EXPECT_NE(std::find(flow.begin(), flow.end(),
                      std::pair<uint16_t, uint16_t>(api::kCatArray, api::kEvsArrayOffline)),
            flow.end());
  // Failing it again is refused and changes nothing.
  uint32_t stamp = ctl.stamp();
  EXPECT_EQ(ctl.FailDrive(kSystemMembers[1]), api::kStatusBadState);
  // An unchanged stamp shows the refused failure left the configuration untouched.
  EXPECT_EQ(ctl.stamp(), stamp);
}

TEST(FaultFlow, AReinsertedMemberIsRebuiltInItsSlot) {
  Controller ctl = DefaultController();
  // With the pool spare gone, removing a SYSTEM member cannot pull in a spare, so the reinserted
  // drive itself must be rebuilt.
  ASSERT_EQ(ctl.DeleteSpare(kPoolSpareDevice, 0, true), api::kStatusOk);
  ASSERT_EQ(ctl.RemoveDrive(kSystemMembers[1]), api::kStatusOk);
  EXPECT_EQ(DeviceState(ctl, kSystemMembers[1]), c::kDeviceMissing);
  EXPECT_EQ(ArrayState(ctl, kSystemArray), c::kArrayCritical);
  // One of SYSTEM's two members is left present.
  EXPECT_EQ(U32(Record(ctl, kSystemArray, false), c::array::kMembersPresent), 1u);
  ASSERT_EQ(ctl.InsertDrive(kSystemMembers[1]), api::kStatusOk);
  EXPECT_EQ(DeviceState(ctl, kSystemMembers[1]), c::kDeviceInRecovery);
  EXPECT_EQ(Record(ctl, kSystemArray, false)[c::array::kUtility], c::kUtilityReconstruct);
  // 400 units is more than the 300 a rebuild takes at the rate shown in the first test.
  ctl.Advance(400);
  EXPECT_EQ(ArrayState(ctl, kSystemArray), c::kArrayFaultTolerant);
  EXPECT_EQ(DeviceState(ctl, kSystemMembers[1]), c::kDeviceOk);
  // A drive that is already present and healthy cannot be inserted again.
  EXPECT_EQ(ctl.InsertDrive(kSystemMembers[1]), api::kStatusBadState);
}

TEST(FaultFlow, AFailedSpareLeavesTheSparesAndAFreeDiskJustGoesDown) {
  Controller ctl = DefaultController();
  ASSERT_EQ(ctl.FailDrive(kDataSpareDevice), api::kStatusOk);
  Flow flow = FlowOf(EventsAfter(ctl, 0));
  EXPECT_EQ(flow, (Flow{{api::kCatDevice, api::kEvsDeviceDown},
                        {api::kCatSpare, api::kEvsDeleted},
                        {api::kCatConfiguration, api::kEvsConfigChanged}}));
  // Of the two spares, only the pool spare is left.
  EXPECT_EQ(ctl.model().spares.size(), 1u);
  const uint32_t mark = NewestEvent(ctl);
  // A disk that is in no array and is no spare raises no array or spare event, only down and the
  // configuration change.
  ASSERT_EQ(ctl.FailDrive(kFreeBig), api::kStatusOk);
  EXPECT_EQ(FlowOf(EventsAfter(ctl, mark)),
            (Flow{{api::kCatDevice, api::kEvsDeviceDown},
                  {api::kCatConfiguration, api::kEvsConfigChanged}}));
}

TEST(FaultFlow, RestartingTheLogChangesItsIdentityAndNumbering) {
  Controller ctl = DefaultController();
  ctl.RaiseEvent(api::kCatArray, 99, api::kSevWarning);
  // Two events, so the old log's newest number is at least 2.
  ctl.RaiseEvent(api::kCatArray, 99, api::kSevWarning);
  const uint32_t old_identity = ctl.events().identity();
  const uint32_t old_cursor = NewestEvent(ctl);
  ctl.RestartLog();
  EXPECT_NE(ctl.events().identity(), old_identity);
  api::ApiEvent e{};
  // The restarted log holds nothing until a new event is raised.
  EXPECT_EQ(ctl.events().Last(&e), api::kStatusNoEvents);
  ctl.RaiseEvent(api::kCatArray, 99, api::kSevWarning);
  ASSERT_EQ(ctl.events().Last(&e), api::kStatusOk);
  EXPECT_EQ(View(e).number, 1u);
  EXPECT_EQ(platform::LoadU32(e.data() + api::kEvLogIdentity), ctl.events().identity());
  // A reader whose cursor came from the old log still gets the new events.
  ASSERT_EQ(ctl.events().Next(old_cursor, &e), api::kStatusOk);
  EXPECT_EQ(View(e).number, 1u);
}

TEST(FaultFlow, InterfaceEventsNameTheirStatusInTheBusCatalogue) {
  Controller ctl = DefaultController();
  // An interface event's status doubles as its message number in the bus catalogue: 145 here
  // becomes message 145 of ZBUS.MSG.
  ASSERT_EQ(ctl.RaiseEvent(api::kCatInterface, 145, api::kSevCritical, kDataMembers[0]),
            api::kStatusOk);
  EventView v = View(ctl.events().history().back());
  EXPECT_EQ(v.file, "ZBUS.MSG");
  EXPECT_EQ(v.message, 145u);
  EXPECT_EQ(v.physical, kDataMembers[0]);
  EXPECT_FALSE(MessageText(v.file, v.message).empty());
  // A severity of 9 is refused before any event is logged.
  EXPECT_EQ(ctl.RaiseEvent(api::kCatArray, 1, 9), api::kStatusBadParameter);
}

}  // namespace
}  // namespace vmr::arraysvc::test
