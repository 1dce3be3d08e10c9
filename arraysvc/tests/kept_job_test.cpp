// The service as a process on configurations that keep an expansion: one a new request
// would be refused is refused when the file is loaded (and the file is left as it was);
// one that is accepted runs to its end, and what the service then wrote is loaded again.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arraysvc/tests/test_support.h"
#include "testing/arraysvc_process.h"
#include "testing/suite_folders.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

using nlohmann::json;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The device `index` of a configuration document.
json& DeviceOf(json& doc, uint32_t index) {
  for (auto& a : doc["adapters"])
    for (auto& ch : a["channels"])
      for (auto& d : ch["devices"])
        if (d["index"] == index) return d;
  throw std::runtime_error("no device " + std::to_string(index));
}

// The shipped default configuration with an expansion of `array` (DATA unless named)
// onto `drives` kept, due now; `new_type` 0 keeps the array's type; `down` is a drive
// the configuration has down.
std::filesystem::path ConfigWithExpansion(const std::filesystem::path& folder, const std::vector<uint32_t>& drives,
                                          uint32_t array = kDataArray, uint8_t new_type = 0, uint32_t down = 0) {
  std::ifstream in(DefaultConfigPath());
  json doc = json::parse(in);
  doc["jobs"].push_back({{"number", 20}, {"kind", api::kJobExpand}, {"flags", api::kSchedRunNow},
                         {"state", api::kJobWaiting}, {"duration", 900}, {"target", array},
                         {"new_members", drives}, {"new_type", new_type}});
  if (down) DeviceOf(doc, down)["state"] = 0;
  const std::filesystem::path path = folder / "kept-expansion.json";
  std::ofstream(path) << doc.dump(2);
  return path;
}

// Runs the service on `config` until it ends by itself (bounded); its exit status and
// what it said.
int RunUntilItEnds(const std::filesystem::path& config, std::string* said) {
  // Quoted: a checkout or a test folder may have blanks in its path.
  const std::string command = "timeout 20 '" + vmr::testing::SuiteProgram("arraysvc").string() + "' --config '" +
                              config.string() + "' 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out)) *said += buffer;
  const int status = ::pclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RefusedExpansion {
  const char* what;
  std::vector<uint32_t> drives;
  const char* reason;
  uint32_t down = 0;  // a drive the configuration has down
};

// Printed by its name, so that the test's listed name says which case it is.
void PrintTo(const RefusedExpansion& c, std::ostream* out) { *out << c.what; }

class KeptExpansionRefused : public ::testing::TestWithParam<RefusedExpansion> {};

TEST_P(KeptExpansionRefused, TheServiceRefusesTheFileAndLeavesItAsItWas) {
  vmr::testing::TempRoot root;
  const std::filesystem::path config =
      ConfigWithExpansion(root.path(), GetParam().drives, kDataArray, 0, GetParam().down);
  const std::string before = ReadText(config);
  std::string said;
  EXPECT_EQ(RunUntilItEnds(config, &said), 2) << said;
  EXPECT_NE(said.find("job 20 (an expansion): "), std::string::npos) << said;
  EXPECT_NE(said.find(GetParam().reason), std::string::npos) << said;
  EXPECT_EQ(ReadText(config), before);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, KeptExpansionRefused,
    ::testing::Values(RefusedExpansion{"OtherAdapter", {kAdapter2Disks[3]}, "is no disk on the adapter"},
                      RefusedExpansion{"OwnMember", {kDataMembers[0]}, "belongs to an array, a spare"},
                      RefusedExpansion{"PoolSpare", {kPoolSpareDevice}, "belongs to an array, a spare"},
                      RefusedExpansion{"DedicatedSpare", {kDataSpareDevice}, "belongs to an array, a spare"},
                      RefusedExpansion{"NamedTwice", {kPartitionedDisk, kPartitionedDisk}, "is named twice"},
                      RefusedExpansion{"NoDisk", {kCdRom}, "is no disk"},
                      RefusedExpansion{"DownDrive", {kPartitionedDisk}, "is not healthy", kPartitionedDisk}),
    [](const auto& info) { return std::string(info.param.what); });

// The members the array `name` has in a saved configuration.
std::vector<uint32_t> Members(const std::filesystem::path& config, const std::string& name) {
  std::ifstream in(config);
  const json doc = json::parse(in);
  std::vector<uint32_t> members;
  for (const auto& a : doc["arrays"]) {
    if (a["name"] == name)
      for (const auto& m : a["members"]) members.push_back(m["device"].get<uint32_t>());
  }
  return members;
}

std::vector<uint32_t> DataMembers(const std::filesystem::path& config) { return Members(config, "DATA"); }

// The RAID type the array `name` has in a saved configuration; 0 when it has none.
uint32_t RaidType(const std::filesystem::path& config, const std::string& name) {
  std::ifstream in(config);
  const json doc = json::parse(in);
  for (const auto& a : doc["arrays"])
    if (a["name"] == name) return a["raid_type"].get<uint32_t>();
  return 0;
}

// The statuses of the job-ended events of job `job` in a saved server log.
std::vector<uint32_t> JobEnds(const std::filesystem::path& config, uint32_t job) {
  std::ifstream in(config);
  const json doc = json::parse(in);
  std::vector<uint32_t> ends;
  for (const auto& r : doc["server_log"])
    if (r["category"] == api::kCatJobEnded && r["job"] == job) ends.push_back(r["status"].get<uint32_t>());
  return ends;
}

struct LostDrive {
  const char* what;
  uint32_t array;
  const char* name;
  uint8_t new_type;
  // The control requests, in turn, that take the new drive away (and may bring it back).
  std::vector<const char*> faults;
};

void PrintTo(const LostDrive& c, std::ostream* out) { *out << c.what; }

class NewDriveLostDuringTheRun : public ::testing::TestWithParam<LostDrive> {};

// The expansion fails with its failure event and the array keeps its type and
// members; what the service wrote loads again.
TEST_P(NewDriveLostDuringTheRun, TheExpansionFailsAndTheArrayStaysAsItWas) {
  const LostDrive& c = GetParam();
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
  options.config = ConfigWithExpansion(root.path(), {kPartitionedDisk}, c.array, c.new_type);
  const std::vector<uint32_t> members = Members(options.config, c.name);
  const uint32_t type = RaidType(options.config, c.name);
  {
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    ASSERT_EQ(service.Control("advance 400"), "ok");
    for (const char* fault : c.faults)
      ASSERT_EQ(service.Control(std::string(fault) + " " + std::to_string(kPartitionedDisk)), "ok") << fault;
    ASSERT_EQ(service.Control("advance 3000"), "ok");
    ASSERT_EQ(service.Stop(), 0);
  }
  EXPECT_EQ(Members(options.config, c.name), members);
  EXPECT_EQ(RaidType(options.config, c.name), type);
  EXPECT_EQ(JobEnds(options.config, 20), std::vector<uint32_t>{api::kJobEndFailed});
  vmr::testing::ArraySvcProcess restarted(options);
  EXPECT_TRUE(restarted.running()) << "what the service wrote does not load";
  EXPECT_EQ(restarted.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NewDriveLostDuringTheRun,
    ::testing::Values(LostDrive{"MirrorToRaid5DriveFails", kSystemArray, "SYSTEM", api::comp::kRaid5, {"fail-drive"}},
                      LostDrive{"DataDriveRemoved", kDataArray, "DATA", 0, {"remove-drive"}},
                      LostDrive{"DataDriveRemovedAndInsertedAgain", kDataArray, "DATA", 0,
                                {"remove-drive", "insert-drive"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(KeptExpansion, AnAcceptedOneEndsAndWhatTheServiceWroteLoadsAgain) {
  // A free drive that stays sound, and one that fails before the expansion ends (the
  // expansion leaves it out).
  for (const bool fail_it : {false, true}) {
    SCOPED_TRACE(fail_it ? "the new drive fails" : "the new drive stays sound");
    vmr::testing::TempRoot root;
    vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
    options.config = ConfigWithExpansion(root.path(), {kFreeBig});
    {
      vmr::testing::ArraySvcProcess service(options);
      ASSERT_TRUE(service.running());
      if (fail_it) {
        ASSERT_EQ(service.Control("fail-drive " + std::to_string(kFreeBig)), "ok");
      }
      ASSERT_EQ(service.Control("advance 1000"), "ok");
      ASSERT_EQ(service.Stop(), 0);
    }
    std::vector<uint32_t> expected(std::begin(kDataMembers), std::end(kDataMembers));
    if (!fail_it) expected.push_back(kFreeBig);
    EXPECT_EQ(DataMembers(options.config), expected);
    std::string said;
    vmr::testing::ArraySvcProcess restarted(options);
    EXPECT_TRUE(restarted.running());
    EXPECT_EQ(restarted.Stop(), 0);
  }
}

}  // namespace
}  // namespace vmr::arraysvc::test
