// arraysvc as an administrator calls it from a shell: control lines sent with
// --control, its usage and help, --first-config with samples the service could not
// load, the notes a start gives about texts too long for their records and events, and
// the service's clock across a restart.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "arraysvc/config_json.h"
#include "arraysvc/tests/test_support.h"
#include "testing/arraysvc_process.h"
#include "testing/suite_folders.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

using nlohmann::json;

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// Runs arraysvc with `args` (quoted for the shell here) and `shell_tail` appended as
// it stands; its exit status, and what it wrote to standard output (and standard error
// when the tail sends it there).
int RunArraysvc(const std::vector<std::string>& args, std::string* out, const std::string& shell_tail = "") {
  std::string command = "timeout 20 " + Quoted(vmr::testing::SuiteProgram("arraysvc").string());
  for (const std::string& a : args) command += " " + Quoted(a);
  command += " " + shell_tail;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ControlLine, WhatDoesNotFitOrIsNoDecimalNumberIsRefusedWhole) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
  ASSERT_TRUE(service.running());
  const struct {
    std::string line;
    std::string answer;
  } cases[] = {
      // 1,025 bytes, whose first 1,024 fail drive 7.
      {"fail-drive" + std::string(1013, ' ') + "71", "error the request is longer than 1024 bytes"},
      // Ten is the enclosure, not a drive; read as octal it was drive 8.
      {"fail-drive 010", "error no such component"},
      {"fail-drive 0x0c", "error bad index"},
      {"fail-drive +7", "error bad index"},
      {"advance 0x10", "error bad number of seconds"},
      {"", "error empty request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.size() > 40 ? c.line.substr(0, 10) + "... (" + std::to_string(c.line.size()) + " bytes)"
                                    : "\"" + c.line + "\"");
    std::string out;
    EXPECT_EQ(RunArraysvc({"--control", c.line}, &out), 1);
    EXPECT_EQ(out.rfind(c.answer, 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  }
  // None of them failed a drive: each still goes down once asked plainly.
  for (const uint32_t d : {kDataMembers[3], kDataSpareDevice, kSystemMembers[0]}) {
    std::string out;
    EXPECT_EQ(RunArraysvc({"--control", "fail-drive", std::to_string(d)}, &out), 0) << d;
    EXPECT_EQ(out, "ok\n") << d;
  }
}

TEST(Usage, BadArgumentsGetTheUsageWithItsLastLineAndHelpNamesEveryControlRequest) {
  std::string said;
  EXPECT_EQ(RunArraysvc({"--no-such-option"}, &said, "2>&1"), 2);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), '\n') << said;
  std::string help;
  EXPECT_EQ(RunArraysvc({"--help"}, &help), 0);
  for (const char* request :
       {"ping", "fail-drive N", "remove-drive N", "insert-drive N", "enclosure-alarm N", "enclosure-clear N",
        "raise-event CATEGORY STATUS SEVERITY [PHYSICAL [LOGICAL]]", "advance SECONDS", "restart-log", "stamp",
        "save", "stop"})
    EXPECT_NE(help.find("\n  " + std::string(request)), std::string::npos) << request << " is not in:\n" << help;
}

// A time scale is a decimal number like every number the service takes: what reads
// as one only in C (hexadecimal, an exponent, "inf") is refused before anything starts.
TEST(Usage, ATimeScaleThatIsNoDecimalNumberIsRefused) {
  const std::vector<std::string> scales = {"0x10", "1e3", "inf", "nan", "-1", "", "1" + std::string(400, '0')};
  for (const std::string& scale : scales) {
    std::string said;
    EXPECT_EQ(RunArraysvc({"--config", "/nonexistent/arraysvc.json", "--time-scale", scale}, &said, "2>&1"), 2)
        << scale;
    EXPECT_NE(said.find("bad time scale"), std::string::npos) << scale << ": " << said;
  }
}

// Samples the service could not load: --first-config copies none of them.
struct BrokenSample {
  const char* what;
  const char* make;  // shell words that write the sample to standard output; $S is the shipped one
};

void PrintTo(const BrokenSample& c, std::ostream* out) { *out << c.what; }

class FirstConfigRefuses : public ::testing::TestWithParam<BrokenSample> {};

TEST_P(FirstConfigRefuses, ASampleTheServiceCannotLoadAndLeavesNothing) {
  vmr::testing::TempRoot root;
  const std::filesystem::path sample = root.path() / "sample.json";
  const std::string make = std::string("S=") + Quoted(DefaultConfigPath().string()) + "; (" + GetParam().make +
                           ") > " + Quoted(sample.string());
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  std::string said;
  EXPECT_EQ(RunArraysvc({"--first-config", sample.string()}, &said, "2>&1"), 1);
  EXPECT_NE(said.find("is no configuration the service can load"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(root.path() / "arraysvc.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, FirstConfigRefuses,
    ::testing::Values(BrokenSample{"CutShort", "head -c 5000 \"$S\""},
                      BrokenSample{"ThreeNulBytes", "printf '\\0\\0\\0'"},
                      BrokenSample{"GzipOfNoJson", "echo 'this is no configuration' | gzip"},
                      BrokenSample{"TwoGzipStreamsJoined", "gzip < \"$S\"; gzip < \"$S\""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FirstConfig, AConfigurationTheServiceCannotLoadIsKeptAsideAndReplaced) {
  vmr::testing::TempRoot root;
  const std::filesystem::path config = root.path() / "arraysvc.json";
  const std::string shipped = FileText(DefaultConfigPath());
  const std::string broken = shipped.substr(0, 5000);
  std::ofstream(config) << broken;
  std::string said;
  EXPECT_EQ(RunArraysvc({"--first-config", DefaultConfigPath().string()}, &said, "2>&1"), 0) << said;
  EXPECT_EQ(FileText(config), shipped);
  EXPECT_EQ(FileText(config.string() + ".bad"), broken);
  EXPECT_NE(said.find("cannot load"), std::string::npos) << said;
  // A later first start keeps what the service loads, and the service starts on it.
  {
    vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
    options.config = config;
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    ASSERT_EQ(service.Control("fail-drive " + std::to_string(kDataMembers[0])), "ok");
    EXPECT_EQ(service.Stop(), 0);
  }
  const std::string served = FileText(config);
  said.clear();
  EXPECT_EQ(RunArraysvc({"--first-config", DefaultConfigPath().string()}, &said, "2>&1"), 0) << said;
  EXPECT_EQ(FileText(config), served);
}

// Runs the service on `config` until it serves, stops it, and returns what it said.
std::string WhatAStartSays(const std::filesystem::path& config) {
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string out;
      if (RunArraysvc({"--control", "stop"}, &out, "2>/dev/null") == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stopped = true;
  });
  std::string said;
  const int status = RunArraysvc(
      {"--config", config.string(), "--no-save", "--clock-start",
       std::to_string(vmr::testing::ArraySvcProcess::kQuietClockStart)},
      &said, "2>&1");
  stopper.join();
  EXPECT_EQ(status, 0) << said;
  return said;
}

TEST(LongTexts, AStartNamesEveryTextARecordOrAnEventCannotCarryWhole) {
  vmr::testing::TempRoot root;
  std::ifstream in(DefaultConfigPath());
  json doc = json::parse(in);
  doc["system"]["name"] = std::string(74, 's');
  for (auto& a : doc["adapters"])
    for (auto& ch : a["channels"])
      for (auto& e : ch["enclosures"]) e["name"] = "Main disk bay in rack 4, row B, shelf 2";  // 39
  const std::filesystem::path config = root.path() / "long.json";
  std::ofstream(config) << doc.dump(2);
  const std::string said = WhatAStartSays(config);
  for (const char* note : {"the system: \"name\" has 74 characters; its field shows the first 64",
                           "the system: \"name\" has 74 characters; its events carry the first 32",
                           "an enclosure: \"name\" has 39 characters; its events carry the first 32"})
    EXPECT_NE(said.find(note), std::string::npos) << note << " is not in:\n" << said;
}

// The times of the server log's records in a saved configuration, oldest first.
std::vector<uint32_t> LogTimes(const std::filesystem::path& config) {
  std::string error;
  const std::optional<Model> model = LoadModel(config, &error);
  EXPECT_TRUE(model) << error;
  std::vector<uint32_t> times;
  if (model)
    for (const LogRecord& r : model->server_log) times.push_back(r.time);
  return times;
}

TEST(ServiceClock, WhatAdvanceAddedIsKeptAcrossARestart) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
  options.config = root.path() / "arraysvc.json";
  std::filesystem::copy_file(DefaultConfigPath(), options.config);
  constexpr uint32_t kDay = 86400;
  uint32_t before_restart = 0;
  {
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    ASSERT_EQ(service.Control("advance " + std::to_string(kDay)), "ok");
    ASSERT_EQ(service.Control("raise-event 12 1 3").rfind("ok ", 0), 0u);
    EXPECT_EQ(service.Stop(), 0);
    before_restart = LogTimes(options.config).back();
  }
  EXPECT_GE(before_restart, vmr::testing::ArraySvcProcess::kQuietClockStart + kDay);
  {
    // A new event log after the restart goes on from the same clock.
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    ASSERT_EQ(service.Control("restart-log").rfind("ok ", 0), 0u);
    ASSERT_EQ(service.Control("raise-event 12 1 3").rfind("ok ", 0), 0u);
    EXPECT_EQ(service.Stop(), 0);
  }
  EXPECT_GE(LogTimes(options.config).back(), before_restart) << "a later event bears an earlier time";
}

// The service's time is kept in 32 bits: an advance that would carry it past their
// last second is refused, so the clock never wraps to 1970 and the offset it saves
// loads again.
TEST(ServiceClock, AnAdvancePastTheLastTimeItCanKeepIsRefused) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess::Options options;
  options.config = root.path() / "arraysvc.json";
  std::filesystem::copy_file(DefaultConfigPath(), options.config);
  constexpr std::time_t kLast = 0xffffffff;
  options.clock_start = kLast - 3 * 86400;
  {
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    ASSERT_EQ(service.Control("advance 86400"), "ok");
    EXPECT_EQ(service.Control("advance 200000").rfind("error ", 0), 0u);
    ASSERT_EQ(service.Control("raise-event 12 1 3").rfind("ok ", 0), 0u);
    EXPECT_EQ(service.Stop(), 0);
  }
  EXPECT_GE(LogTimes(options.config).back(), static_cast<uint32_t>(kLast - 2 * 86400)) << "the clock wrapped";
  vmr::testing::ArraySvcProcess restarted(options);
  EXPECT_TRUE(restarted.running()) << "what the service saved does not load";
  EXPECT_EQ(restarted.Stop(), 0);
}

}  // namespace
}  // namespace vmr::arraysvc::test
