// Helpers for the arraysvc tests: the shipped default configuration, a controller on a
// fixed clock, request packets and event decoding.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/api_records.h"
#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/config_json.h"
#include "arraysvc/controller.h"
#include "arraysvc/request_handler.h"
#include "platform/bytes.h"

namespace vmr::arraysvc::test {

// Monday 3 June 2024 08:00 UTC: a fixed "now" for the tests.
inline constexpr uint32_t kTestNow = 1717401600;

// Indexes of the shipped default configuration.
inline constexpr uint32_t kAdapter1 = 2, kChannelA = 3, kChannelB = 11, kAdapter2 = 18;
inline constexpr uint32_t kDataMembers[] = {4, 5, 6, 7};
inline constexpr uint32_t kDataSpareDevice = 8, kFreeBig = 9, kEnclosure = 10;
inline constexpr uint32_t kSystemMembers[] = {12, 13};
inline constexpr uint32_t kPoolSpareDevice = 14, kFreeSmall = 15, kFreeNv = 16;
inline constexpr uint32_t kPartitionedDisk = 17;
inline constexpr uint32_t kAdapter2Disks[] = {20, 21, 22, 23};
inline constexpr uint32_t kCdRom = 24;
inline constexpr uint32_t kDataArray = 29, kSystemArray = 34;
inline constexpr uint32_t kDataSpare = 37, kPoolSpare = 38;
inline constexpr uint32_t kRunningVerify = 7, kWeeklyVerify = 8, kBatteryJob = 9;

// Relative to VMR_TEST_SOURCE_DIR when it is set, otherwise relative to the current working
// directory, so tests run from elsewhere without that variable fail to find the file.
inline std::filesystem::path DefaultConfigPath() {
  const char* src = std::getenv("VMR_TEST_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "arraysvc/config/default.json";
}

inline Model DefaultModel() {
  std::string error;
  auto m = LoadModel(DefaultConfigPath(), &error);
  // A load failure is a non-fatal test failure that reports the loader's error; the empty Model
  // returned then lets the test keep running instead of crashing.
  EXPECT_TRUE(m.has_value()) << error;
  return m ? *m : Model{};
}

// The clock always returns kTestNow, so every time stamp the controller writes is the same from
// run to run.
inline Controller DefaultController() { return Controller(DefaultModel(), [] { return kTestNow; }); }

// A request packet for `code` with its payload zeroed.
inline api::ApiRequest Packet(uint32_t code) {
  api::ApiRequest p{};
  // Only the header words are set; value-initialising the packet leaves every payload byte zero.
  platform::StoreU32(p.data() + api::kReqCommand, code);
  platform::StoreU32(p.data() + api::kReqLength, api::kRequestLengthWord);
  platform::StoreU32(p.data() + api::kReqStatus, api::kStatusRequestPending);
  return p;
}

inline uint8_t* Payload(api::ApiRequest& p) { return p.data() + api::kReqPayload; }

inline uint32_t Send(Controller& c, api::ApiRequest& p) {
  // Both are static, so every Send in the process shares one client table, and client state from
  // one test can still be there in the next.
  static const ServicePaths kPaths{"/root/service", "/root/install"};
  static ClientTable clients;
  HandleRequest(c, clients, kPaths, p);
  // HandleRequest writes its answer back into the packet, so the status word read here is the
  // reply, no longer kStatusRequestPending.
  return platform::LoadU32(p.data() + api::kReqStatus);
}

struct EventView {
  uint32_t number;
  uint16_t category;
  uint16_t status;
  uint8_t severity;
  uint32_t stamp, logical, physical, job;
  std::string file;
  uint32_t message;
};

inline EventView View(const api::ApiEvent& e) {
  using platform::LoadU16;
  using platform::LoadU32;
  const uint8_t* p = e.data();
  // Aggregate initialisation: the order here must match the field order of EventView.
  return {LoadU32(p + api::kEvNumber),       LoadU16(p + api::kEvCategory),
          LoadU16(p + api::kEvStatusCode),    p[api::kEvSeverity],
          LoadU32(p + api::kEvConfigStamp),  LoadU32(p + api::kEvLogicalIndex),
          LoadU32(p + api::kEvPhysicalIndex), LoadU32(p + api::kEvJobNumber),
          platform::LoadText(p + api::kEvMessageFile, api::kEvMessageFileSize),
          LoadU32(p + api::kEvMessageNumber)};
}

// The events raised after event number `after`.
inline std::vector<EventView> EventsAfter(const Controller& c, uint32_t after) {
  std::vector<EventView> out;
  for (const auto& e : c.events().history()) {
    EventView v = View(e);
    // Filters by event number, not by position in the history: with numbers 4, 5, 6, 7 and after =
    // 5, it returns 6 and 7.
    if (v.number > after) out.push_back(v);
  }
  return out;
}

inline uint32_t NewestEvent(const Controller& c) {
  // 0 for an empty history; taken before an action and passed to EventsAfter, it picks out the
  // events raised since then.
  return c.events().history().empty() ? 0 : View(c.events().history().back()).number;
}

// The record of component `index` from the physical (true) or logical table.
inline api::ApiComponent Record(Controller& c, uint32_t index, bool physical) {
  // Linear search through the chosen table's (index, record) pairs.
  const auto& t = physical ? c.Tables().physical : c.Tables().logical;
  for (const auto& [i, r] : t)
    if (i == index) return r;
  // A missing index is a non-fatal failure, and the all-zero record returned lets the test go on.
  ADD_FAILURE() << "no component " << index;
  return {};
}

// `off` is a byte offset into the record.
inline uint32_t U32(const api::ApiComponent& r, size_t off) { return platform::LoadU32(r.data() + off); }

}  // namespace vmr::arraysvc::test
