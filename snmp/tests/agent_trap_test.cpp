// Traps from events through the agent: the varbinds and texts of each kind, the
// rebuilds some states ask for, the trap log, and a handover that fails.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>

#include "snmp/agent.h"
#include "snmp/tests/standard_config.h"
#include "snmp/varbind_util.h"
#include "testing/fake_clock.h"
#include "testing/log_recorder.h"
#include "testing/temp_root.h"

namespace vmr::snmp {
namespace {

using testing::AddArg;
using testing::AddStringArg;
using testing::FakeService;
using testing::MakeEvent;
using testing::StandardConfig;

struct ReceivedTrap {
  Oid enterprise;
  int32_t generic = 0, specific = 0;
  std::vector<std::pair<std::string, int64_t>> ints;  // name, value (INTEGER varbinds)
  std::vector<std::pair<std::string, std::string>> oids;  // name, value (OID varbinds)
  std::vector<std::string> order;  // the names in order
};

class AgentTrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = MakeStandardConfig(svc_);
    ASSERT_TRUE(agent_.Init(TickCount(), &trap_fd_, nullptr));
  }

  std::optional<ReceivedTrap> Next() {
    VmrOid ent{};
    VmrVarBindList vbs{};
    ReceivedTrap t;
    uint32_t ts = 0;
    if (!agent_.Trap(&ent, &t.generic, &t.specific, &ts, &vbs)) return std::nullopt;
    t.enterprise = OidToVector(ent);
    OidFree(&ent);
    for (uint32_t i = 0; i < vbs.length; ++i) {
      std::string name = OidToString(OidToVector(vbs.list[i].name));
      t.order.push_back(name);
      if (vbs.list[i].value.type == VMR_ASN_INTEGER)
        t.ints.emplace_back(name, vbs.list[i].value.value.number);
      else if (vbs.list[i].value.type == VMR_ASN_OBJECT_IDENTIFIER)
        t.oids.emplace_back(name, OidToString(OidToVector(vbs.list[i].value.value.object)));
    }
    VarBindListFree(&vbs);
    return t;
  }

  std::vector<std::string> TrapLogTexts() {
    return agent_.WithMib([](MibStore& s) {
      std::vector<std::string> texts;
      for (const MibRow& r : s.Rows(kGroupTrapLog)) texts.push_back(r.columns[2].text);
      return texts;
    });
  }

  int32_t TrapLogCount() {
    return agent_.WithMib([](MibStore& s) { return s.Scalar(kGroupTrapLogCount)->columns[1].integer; });
  }

  static std::string Vb(uint32_t id) { return "1.3.6.1.4.1.64999.2.12.9000." + std::to_string(id); }

  FakeService svc_;
  Agent agent_{svc_};
  StandardConfig c_{};
  int trap_fd_ = -1;
};

TEST_F(AgentTrapTest, PoolSpareAddedWithoutAVolumeSetNamesTheEnterprise) {
  svc_.Deliver(MakeEvent(3, "VXMGR.MSG", 29, api::kSevCritical));
  pollfd p{trap_fd_, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1);  // the trap descriptor is readable

  auto t = Next();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->enterprise, kViewOid);
  EXPECT_EQ(t->generic, 6);
  EXPECT_EQ(t->specific, 104);
  EXPECT_EQ(t->order, (std::vector<std::string>{Vb(9001), Vb(9002), Vb(9004)}));
  EXPECT_EQ(t->ints, (std::vector<std::pair<std::string, int64_t>>{{Vb(9001), 4}, {Vb(9004), 15}}));
  EXPECT_EQ(t->oids[0].second, "1.3.6.1.4.1.64999.2.12");
  EXPECT_EQ(TrapLogTexts(), (std::vector<std::string>{
                                "VolSetChg Sev: Crit OID: 1.3.6.1.4.1.64999.2.12 PoolSpareAdded"}));
  EXPECT_EQ(TrapLogCount(), 1);
  EXPECT_FALSE(Next());
}

TEST_F(AgentTrapTest, EachKindNamesItsRowAndStates) {
  struct Case {
    api::ApiEvent event;
    int32_t specific;
    std::vector<std::string> names;
    std::string text;
  };
  auto va = MakeEvent(0, "VXMGR.MSG", 18, api::kSevInformational);
  AddStringArg(va, "Mirror1");
  auto encl = MakeEvent(13, "VXMGR.MSG", 107, api::kSevWarning, c_.enclosure);
  AddArg(encl, api::kArgDecimal, 2);
  std::vector<Case> cases = {
      {MakeEvent(2, "VXMGR.MSG", 12, api::kSevCritical, c_.devices[2]), 103,
       {Vb(9001), Vb(9002), Vb(9003)},
       "StgDevChg Sev: Crit OID: 1.3.6.1.4.1.64999.2.12.2.1.1.1.3 Fail"},
      {va, 105, {Vb(9001), Vb(9002), Vb(9005), Vb(9006)},
       "VolSetAct Sev: Info OID: 1.3.6.1.4.1.64999.2.12.8.1.1.1.3 Rcnstrct Strt"},
      {MakeEvent(4, "VXMGR.MSG", 89, api::kSevWarning, c_.devices[9]), 106,
       {Vb(9001), Vb(9002), Vb(9007)},
       "SpareChg Sev: Warn OID: 1.3.6.1.4.1.64999.2.12.2.1.1.1.10 Not Functional"},
      {encl, 107, {Vb(9001), Vb(9002), Vb(9008), Vb(9009), Vb(9010)},
       "EnclChg Sev: Warn OID: 1.3.6.1.4.1.64999.2.12.4.1.1.1.1 Fan #2 Malfunc"},
      {MakeEvent(1, "VXMGR.MSG", 162, 0, c_.adapter), 101, {Vb(9001), Vb(9002), Vb(9003)},
       "StgCtlrChg Sev: Unk OID: 1.3.6.1.4.1.64999.2.12.3.1.1.1.1 BattReconSched"},
  };
  for (const Case& c : cases) {
    svc_.Deliver(c.event);
    auto t = Next();
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->specific, c.specific);
    EXPECT_EQ(t->order, c.names);
    EXPECT_EQ(TrapLogTexts().back(), c.text);
  }
}

TEST_F(AgentTrapTest, BridgeDeviceEventBecomesAControllerTrapAfterARebuild) {
  auto e = MakeEvent(12, "ZBUS.MSG", 0, api::kSevCritical, c_.bridge);
  platform::StoreU16(e.data() + api::kEvStatusCode, 146);
  int loads = svc_.time_stamp_calls;
  svc_.Deliver(e);
  auto t = Next();
  ASSERT_TRUE(t);
  // One look at the service's stamp, then the rebuild (a load) before the look-up.
  EXPECT_EQ(svc_.time_stamp_calls, loads + 2);
  EXPECT_EQ(t->specific, 101);
  EXPECT_EQ(t->ints.back(), (std::pair<std::string, int64_t>{Vb(9003), 1}));
  EXPECT_EQ(t->oids[0].second, "1.3.6.1.4.1.64999.2.12.3.1.1.1.2");
}

TEST_F(AgentTrapTest, ArrayAddedRebuildsSoTheNewArrayIsFound) {
  uint32_t added = svc_.AddArray("Fresh", api::comp::kRaid0, 0, 5);
  (void)added;
  auto e = MakeEvent(3, "VXMGR.MSG", 36, api::kSevInformational);
  AddStringArg(e, "Fresh");
  svc_.Deliver(e);
  auto t = Next();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->specific, 104);
  EXPECT_EQ(t->oids[0].second, "1.3.6.1.4.1.64999.2.12.8.1.1.1.5");
}

TEST_F(AgentTrapTest, EventsWithoutATrapAreDroppedAndLogged) {
  agent_.log().acyc_setverbose(true);
  auto missing = MakeEvent(3, "VXMGR.MSG", 9);
  AddStringArg(missing, "Nope");
  svc_.Deliver(missing);
  svc_.Deliver(MakeEvent(11, "VXMGR.MSG", 29));
  svc_.Deliver(MakeEvent(2, "VXMGR.MSG", 12, api::kSevCritical, 9999));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(Next());
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("acyc_obtain_volumeset_oid: volume set not found: Nope\n"), std::string::npos);
  EXPECT_NE(log.find("acyc_filltrapdata: unknown message category\n"), std::string::npos);
  EXPECT_NE(log.find("acyc_obtain_storagedevice_oid: storage device not found: 9999\n"),
            std::string::npos);
  EXPECT_EQ(agent_.QueuedEvents(), 0u);
  EXPECT_TRUE(TrapLogTexts().empty());
}

// A trap about a component the service added since the MIB was built finds it: the
// service's stamp moved, or the service came back with its event log started afresh
// (whatever its stamp says).
TEST_F(AgentTrapTest, AComponentAddedSinceTheBuildIsFoundAfterARebuild) {
  auto volume_set_event = [](const std::string& name, uint32_t log_identity) {
    auto e = MakeEvent(3, "VXMGR.MSG", 9);
    AddStringArg(e, name);
    platform::StoreU32(e.data() + api::kEvLogIdentity, log_identity);
    return e;
  };
  svc_.Deliver(volume_set_event("Data0", 1));
  ASSERT_TRUE(Next());

  svc_.AddArray("Moved", api::comp::kRaid0, 0, 5);
  svc_.MoveStamp();
  svc_.Deliver(volume_set_event("Moved", 1));
  auto t = Next();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->oids[0].second, "1.3.6.1.4.1.64999.2.12.8.1.1.1.5");

  svc_.AddArray("Restarted", api::comp::kRaid0, 0, 6);  // the stamp stays
  svc_.Deliver(volume_set_event("Restarted", 2));
  t = Next();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->oids[0].second, "1.3.6.1.4.1.64999.2.12.8.1.1.1.6");
}

// A trap whose component the MIB lacks while the service is as the MIB was built
// costs one look at the service's stamp and no rebuild, and is said in the system's
// log with its event number.
TEST_F(AgentTrapTest, AComponentTheServiceLacksIsSaidUnsentWithoutARebuild) {
  vmr::testing::LogRecorder recorded;
  auto missing = MakeEvent(3, "VXMGR.MSG", 9);
  AddStringArg(missing, "Nope");
  const int looks = svc_.time_stamp_calls;  // a load looks at the stamp first
  svc_.Deliver(missing);
  EXPECT_FALSE(Next());
  EXPECT_EQ(svc_.time_stamp_calls, looks + 1);
  const uint32_t number = platform::LoadU32(missing.data() + api::kEvNumber);
  EXPECT_EQ(recorded.From("vmrmib"),
            std::vector<std::string>{"the trap of event " + std::to_string(number) +
                                     " was not sent: the MIB has no row for its volume set \"Nope\""});
}

// Events the service's log dropped before the agent read them show as a gap in the
// numbers of one log: the agent says how many and which, once per gap. A new log
// (the service started afresh) numbers anew and is no gap.
TEST_F(AgentTrapTest, EventsGoneFromTheServiceLogAreSaidWithTheirNumbers) {
  vmr::testing::LogRecorder recorded;
  auto event = [](uint32_t number, uint32_t log_identity) {
    auto e = MakeEvent(2, "VXMGR.MSG", 12, api::kSevCritical);
    platform::StoreU32(e.data() + api::kEvNumber, number);
    platform::StoreU32(e.data() + api::kEvLogIdentity, log_identity);
    return e;
  };
  for (auto [number, identity] : std::vector<std::pair<uint32_t, uint32_t>>{
           {40, 7}, {41, 7}, {45, 7}, {47, 7}, {3, 8}, {4, 8}}) {
    svc_.Deliver(event(number, identity));
  }
  EXPECT_EQ(recorded.From("vmrmib"),
            (std::vector<std::string>{
                "3 events (42 to 44) were gone from the service's event log before the agent "
                "read them: their traps were not sent",
                "1 event (46) was gone from the service's event log before the agent read "
                "them: their traps were not sent"}));
}

// The event thread hands an event over while a trap is being built (which may
// rebuild the whole MIB): it does not wait for that build.
TEST(AgentEventQueueTest, APushDoesNotWaitForATrapBeingBuilt) {
  EventQueue queue;
  queue.Push(api::ApiEvent{});
  std::promise<void> building, release;
  std::shared_future<void> released = release.get_future().share();
  auto server = std::async(std::launch::async, [&] {
    return queue.ServeHead(
        [&](const api::ApiEvent&) -> std::optional<TrapDescription> {
          building.set_value();
          released.wait();
          return TrapDescription{};
        },
        [](const TrapDescription&) { return true; });
  });
  building.get_future().wait();
  auto push = std::async(std::launch::async, [&] { queue.Push(api::ApiEvent{}); });
  EXPECT_EQ(push.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "Push waited for the trap being built";
  release.set_value();
  push.wait();
  EXPECT_TRUE(server.get());
  EXPECT_EQ(queue.Size(), 1u);  // the served event went, the pushed one waits
}

TEST_F(AgentTrapTest, TheTrapLogKeepsTheNewest125) {
  for (int i = 0; i < 126; ++i) {
    svc_.Deliver(MakeEvent(3, "VXMGR.MSG", 29));
    ASSERT_TRUE(Next());
  }
  agent_.WithMib([](MibStore& s) {
    auto& rows = s.Rows(kGroupTrapLog);
    ASSERT_EQ(rows.size(), 125u);
    EXPECT_EQ(rows.front().index, 2u);
    EXPECT_EQ(rows.back().index, 126u);
    EXPECT_EQ(s.Scalar(kGroupTrapLogCount)->columns[1].integer, 125);
  });
  // The trap log survives a rebuild.
  svc_.Deliver(MakeEvent(5, "VXMGR.MSG", 1));
  EXPECT_FALSE(Next());
  VariableRequest req;
  req.oid = ScalarPrefix(kGroupTrapLogCount);
  req.oid.insert(req.oid.end(), {1, 0});
  ASSERT_EQ(agent_.acyc_get(req), kAccessFound);
  EXPECT_EQ(req.value.integer, 125);
}

// Takes one trap from `agent` and frees it; its time stamp goes to `stamp`.
bool TakeTrap(Agent& agent, uint32_t* stamp = nullptr) {
  VmrOid enterprise{};
  VmrVarBindList varbinds{};
  int32_t generic = 0, specific = 0;
  uint32_t at = 0;
  if (!agent.Trap(&enterprise, &generic, &specific, &at, &varbinds)) return false;
  OidFree(&enterprise);
  VarBindListFree(&varbinds);
  if (stamp) *stamp = at;
  return true;
}

// An agent left running with its marker file: however many events it translates, its
// diagnostic log stays within the cap, the newest event's text at its end.
TEST(AgentDiagLogTest, TheLogStaysWithinItsCapOverManyEvents) {
  vmr::testing::TempRoot root;
  FakeService svc;
  svc.global_path = root.path().string();
  std::ofstream(root.path() / kVerboseMarkerFile) << "";
  MakeStandardConfig(svc);
  Agent agent(svc);
  int trap_fd = -1;
  ASSERT_TRUE(agent.Init(TickCount(), &trap_fd, nullptr));
  const auto path = root.path() / kLogFileName;
  uintmax_t largest = 0, size = 0;
  int cuts = 0;
  for (int i = 0; i < 100000 && cuts < 2; ++i) {
    svc.Deliver(MakeEvent(3, "VXMGR.MSG", 29));
    ASSERT_TRUE(TakeTrap(agent));
    const uintmax_t now = std::filesystem::file_size(path);
    if (now < size) ++cuts;
    size = now;
    largest = std::max(largest, now);
  }
  EXPECT_EQ(cuts, 2) << "the log grew to " << largest << " bytes";
  EXPECT_LE(largest, kDiagLogCapBytes);
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  agent.Shutdown();
  EXPECT_GE(all.size(), kDiagLogCapBytes / 2);
  EXPECT_EQ(all.substr(all.rfind('\n', all.size() - 2) + 1), "VolSetChg Sev: Crit OID: 1.3.6.1.4.1.64999.2.12 PoolSpareAdded\n");
}

// Two processes write one diagnostic log at once (the agent inside snmpd and
// vmrmibd on one machine), through many cuts: no line of either is lost or torn.
// What is kept of each is an unbroken run of its numbers up to its last line.
TEST(AgentDiagLogTest, TwoProcessesWritingOneLogLoseNoLine) {
  vmr::testing::TempRoot root;
  const std::string path = (root.path() / kLogFileName).string();
  constexpr int kLines = 80000;  // about 7 times the cap each: many cuts
  const std::string pad(70, '.');
  std::vector<pid_t> writers;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  for (char who : {'a', 'b'}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char c;
      (void)!::read(start[0], &c, 1);  // both begin together, when the pipe closes
      DiagLog log;
      log.acyc_setverbose(true);
      log.acyc_setlogpath(path);
      for (int i = 0; i < kLines; ++i)
        log.acyc_writelog(std::string(1, who) + " " + std::to_string(i) + " " + pad + "\n");
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(path);
  std::map<char, std::vector<int>> seen;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    char who = 0;
    int number = -1;
    std::string rest;
    fields >> who >> number >> rest;
    ASSERT_TRUE((who == 'a' || who == 'b') && number >= 0 && rest == pad) << "torn: " << line;
    seen[who].push_back(number);
  }
  ASSERT_FALSE(seen.empty());
  for (char who : {'a', 'b'}) {
    // A writer that finished early may have been cut away whole by the other's cuts.
    const std::vector<int>& numbers = seen[who];
    if (numbers.empty()) continue;
    EXPECT_EQ(numbers.back(), kLines - 1) << who;
    for (size_t i = 1; i < numbers.size(); ++i)
      ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << who << ": a line was lost";
  }
}

void* FailingAlloc(size_t) { return nullptr; }

TEST_F(AgentTrapTest, AFailedHandoverIsRetriedWithoutASecondTrapLogRow) {
  svc_.Deliver(MakeEvent(3, "VXMGR.MSG", 29));
  SetAllocHookForTesting(&FailingAlloc);
  VmrOid ent{};
  VmrVarBindList vbs{};
  int32_t generic = 0, specific = 0;
  uint32_t ts = 0;
  EXPECT_FALSE(agent_.Trap(&ent, &generic, &specific, &ts, &vbs));
  SetAllocHookForTesting(nullptr);
  EXPECT_EQ(agent_.QueuedEvents(), 1u);
  auto t = Next();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->specific, 104);
  EXPECT_EQ(TrapLogTexts().size(), 1u);
  EXPECT_EQ(TrapLogCount(), 1);
}

TEST_F(AgentTrapTest, ControllerState37GoesOutAsItsValue) {
  auto e = MakeEvent(1, "ROREVO.MSG", 76, api::kSevCritical, c_.adapter);
  svc_.Deliver(e);
  auto t = Next();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->ints.back().second, 37);
}

// The host passes its own start as the reference (snmpd's, inside snmpd): the time
// stamp is the host's uptime, not the agent's.
TEST(AgentTrapStampTest, TheTimeStampCountsFromTheHostsReference) {
  vmr::testing::FakeClock clock;
  FakeService svc;
  MakeStandardConfig(svc);
  Agent agent(svc);
  ASSERT_TRUE(agent.Init(TickCount() - 500, nullptr, nullptr));  // the host is up 5 s
  clock.Advance(std::chrono::seconds(2));
  svc.Deliver(MakeEvent(3, "VXMGR.MSG", 29, api::kSevCritical));
  uint32_t stamp = 0;
  ASSERT_TRUE(TakeTrap(agent, &stamp));
  EXPECT_EQ(stamp, 700u);
}

}  // namespace
}  // namespace vmr::snmp
