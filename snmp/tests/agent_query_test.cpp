// Requests through the agent's entry point (error status and index, names and
// values), start-up failures and the diagnostic log, and the live values that are
// fetched when a column is read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/service_records.h"
#include "snmp/agent.h"
#include "snmp/tests/standard_config.h"
#include "snmp/varbind_util.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::snmp {
namespace {

using testing::FakeService;
using testing::MakeEvent;
using testing::StandardConfig;

// Builds the name of one table cell: the group's entry prefix, then the column, then the row. For
// example, Col(g, 2, 1) ends in .2.1.
Oid Col(int group, uint32_t column, uint32_t row) {
  Oid o = TableEntryPrefix(group);
  o.push_back(column);
  o.push_back(row);
  return o;
}

// A varbind list that frees itself.
struct Varbinds {
  // Allocates one entry for each name and writes each name in. Values are not set here, so the
  // tests set any value they need before a query.
  explicit Varbinds(std::vector<Oid> names) {
    VarBindListAlloc(&list, static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) OidFromVector(&list.list[i].name, names[i]);
  }
  // Freeing in the destructor means a test that stops at a failed ASSERT still releases the list
  // and any values the agent filled in.
  ~Varbinds() { VarBindListFree(&list); }
  Oid Name(size_t i) const { return OidToVector(list.list[i].name); }
  const VmrAsnAny& Value(size_t i) const { return list.list[i].value; }
  VmrVarBindList list{};
};

class AgentQueryTest : public ::testing::Test {
 protected:
  // The standard configuration goes into the fake service before Init, so the first load sees it.
  // c_ keeps the component indices the tests refer to.
  void Start() {
    c_ = MakeStandardConfig(svc_);
    ASSERT_TRUE(agent_.Init(0, nullptr, nullptr));
  }
  // Returns the error status of the request. The error index goes to the caller's index, and the
  // varbinds are resolved in place in v.
  int32_t Query(uint8_t type, Varbinds& v, int32_t* index) {
    int32_t status = -1;
    agent_.Query(type, &v.list, &status, index);
    return status;
  }
  // Reads through acyc_get rather than Query and expects the instance to be found. On a miss the
  // OID is printed, and the integer returned is whatever req.value holds.
  int32_t GetInt(const Oid& oid) {
    VariableRequest req;
    req.oid = oid;
    EXPECT_EQ(agent_.acyc_get(req), kAccessFound) << OidToString(oid);
    return req.value.integer;
  }
  // The operational-state row of a component of a kind.
  uint32_t OpRow(uint32_t component, uint32_t kind) {
    // WithMib runs the lambda on the store and returns its result. A result of 0 means no
    // operational-state row matched both the component and the kind.
    return agent_.WithMib([&](MibStore& s) {
      MibRow* r = s.FindIf(kGroupOperationalState, [&](const MibRow& r) {
        return r.component == component && r.kind == kind;
      });
      return r ? r->index : 0u;
    });
  }

  FakeService svc_;
  Agent agent_{svc_};
  StandardConfig c_{};
};

TEST_F(AgentQueryTest, GetNextPastTheLastInstanceNamesTheNextView) {
  Start();
  // Draining the trap at 133 is what writes trap-log row 1. The trap's enterprise and varbinds are
  // freed at once because only the row matters here.
  svc_.Deliver(MakeEvent(3, "VXMGR.MSG", 29));  // one trap-log row
  VmrOid e{};
  VmrVarBindList vbs{};
  int32_t g, s;
  uint32_t ts;
  ASSERT_TRUE(agent_.Trap(&e, &g, &s, &ts, &vbs));
  OidFree(&e);
  VarBindListFree(&vbs);

  // Column 3 of row 1 is the last instance of the trap log, so GETNEXT has to step past the table.
  Varbinds v({Col(kGroupTrapLog, 3, 1)});
  // The value is preset so that 144-145 can show it comes back unchanged while the name becomes
  // kNextViewOid.
  v.list.list[0].value.type = VMR_ASN_INTEGER;
  v.list.list[0].value.value.number = 77;
  int32_t index = -1;
  EXPECT_EQ(Query(VMR_PDU_GETNEXT, v, &index), VMR_SNMP_NO_ERROR);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(v.Name(0), kNextViewOid);
  EXPECT_EQ(v.Value(0).type, VMR_ASN_INTEGER);
  EXPECT_EQ(v.Value(0).value.number, 77);
}

TEST_F(AgentQueryTest, FirstFailingVarbindStopsTheRequest) {
  Start();
  Oid ok1 = Col(kGroupVolumeSet, 2, 1), bad = Col(kGroupVolumeSet, 2, 99),
      ok3 = Col(kGroupVolumeSet, 3, 1);
  Varbinds v({ok1, bad, ok3});
  int32_t index = -1;
  // The error index counts from 1, so 2 names the missing row 99.
  EXPECT_EQ(Query(VMR_PDU_GET, v, &index), VMR_SNMP_NO_SUCH_NAME);
  EXPECT_EQ(index, 2);
  // The first varbind was resolved before the failure. The third, after it, keeps its name and
  // stays unresolved.
  ASSERT_EQ(v.Value(0).type, VMR_ASN_OCTET_STRING);
  EXPECT_TRUE(v.Value(0).value.string.dynamic);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.Value(0).value.string.bytes),
                        v.Value(0).value.string.length),
            "UNNAMED SINGLE");  // singles come first
  EXPECT_EQ(v.Value(2).type, VMR_ASN_NULL);  // not resolved
  EXPECT_EQ(v.Name(2), ok3);
}

TEST_F(AgentQueryTest, SetIsReadOnlyOrNoSuchName) {
  Start();
  Varbinds exists({Col(kGroupStorageDevice, 2, 1), Col(kGroupStorageDevice, 3, 2)});
  int32_t index = -1;
  // Both instances exist, yet the index is 1: the first varbind already stops the SET as
  // read-only.
  EXPECT_EQ(Query(VMR_PDU_SET, exists, &index), VMR_SNMP_READ_ONLY);
  EXPECT_EQ(index, 1);
  Varbinds missing({kViewOid});
  // kViewOid is no instance, so the SET fails as no such name, again at index 1.
  EXPECT_EQ(Query(VMR_PDU_SET, missing, &index), VMR_SNMP_NO_SUCH_NAME);
  EXPECT_EQ(index, 1);
  Varbinds oid_value({Col(kGroupAssociation, 3, 1)});
  EXPECT_EQ(Query(VMR_PDU_GET, oid_value, &index), VMR_SNMP_NO_ERROR);
  EXPECT_EQ(oid_value.Value(0).type, VMR_ASN_OBJECT_IDENTIFIER);

  agent_.log().acyc_setverbose(true);
  ::testing::internal::CaptureStdout();
  Varbinds other({kViewOid});
  // A request type the agent does not resolve gives a general error and exactly one verbose log
  // line.
  EXPECT_EQ(Query(0xA2, other, &index), VMR_SNMP_GEN_ERR);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "resolve_varbind: unexpected request type\n");
}

// An answer from what the agent holds never asks the service, and is refused
// (nothing answered) wherever it would have to: a live value, a look at the service's
// stamp or a rebuild due, the MIB busy on another thread.
TEST_F(AgentQueryTest, AHeldAnswerNeverWaitsOnTheService) {
  vmr::testing::FakeClock clock;
  Start();
  // Says whether QueryHeld answered. The status is only meaningful when it did.
  auto held = [&](const Oid& oid, int32_t* status = nullptr) {
    Varbinds v({oid});
    int32_t s = -1, index = -1;
    const bool answered = agent_.QueryHeld(VMR_PDU_GET, &v.list, &s, &index);
    if (status != nullptr) *status = s;
    return answered;
  };
  const Oid name = Col(kGroupVolumeSet, 2, 1);
  Varbinds looked({name});
  int32_t index = -1;
  // A full Query first, so a look at the stamp has just happened. The call counts taken after it
  // are the baseline that 218-219 compare against.
  ASSERT_EQ(Query(VMR_PDU_GET, looked, &index), VMR_SNMP_NO_ERROR);  // looks at the stamp
  const int stamps = svc_.time_stamp_calls, statistics = svc_.statistics_calls;

  int32_t status = -1;
  EXPECT_TRUE(held(name, &status));
  EXPECT_EQ(status, VMR_SNMP_NO_ERROR);
  // A missing row is still answered from what is held, as no such name.
  EXPECT_TRUE(held(Col(kGroupVolumeSet, 2, 99), &status));
  EXPECT_EQ(status, VMR_SNMP_NO_SUCH_NAME);
  EXPECT_FALSE(held(Col(kGroupPerformanceStats, 2, 1))) << "a live value";
  bool busy_answered = true;
  // The lambda holds the MIB while the other thread tries. Joining inside the lambda keeps the MIB
  // held for the whole attempt.
  agent_.WithMib([&](MibStore&) {
    std::thread other([&] { busy_answered = held(name); });
    other.join();
  });
  EXPECT_FALSE(busy_answered) << "the MIB busy";
  // This event asks for a rebuild, so from here held answers are refused until a full query
  // rebuilds.
  svc_.Deliver(MakeEvent(5, "VXMGR.MSG", 1));
  EXPECT_FALSE(held(name)) << "a rebuild due";
  // None of the refusals above reached the service.
  EXPECT_EQ(svc_.time_stamp_calls, stamps);
  EXPECT_EQ(svc_.statistics_calls, statistics);

  // The full Query carries out the due rebuild. After it, held answers resume until
  // kServiceCheckInterval passes on the fake clock.
  ASSERT_EQ(Query(VMR_PDU_GET, looked, &index), VMR_SNMP_NO_ERROR);  // rebuilds
  EXPECT_TRUE(held(name));
  clock.Advance(kServiceCheckInterval);
  EXPECT_FALSE(held(name)) << "a look at the stamp due";
}

TEST_F(AgentQueryTest, InitFailsWithoutTheService) {
  // Initialization of the service fails as not connected, before any configuration is loaded.
  svc_.initialize_status = api::kStatusNotConnected;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(agent_.Init(0, nullptr, nullptr));
  // The log is off, yet this one message is written.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "acyc_getglobalpath: unable to perform vxmApiInitialize call\n");
  EXPECT_FALSE(agent_.log().Verbose());
}

TEST_F(AgentQueryTest, InitFailsWhenEventsCannotBeRegistered) {
  // Start is not used because Init is expected to fail; the configuration is made so that only the
  // event registration fails.
  MakeStandardConfig(svc_);
  svc_.register_status = api::kStatusEventRegistration;
  agent_.log().acyc_setverbose(true);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(agent_.Init(0, nullptr, nullptr));
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("acyc_initialize: unable to register for VX Manager events\n"),
            std::string::npos);
}

TEST_F(AgentQueryTest, MarkerFileSwitchesTheLogOnIntoTheGlobalPath) {
  vmr::testing::TempRoot root;
  svc_.global_path = root.path().string();
  // An empty marker file in the service's global path turns the log on, and the log file is
  // written into the same path.
  std::ofstream(root.path() / kVerboseMarkerFile) << "";
  Start();
  std::ifstream in(root.path() / kLogFileName);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The log must begin with its header line.
  EXPECT_EQ(log.rfind("vmrmib.log\n", 0), 0u);
  EXPECT_NE(log.find("Physical component table:\n"), std::string::npos);
  EXPECT_NE(log.find("MIB successfully rebuilt\n"), std::string::npos);
  EXPECT_NE(log.find("vmrmib: SnmpExtensionInit completed successfully\n"), std::string::npos);
}

// Another agent of the machine writes the same log: a start adds to it, and keeps
// what the other wrote.
TEST_F(AgentQueryTest, AStartKeepsTheLinesOfAnotherAgent) {
  vmr::testing::TempRoot root;
  svc_.global_path = root.path().string();
  std::ofstream(root.path() / kVerboseMarkerFile) << "";
  // An existing log with another agent's header and line. 271 shows they stay at the start,
  // neither cut nor given a second header.
  std::ofstream(root.path() / kLogFileName) << "vmrmib.log\nthe other agent's line\n";
  Start();
  std::ifstream in(root.path() / kLogFileName);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.rfind("vmrmib.log\nthe other agent's line\n", 0), 0u);
  EXPECT_NE(log.find("vmrmib: SnmpExtensionInit completed successfully\n"), std::string::npos);
}

TEST_F(AgentQueryTest, OverallStatusFollowsTheWorstRow) {
  Start();
  // A scalar instance whose value is 1 while every row is well.
  const Oid overall = {1, 3, 6, 1, 4, 1, 64999, 2, 12, 14, 1, 0};
  EXPECT_EQ(GetInt(overall), 1);
  // A device whose SMART state predicts a failure.
  uint8_t* dev = svc_.Physical(c_.devices[5])->record.data();
  dev[api::comp::device::kCapabilities] = api::comp::kDevCapSmart;
  dev[api::comp::device::kSmartState] = api::comp::kSmartFailurePredicted;
  // 2 after a predicted failure, then 3 once an array is also critical: the overall status takes
  // the worst row.
  EXPECT_EQ(GetInt(overall), 2);
  EXPECT_EQ(GetInt(Col(kGroupOperationalState, 11, OpRow(c_.devices[5], kOpDevice))), 5);
  // And an array in the critical state.
  platform::StoreU32(svc_.Logical(c_.parity)->record.data() + api::comp::array::kState,
                     api::comp::kArrayCritical);
  EXPECT_EQ(GetInt(overall), 3);
  EXPECT_EQ(GetInt(Col(kGroupOperationalState, 10, OpRow(c_.parity, kOpArray))), 5);
}

TEST_F(AgentQueryTest, OperationalStatesAreFetchedAtTheRequest) {
  Start();
  // The row is found once. Later reads of the same row show the new state, since it is fetched at
  // each request.
  const uint32_t device_row = OpRow(c_.devices[0], kOpDevice);
  EXPECT_EQ(GetInt(Col(kGroupOperationalState, 10, device_row)), 3);  // OK
  platform::StoreU32(svc_.Physical(c_.devices[0])->record.data() + api::comp::device::kState,
                     api::comp::kDeviceDown);
  EXPECT_EQ(GetInt(Col(kGroupOperationalState, 10, device_row)), 5);
  // A channel answers its adapter's state.
  const uint32_t channel_row = OpRow(c_.channel1, kOpChannel);
  EXPECT_EQ(GetInt(Col(kGroupOperationalState, 10, channel_row)), 3);
  platform::StoreU32(svc_.Physical(c_.adapter)->record.data() + api::comp::adapter::kState,
                     api::comp::kAdapterDown);
  EXPECT_EQ(GetInt(Col(kGroupOperationalState, 10, channel_row)), 5);
  // A failed fetch answers "unknown" (stored as 2).
  svc_.component_status = api::kStatusNotConnected;
  EXPECT_EQ(GetInt(Col(kGroupOperationalState, 10, channel_row)), 2);
  EXPECT_EQ(GetInt(Col(kGroupOperationalState, 11, device_row)), 2);
  EXPECT_EQ(GetInt(Col(kGroupOperationalState, 4, device_row)), 2);
}

TEST_F(AgentQueryTest, StatisticsKeepTheLastGoodValue) {
  Start();
  svc_.statistics_value = 1234;
  // Each column maps to a selector and sub-selector pair: column 7 uses 6 and 1, column 31 uses 7
  // and 12, column 3 uses 3 and 0.
  EXPECT_EQ(GetInt(Col(kGroupPerformanceStats, 7, 1)), 1234);
  EXPECT_EQ(svc_.last_selector, 6u);
  EXPECT_EQ(svc_.last_sub_selector, 1u);
  EXPECT_EQ(GetInt(Col(kGroupPerformanceStats, 31, 1)), 1234);
  EXPECT_EQ(svc_.last_selector, 7u);
  EXPECT_EQ(svc_.last_sub_selector, 12u);
  EXPECT_EQ(GetInt(Col(kGroupPerformanceStats, 3, 1)), 1234);
  EXPECT_EQ(svc_.last_selector, 3u);
  EXPECT_EQ(svc_.last_sub_selector, 0u);
  // Fetches now fail. Column 7 keeps its last good 1234 rather than 99, and a cell with no good
  // read answers 0.
  svc_.statistics_status = api::kStatusBadParameter;
  svc_.statistics_value = 99;
  EXPECT_EQ(GetInt(Col(kGroupPerformanceStats, 7, 1)), 1234);
  EXPECT_EQ(GetInt(Col(kGroupPerformanceStats, 2, 2)), 0);  // never read well: 0
}

TEST_F(AgentQueryTest, ControllerUpTimeCountsFromTheStart) {
  vmr::testing::FakeClock clock;
  Start();
  // Uptime counts in seconds from Init: 90 seconds on the fake clock reads back as 90.
  clock.Advance(std::chrono::seconds(90));
  EXPECT_EQ(GetInt(Col(kGroupStorageController, 5, 1)), 90);
}

}  // namespace
}  // namespace vmr::snmp
