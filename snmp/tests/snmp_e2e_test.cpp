// The agent as an SNMP manager sees it: a real arraysvc, snmpd serving the storage
// MIB either inside itself (vmrmibmod.so) or as AgentX master of vmrmibd, snmptrapd,
// and Net-SNMP's command-line tools. Every test runs against both hostings.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "snmp/mib_oid.h"
#include "testing/arraysvc_process.h"
#include "testing/snmp_daemons.h"
#include "testing/temp_root.h"

namespace vmr::snmp {
namespace {

using vmr::testing::ArraySvcProcess;
using vmr::testing::SnmpDaemons;
using vmr::testing::SnmpHosting;
using vmr::testing::SnmpTrapRecord;
using vmr::testing::TempRoot;

constexpr const char* kView = "1.3.6.1.4.1.64999.2.12";
constexpr auto kLimit = std::chrono::seconds(60);  // a guard against a hung test

// One line of snmpwalk output: numeric OID and "TYPE: value".
struct Line {
  Oid oid;
  std::string value;
};

Oid ParseOid(std::string s) {
  Oid oid;
  if (!s.empty() && s[0] == '.') s.erase(0, 1);
  std::istringstream in(s);
  std::string part;
  while (std::getline(in, part, '.')) oid.push_back(static_cast<uint32_t>(std::stoul(part)));
  return oid;
}

std::vector<Line> ParseWalk(const std::string& out) {
  std::vector<Line> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    lines.push_back({ParseOid(line.substr(0, eq)), line.substr(eq + 3)});
  }
  return lines;
}

std::string Sub(const std::string& oid) { return std::string(kView) + "." + oid; }

class SnmpEndToEndTest : public ::testing::TestWithParam<SnmpHosting> {
 protected:
  // Starts everything; `config` empty means arraysvc's shipped default.
  void StartAll(const std::filesystem::path& config = {}) {
    ArraySvcProcess::Options o;
    o.config = config;
    svc_ = std::make_unique<ArraySvcProcess>(o);
    ASSERT_TRUE(svc_->running());
    if (agent_log_on_) std::ofstream(ServiceFolder() / "vmrmib.vb") << "";
    daemons_ = std::make_unique<SnmpDaemons>(root_.path() / "snmp", GetParam());
    ASSERT_TRUE(daemons_->Start());
    std::string why;
    ASSERT_TRUE(daemons_->StartAgent(&why, kLimit)) << why;
  }

  void TearDown() override {
    // snmpd ends cleanly, with the agent inside it or connected to it.
    if (daemons_) {
      EXPECT_TRUE(daemons_->StopSnmpd()) << daemons_->AgentLog();
    }
    daemons_.reset();
    svc_.reset();
  }

  std::string Log() { return daemons_->AgentLog(); }

  // The array service started and stopped (SIGSTOP), then snmptrapd and snmpd.
  void StartBesideAStoppedService() {
    svc_ = std::make_unique<ArraySvcProcess>();
    ASSERT_TRUE(svc_->running());
    svc_->Kill(SIGSTOP);
    daemons_ = std::make_unique<SnmpDaemons>(root_.path() / "snmp", GetParam());
    ASSERT_TRUE(daemons_->Start());
  }

  // The agent's diagnostic log (vmrmib.log in the service's folder) is switched on.
  bool agent_log_on_ = false;

  std::filesystem::path ServiceFolder() const { return root_.path() / "vmrsvc"; }

  // vmrmibd, then snmpd, asked to stop while the service is stopped: each ends with
  // exit code 0. The service goes on afterwards.
  void ExpectCleanStops() {
    EXPECT_TRUE(daemons_->StopAgent()) << Log();
    EXPECT_TRUE(daemons_->StopSnmpd()) << Log();
    daemons_.reset();
    svc_->Kill(SIGCONT);
  }

  static long ThreadCount(pid_t pid) {
    std::error_code ec;
    auto tasks = std::filesystem::directory_iterator(
        std::filesystem::path("/proc") / std::to_string(pid) / "task", ec);
    return ec ? 0 : std::distance(tasks, std::filesystem::directory_iterator());
  }

  std::string Get(const std::string& oid) {
    auto r = daemons_->Tool("snmpget", {"-v2c", "-c", "public", "-t", "2", "-r", "1",
                                        daemons_->agent(), oid});
    auto lines = ParseWalk(r.out);
    return lines.size() == 1 ? lines[0].value : "";
  }

  std::vector<Line> Walk(const std::string& tool, const std::string& oid,
                         const std::string& version = "-v2c") {
    auto r = daemons_->Tool(tool, {version, "-c", "public", "-t", "5", "-r", "1",
                                   daemons_->agent(), oid});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return ParseWalk(r.out);
  }

  // Traps of our enterprise: SNMPv1 ones and SNMPv2c ones with a given specific code.
  static std::vector<SnmpTrapRecord> Ours(const std::vector<SnmpTrapRecord>& all, int version,
                                          int specific) {
    std::vector<SnmpTrapRecord> out;
    for (const auto& t : all) {
      if (t.version != version) continue;
      if (version == 0 && t.enterprise == kView && t.generic == 6 && t.specific == specific)
        out.push_back(t);
      if (version == 1 && t.TrapOid() == std::string(kView) + ".0." + std::to_string(specific))
        out.push_back(t);
    }
    return out;
  }

  TempRoot root_;
  std::unique_ptr<ArraySvcProcess> svc_;
  std::unique_ptr<SnmpDaemons> daemons_;
};

std::set<uint32_t> Groups(const std::vector<Line>& lines) {
  std::set<uint32_t> groups;
  for (const Line& l : lines)
    if (l.oid.size() > kViewLength) groups.insert(l.oid[kViewLength]);
  return groups;
}

std::map<std::string, std::string> VolumeSets(const std::vector<Line>& lines) {
  // name (column 2) -> capacity (column 3), by row index.
  std::map<uint32_t, std::string> names, capacities;
  for (const Line& l : lines) {
    Oid p = TableEntryPrefix(8);
    if (l.oid.size() != 14 || !std::equal(p.begin(), p.end(), l.oid.begin())) continue;
    if (l.oid[12] == 2) names[l.oid[13]] = l.value;
    if (l.oid[12] == 3) capacities[l.oid[13]] = l.value;
  }
  std::map<std::string, std::string> out;
  for (auto& [row, name] : names) out[name] = capacities[row];
  return out;
}

TEST_P(SnmpEndToEndTest, WalkAndBulkWalkServeEveryGroupInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  std::vector<Line> walk = Walk("snmpwalk", kView);
  std::vector<Line> bulk = Walk("snmpbulkwalk", kView);
  ASSERT_GT(walk.size(), 1000u);
  ASSERT_EQ(walk.size(), bulk.size());
  for (size_t i = 0; i < walk.size(); ++i) {
    ASSERT_EQ(walk[i].oid, bulk[i].oid) << i;
    if (walk[i].oid[kViewLength] == 16 || walk[i].oid[kViewLength] == 3 ||
        walk[i].oid[kViewLength] == 14)
      continue;  // live statistics and up-times move between the two walks
    EXPECT_EQ(walk[i].value, bulk[i].value) << OidToString(walk[i].oid);
  }
  for (size_t i = 1; i < bulk.size(); ++i)
    ASSERT_LT(CompareOid(bulk[i - 1].oid, bulk[i].oid), 0) << OidToString(bulk[i].oid);
  // Groups 1 to 17 (the trap log is empty until a trap).
  std::set<uint32_t> expected;
  for (uint32_t g = 1; g <= 17; ++g) expected.insert(g);
  EXPECT_EQ(Groups(bulk), expected);

  EXPECT_EQ(VolumeSets(bulk), (std::map<std::string, std::string>{
                                  {"STRING: \"DATA\"", "INTEGER: 53349720"},      // RAID 5 of 4
                                  {"STRING: \"SYSTEM\"", "INTEGER: 8891620"}}));  // RAID 1 of 2
  EXPECT_EQ(Get(Sub("17.1.0")), "INTEGER: 0");
  EXPECT_EQ(Get(Sub("3.1.1.2.1")), "STRING: \"Osprey 3400 Ultra2 3 20\"");
  EXPECT_EQ(Get(Sub("9.1.1.2.1")), "INTEGER: 4");  // parity
  EXPECT_EQ(Get(Sub("9.1.1.2.2")), "INTEGER: 3");  // mirroring
  // SNMPv1 walks the same objects.
  EXPECT_EQ(Walk("snmpwalk", kView, "-v1").size(), walk.size());

  // After a trap the trap log joins: all 18 groups.
  ASSERT_EQ(svc_->Control("fail-drive 9").rfind("ok", 0), 0u);
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (Get(Sub("17.1.0")) != "INTEGER: 1") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  expected.insert(18);
  EXPECT_EQ(Groups(Walk("snmpbulkwalk", kView)), expected);
}

TEST_P(SnmpEndToEndTest, StripedMirroredAndParityCapacities) {
  // The default configuration with a striped array over two unused 8891620-block disks.
  std::ifstream in(std::filesystem::path(std::getenv("VMR_TEST_SOURCE_DIR")) / "arraysvc" /
                   "config" / "default.json");
  nlohmann::json config = nlohmann::json::parse(in);
  config["arrays"].push_back({{"name", "SCRATCH"}, {"raid_type", 1}, {"lun", 2},
                              {"members", {20, 21}}});
  auto path = root_.path() / "striped.json";
  std::ofstream(path) << config.dump(2);
  ASSERT_NO_FATAL_FAILURE(StartAll(path));
  std::map<std::string, std::string> sets = VolumeSets(Walk("snmpbulkwalk", Sub("8")));
  EXPECT_EQ(sets["STRING: \"SCRATCH\""], "INTEGER: 8891620");
  EXPECT_EQ(sets["STRING: \"DATA\""], "INTEGER: 53349720");
  EXPECT_EQ(sets["STRING: \"SYSTEM\""], "INTEGER: 8891620");
}

TEST_P(SnmpEndToEndTest, AbsentInstanceAndSetAreRefused) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  auto absent = daemons_->Tool("snmpget", {"-v2c", "-c", "public", daemons_->agent(),
                                           Sub("2.1.1.1.999")});
  EXPECT_NE(absent.out.find("No Such Instance"), std::string::npos) << absent.out;
  auto column = daemons_->Tool("snmpget", {"-v2c", "-c", "public", daemons_->agent(),
                                           Sub("2.1.1.1")});
  EXPECT_NE(column.out.find("No Such Instance"), std::string::npos) << column.out;

  auto set = daemons_->Tool("snmpset", {"-v2c", "-c", "private", daemons_->agent(),
                                        Sub("1.1.0"), "i", "5"});
  EXPECT_NE(set.exit_code, 0);
  EXPECT_NE(set.err.find("notWritable"), std::string::npos) << set.err << set.out;
  auto create = daemons_->Tool("snmpset", {"-v2c", "-c", "private", daemons_->agent(),
                                           Sub("2.1.1.1.999"), "i", "5"});
  EXPECT_NE(create.exit_code, 0);
  EXPECT_NE(create.err.find("noCreation"), std::string::npos) << create.err << create.out;
  auto v1 = daemons_->Tool("snmpset", {"-v1", "-c", "private", daemons_->agent(),
                                       Sub("1.1.0"), "i", "5"});
  EXPECT_NE(v1.exit_code, 0);
  EXPECT_EQ(Get(Sub("1.1.0")), "INTEGER: 4");
}

TEST_P(SnmpEndToEndTest, DriveFailureArrivesAsATrapAndRebuildsTheMib) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  // Disk 14 is the pool spare: it fails (trap 103) and stops being a spare (trap 106).
  size_t extents = Walk("snmpbulkwalk", Sub("6.1.1.1")).size();
  ASSERT_EQ(svc_->Control("fail-drive 14").rfind("ok", 0), 0u);

  ASSERT_TRUE(daemons_->WaitForTraps([](const std::vector<SnmpTrapRecord>& t) {
    return Ours(t, 0, 103).size() == 1 && Ours(t, 1, 103).size() == 1 &&
           Ours(t, 0, 106).size() == 1 && Ours(t, 1, 106).size() == 1;
  }, kLimit)) << Log();
  auto traps = daemons_->Traps();
  // Exactly the trap's varbinds: an SNMPv2c notification adds sysUpTime.0 and
  // snmpTrapOID.0 before them, an SNMPv1 trap nothing.
  const std::vector<std::string> device_varbinds = {Sub("9000.9001"), Sub("9000.9002"),
                                                    Sub("9000.9003")};
  std::vector<std::string> v2_names = {"1.3.6.1.2.1.1.3.0", "1.3.6.1.6.3.1.1.4.1.0"};
  v2_names.insert(v2_names.end(), device_varbinds.begin(), device_varbinds.end());
  EXPECT_EQ(Ours(traps, 0, 103)[0].Names(), device_varbinds);
  EXPECT_EQ(Ours(traps, 1, 103)[0].Names(), v2_names);
  EXPECT_EQ(Ours(traps, 0, 106)[0].Names(),
            (std::vector<std::string>{Sub("9000.9001"), Sub("9000.9002"), Sub("9000.9007")}));
  for (int version : {0, 1}) {
    const SnmpTrapRecord t = Ours(traps, version, 103)[0];
    EXPECT_EQ(t.Value(Sub("9000.9001")), "INTEGER: 4");  // critical
    EXPECT_EQ(t.Value(Sub("9000.9003")), "INTEGER: 2");  // Fail
    std::string row = t.Value(Sub("9000.9002"));
    ASSERT_EQ(row.rfind("OID: ." + Sub("2.1.1.1."), 0), 0u) << row;
    // The row is the failed disk's: 71132960 blocks, halved.
    std::string capacity_oid = Sub("2.1.1.6.") + row.substr(row.rfind('.') + 1);
    EXPECT_EQ(Get(capacity_oid), "INTEGER: 35566480");
    const SnmpTrapRecord s = Ours(traps, version, 106)[0];
    EXPECT_EQ(s.Value(Sub("9000.9007")), "INTEGER: 2");  // Not Functional
    EXPECT_EQ(s.Value(Sub("9000.9002")), row);
  }
  // Both traps are in the trap log.
  EXPECT_EQ(Get(Sub("17.1.0")), "INTEGER: 2");
  std::vector<Line> log = Walk("snmpwalk", Sub("18.1.1.2"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].value.find("StgDevChg Sev: Crit OID: " + Sub("2.1.1.1.")), std::string::npos);
  EXPECT_NE(log[1].value.find("SpareChg Sev: Warn OID: "), std::string::npos);

  // The configuration change rebuilt the MIB: the spare's extent is gone.
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (Walk("snmpbulkwalk", Sub("6.1.1.1")).size() != extents - 1) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST_P(SnmpEndToEndTest, TrapsRaisedWhileSnmpdIsDownGoOutStampedWithItsNewUptime) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  // The agent serves a full walk before snmpd restarts: its own uptime is then well
  // ahead of the new snmpd's.
  ASSERT_GT(Walk("snmpbulkwalk", kView).size(), 1000u);
  ASSERT_TRUE(daemons_->StopSnmpd());
  ASSERT_EQ(svc_->Control("fail-drive 9").rfind("ok", 0), 0u);
  ASSERT_TRUE(daemons_->StartSnmpd());
  ASSERT_TRUE(daemons_->WaitForTraps([](const std::vector<SnmpTrapRecord>& t) {
    return Ours(t, 0, 103).size() == 1 && Ours(t, 1, 103).size() == 1;
  }, kLimit)) << Log();
  const long long after = daemons_->SnmpdUpTime();
  ASSERT_GE(after, 0);
  // The notification carries snmpd's uptime (a tick of rounding allowed).
  const long long stamp = Ours(daemons_->Traps(), 1, 103)[0].UpTime();
  EXPECT_GE(stamp, 0);
  EXPECT_LE(stamp, after + 1);
  ASSERT_TRUE(daemons_->WaitForStorageMib(kLimit)) << Log();
  EXPECT_EQ(Get(Sub("17.1.0")), "INTEGER: 1");
}

// The service killed, its array "DATA" renamed in its configuration, and started
// again: the MIB shows the new name without waiting for any event, and the traps of
// the next fault (which name the array) all go out.
TEST_P(SnmpEndToEndTest, ServiceRestartedOnAChangedConfigurationIsServedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  ASSERT_EQ(VolumeSets(Walk("snmpbulkwalk", Sub("8"))).count("STRING: \"DATA\""), 1u);
  const std::filesystem::path config = svc_->config();
  svc_->Kill(SIGKILL);
  svc_->Stop();
  nlohmann::json state = nlohmann::json::parse(std::ifstream(config));
  for (auto& array : state["arrays"])
    if (array["name"] == "DATA") array["name"] = "ARCHIVE";
  std::ofstream(config) << state.dump(2);
  ArraySvcProcess::Options o;
  o.config = config;
  svc_ = std::make_unique<ArraySvcProcess>(o);
  ASSERT_TRUE(svc_->running());

  // A request looks at the service's stamp at most every kServiceCheckInterval.
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  std::map<std::string, std::string> sets;
  do {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Log();
    sets = VolumeSets(Walk("snmpbulkwalk", Sub("8")));
  } while (sets.count("STRING: \"ARCHIVE\"") == 0);
  EXPECT_EQ(sets.count("STRING: \"DATA\""), 0u);

  // Disk 5 of the array fails: the disk (103), the array's critical state (104), the
  // spare taking over (104) and the rebuild starting (105).
  ASSERT_EQ(svc_->Control("fail-drive 5").rfind("ok", 0), 0u);
  auto expected = [](const std::vector<SnmpTrapRecord>& t) {
    return Ours(t, 1, 103).size() == 1 && Ours(t, 1, 104).size() == 2 &&
           Ours(t, 1, 105).size() == 1;
  };
  ASSERT_TRUE(daemons_->WaitForTraps(expected, kLimit))
      << Log() << "traps of version 2c: 103 " << Ours(daemons_->Traps(), 1, 103).size() << ", 104 "
      << Ours(daemons_->Traps(), 1, 104).size() << ", 105 " << Ours(daemons_->Traps(), 1, 105).size();
  EXPECT_EQ(Log().find("was not sent"), std::string::npos) << Log();
}

// A stopped array service holds up the storage MIB's answers (an error at worst), never
// snmpd's own: sysUpTime answers while a walk of the storage MIB waits on the service.
TEST_P(SnmpEndToEndTest, AStoppedServiceDoesNotStopSnmpd) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  ASSERT_GT(Walk("snmpbulkwalk", kView).size(), 1000u);
  svc_->Kill(SIGSTOP);
  auto walk = std::async(std::launch::async, [this] {
    return daemons_->Tool("snmpbulkwalk", {"-v2c", "-c", "public", "-t", "5", "-r", "0",
                                           daemons_->agent(), Sub("16")});
  });
  for (int i = 0; i < 3; ++i) EXPECT_GE(daemons_->SnmpdUpTime(), 0) << "try " << i;
  walk.wait();
  for (int i = 0; i < 3; ++i) EXPECT_GE(daemons_->SnmpdUpTime(), 0) << "try " << i;
  svc_->Kill(SIGCONT);
  // Once the service goes on, the storage MIB answers again.
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (Get(Sub("1.1.0")) != "INTEGER: 4") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// snmpd (or vmrmibd, then snmpd) asked to stop ends cleanly while the agent waits on
// the stopped service.
TEST_P(SnmpEndToEndTest, SnmpdStopsWhileTheAgentWaitsOnAStoppedService) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  svc_->Kill(SIGSTOP);
  EXPECT_EQ(Get(Sub("16.1.1.2.1")), "");  // no answer: the agent waits on the service
  ExpectCleanStops();
}

// The same with the agent idle when the service stops: its goodbye to the service
// does not hold up the end.
TEST_P(SnmpEndToEndTest, SnmpdStopsBesideAStoppedServiceWhileTheAgentIsIdle) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  svc_->Kill(SIGSTOP);
  ExpectCleanStops();
}

// The same while the agent waits for the stopped service to start it.
TEST_P(SnmpEndToEndTest, SnmpdStopsWhileTheAgentWaitsToStartBesideAStoppedService) {
  ASSERT_NO_FATAL_FAILURE(StartBesideAStoppedService());
  std::string why;
  EXPECT_FALSE(daemons_->StartAgent(&why, std::chrono::seconds(0)));
  // The agent's thread has started once its host runs more than one thread.
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (ThreadCount(daemons_->agent_host_pid()) < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ExpectCleanStops();
}

// With the diagnostic log on, a burst of trap events, then SIGTERM: the agent's host
// (and snmpd) end with status 0, the agent's end logged before the host ended; a
// sanitized build also fails here on a use after free or a leak at the host's end.
TEST_P(SnmpEndToEndTest, AgentHostEndsCleanlyAfterABurstOfTraps) {
  agent_log_on_ = true;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  constexpr int kEvents = 400;
  std::string last;
  for (int i = 0; i < kEvents; ++i) {
    last = svc_->Control("raise-event 12 141 3 1");
    ASSERT_EQ(last.rfind("ok ", 0), 0u) << last;
  }
  const std::filesystem::path log = ServiceFolder() / "vmrmib.log";
  auto read_log = [&] {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Every event reached the agent before the stop.
  const std::string last_seen = "Event sequence: " + last.substr(3) + " ";
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (read_log().find(last_seen) == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_log().substr(0, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(daemons_->StopAgent()) << Log();
  EXPECT_TRUE(daemons_->StopSnmpd()) << Log();
  EXPECT_NE(read_log().find("vmrmib: the agent ended\n"), std::string::npos);
  daemons_.reset();
}

// The sum of the counts that `pattern`'s first group captures in `text`; a pattern
// without a group counts its matches.
uint64_t SumOf(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  uint64_t sum = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    sum += it->size() > 1 ? std::stoull((*it)[1].str()) : 1;
  return sum;
}

// A burst of 3,000 events at full speed: the agent's host accounts for every one, as
// a trap handed to snmpd or as a loss logged with its count. Apart from that, what
// snmpd sent and snmptrapd never read is counted by the kernel at snmptrapd's socket,
// so a loss past the suite is told from one of the suite's own.
TEST_P(SnmpEndToEndTest, EveryEventOfABurstIsHandedOverOrItsLossLogged) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  constexpr uint64_t kEvents = 3000;
  for (uint64_t i = 0; i < kEvents; ++i) {
    const std::string answer = svc_->Control("raise-event 12 145 3 14");
    ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  }
  // Ours as SNMPv1 traps and as SNMPv2c notifications.
  auto ours = [](const std::vector<SnmpTrapRecord>& traps) {
    uint64_t n = 0;
    for (const auto& t : traps)
      n += (t.version == 0 && t.enterprise == kView) ||
           (t.version == 1 && t.TrapOid().rfind(std::string(kView) + ".0.", 0) == 0);
    return n;
  };
  auto logged_lost = [&] {
    const std::string log = Log();
    return SumOf(log, R"((\d+) events? \([^)]*\) (?:was|were) gone from the service's event log)") +
           SumOf(log, R"((\d+) events were waiting at the agent's end)") +
           SumOf(log, R"((\d+) traps (?:could not be|were not) handed to)") +
           SumOf(log, R"(the trap of event \d+ was not sent)");
  };
  // The traps keep coming until each is there or accounted for (each trap goes out
  // twice); a pause of 30 s means nothing more comes (a guard, generous for a loaded
  // machine, not a measure).
  uint64_t seen = 0;
  auto quiet_since = std::chrono::steady_clock::now();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const uint64_t now_seen =
        ours(daemons_->Traps()) + daemons_->TrapReceiverDrops() + 2 * logged_lost();
    if (now_seen >= 2 * kEvents) break;
    if (now_seen != seen) quiet_since = std::chrono::steady_clock::now();
    else if (std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(30)) break;
    seen = now_seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const uint64_t drops = daemons_->TrapReceiverDrops();
  EXPECT_TRUE(daemons_->StopAgent()) << Log();
  EXPECT_TRUE(daemons_->StopSnmpd()) << Log();
  const std::string log = Log();
  const uint64_t handed = SumOf(log, R"((\d+) traps handed to (?:the master agent|snmpd))");
  const uint64_t lost = logged_lost();
  EXPECT_EQ(handed + lost, kEvents) << "handed " << handed << ", logged lost " << lost << "\n"
                                    << log.substr(0, 4000);
  // snmpd sends each trap twice (SNMPv1 and SNMPv2c): what it got and did not lose at
  // snmptrapd's socket arrived.
  const uint64_t arrived = ours(daemons_->Traps());
  std::cout << "events " << kEvents << ": handed over " << handed << ", losses logged " << lost
            << "; notifications arrived " << arrived << ", dropped at snmptrapd's socket " << drops
            << "\n";
  EXPECT_EQ(arrived + drops, 2 * handed)
      << "arrived " << arrived << ", dropped at snmptrapd's socket " << drops;
  daemons_.reset();
}

// snmpd starts beside a stopped service: it comes up and answers while the agent
// waits for the service, and the storage MIB follows once the service goes on.
TEST_P(SnmpEndToEndTest, SnmpdStartsBesideAStoppedService) {
  ASSERT_NO_FATAL_FAILURE(StartBesideAStoppedService());
  for (int i = 0; i < 3; ++i) EXPECT_GE(daemons_->SnmpdUpTime(), 0) << "try " << i;
  svc_->Kill(SIGCONT);
  std::string why;
  ASSERT_TRUE(daemons_->StartAgent(&why, kLimit)) << why;
  EXPECT_EQ(Get(Sub("1.1.0")), "INTEGER: 4");
}

INSTANTIATE_TEST_SUITE_P(Hostings, SnmpEndToEndTest,
                         ::testing::Values(SnmpHosting::kInProcess, SnmpHosting::kAgentX),
                         [](const ::testing::TestParamInfo<SnmpHosting>& info) {
                           return std::string(vmr::testing::HostingName(info.param));
                         });

}  // namespace
}  // namespace vmr::snmp
