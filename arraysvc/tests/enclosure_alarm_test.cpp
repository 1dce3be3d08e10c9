// The service as a process, its enclosure alarms from the control pipe on an enclosure
// with units not installed and units whose state is not plain "working": an alarm on a
// unit not installed is refused with its reason, and a clear gives every alarmed unit
// back the state it had, also after a restart in between.
#include <gtest/gtest.h>

#include <csignal>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arraysvc/tests/test_support.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

using nlohmann::json;
namespace c = api::comp;

const std::vector<int> kFans = {0x80, 0, 7};
const std::vector<int> kSupplies = {0x80, 33};

// The enclosure of the default configuration, with the fans and supplies above.
json& Enclosure(json& doc) {
  for (auto& a : doc["adapters"])
    for (auto& ch : a["channels"])
      for (auto& e : ch["enclosures"])
        if (e["index"] == kEnclosure) return e;
  throw std::runtime_error("no enclosure");
}

std::filesystem::path Config(const std::filesystem::path& folder) {
  std::ifstream in(DefaultConfigPath());
  json doc = json::parse(in);
  Enclosure(doc)["fans"] = kFans;
  Enclosure(doc)["power_supplies"] = kSupplies;
  const std::filesystem::path path = folder / "enclosure.json";
  std::ofstream(path) << doc.dump(2);
  return path;
}

json Saved(const std::filesystem::path& path) {
  std::ifstream in(path);
  json doc = json::parse(in);
  return Enclosure(doc);
}

// Clears the enclosure twice (the second finds nothing to undo), stops the service
// and expects the enclosure saved as `configured` has it.
void ClearTwiceAndExpect(vmr::testing::ArraySvcProcess& service, const json& configured) {
  const std::string enclosure = std::to_string(kEnclosure);
  EXPECT_EQ(service.Control("enclosure-clear " + enclosure), "ok");
  EXPECT_EQ(service.Control("enclosure-clear " + enclosure).rfind("error ", 0), 0u);
  ASSERT_EQ(service.Stop(), 0);
  const json saved = Saved(service.config());
  for (const char* field : {"fans", "power_supplies", "alerts", "temperatures_f", "door"})
    EXPECT_EQ(saved[field], configured[field]) << field;
}

TEST(EnclosureAlarms, AUnitNotInstalledIsRefusedAndAClearGivesBackWhatWasThere) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted between alarm and clear" : "one run");
    vmr::testing::TempRoot root;
    vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
    options.config = Config(root.path());
    auto service = std::make_unique<vmr::testing::ArraySvcProcess>(options);
    ASSERT_TRUE(service->running());
    const std::string enclosure = std::to_string(kEnclosure);
    EXPECT_EQ(service->Control("enclosure-alarm " + enclosure + " fan 1"), "error fan 1 is not installed");
    EXPECT_EQ(service->Control("enclosure-alarm " + enclosure + " power 1"), "error power supply 1 is not installed");
    EXPECT_EQ(service->Control("enclosure-alarm " + enclosure + " fan 3"), "ok");
    EXPECT_EQ(service->Control("enclosure-alarm " + enclosure + " power 2"), "ok");
    if (restart) {
      ASSERT_EQ(service->Stop(), 0);
      EXPECT_EQ(Saved(options.config)["fans"], json(std::vector<int>{0x80, 0, 1}));
      service = std::make_unique<vmr::testing::ArraySvcProcess>(options);
      ASSERT_TRUE(service->running());
    }
    EXPECT_EQ(service->Control("enclosure-clear " + enclosure), "ok");
    ASSERT_EQ(service->Stop(), 0);
    const json saved = Saved(options.config);
    EXPECT_EQ(saved["fans"], json(kFans));
    EXPECT_EQ(saved["power_supplies"], json(kSupplies));
  }
}

TEST(EnclosureAlarms, AClearUndoesTheAlarmsOnlyAndASecondClearChangesNothing) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
  options.config = Config(root.path());
  // Supply 2 failed, sensor 2 over its limit and the door unlocked by the
  // configuration, not by an alarm.
  {
    std::ifstream in(options.config);
    json doc = json::parse(in);
    Enclosure(doc)["power_supplies"] = std::vector<int>{0x80, c::kPowerBadOn};
    Enclosure(doc)["alerts"] = (1 << 1) | (1 << c::enclosure::kOverTemperatureBit);
    Enclosure(doc)["door"] = c::kDoorUnlocked;
    std::ofstream(options.config) << doc.dump(2);
  }
  const json configured = Saved(options.config);
  vmr::testing::ArraySvcProcess service(options);
  ASSERT_TRUE(service.running());
  const std::string enclosure = std::to_string(kEnclosure);
  ASSERT_EQ(service.Control("enclosure-alarm " + enclosure + " fan 3"), "ok");
  ASSERT_EQ(service.Control("enclosure-alarm " + enclosure + " temperature 1"), "ok");
  ClearTwiceAndExpect(service, configured);
}

// Alarms of every kind, then the service ends (stopped, or killed at once after the
// last alarm was answered), then a clear: what the configuration had stays, and what
// the alarms did is undone, as in one run.
TEST(EnclosureAlarms, AClearAfterARestartOrAKillGivesBackTheStateBeforeTheAlarms) {
  for (const int ending : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(ending == SIGTERM ? "stopped between alarm and clear" : "killed between alarm and clear");
    vmr::testing::TempRoot root;
    vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
    options.config = Config(root.path());
    // Fan 2 failed and sensor 2 hot, with its alert, by the configuration.
    {
      std::ifstream in(options.config);
      json doc = json::parse(in);
      Enclosure(doc)["fans"] = std::vector<int>{0x80, c::kFanFailed, 7};
      Enclosure(doc)["temperatures_f"] = std::vector<int>{84, 110, 91};
      Enclosure(doc)["nominal_f"] = std::vector<int>{84, 88, 91};
      Enclosure(doc)["alerts"] = (1 << 1) | (1 << c::enclosure::kOverTemperatureBit);
      std::ofstream(options.config) << doc.dump(2);
    }
    const json configured = Saved(options.config);
    const std::string enclosure = std::to_string(kEnclosure);
    {
      vmr::testing::ArraySvcProcess service(options);
      ASSERT_TRUE(service.running());
      for (const char* alarm : {" fan 3", " power 2", " temperature 1", " door"})
        ASSERT_EQ(service.Control("enclosure-alarm " + enclosure + alarm), "ok") << alarm;
      service.Kill(ending);
      service.Stop();
    }
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    ClearTwiceAndExpect(service, configured);
  }
}

}  // namespace
}  // namespace vmr::arraysvc::test
