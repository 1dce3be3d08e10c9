// The client library against the real stand-in service: every enumeration and the
// event thread.
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/service_records.h"
#include "api/tests/forked_service.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::api {
namespace {

using platform::LoadU16;
using platform::LoadU32;

// A guard against a service that never ends an enumeration.
constexpr int kMaxRecords = 10000;

// Each test gets its own service process and an initialized client library. TearDown undoes SetUp
// in reverse order: it terminates the library first, then destroys the process.
class ArraySvcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.emplace();
    ASSERT_TRUE(service_->running());
    // The library is initialized only after the process reports it is running. A service that
    // failed to start therefore stops the test before any client call is made.
    ASSERT_EQ(vxmApiInitialize(4, nullptr, nullptr), kStatusOk);
  }
  void TearDown() override {
    vxmApiTerminate();
    service_.reset();
  }
  // Raises one event; its number.
  uint32_t Raise(uint16_t status_code) {
    // The control reply must begin with "ok " and be followed by the decimal event number. strtoul
    // reads the number from just past that three-character prefix.
    const std::string answer =
        service_->Control("raise-event 0 " + std::to_string(status_code) + " 3");
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return static_cast<uint32_t>(std::strtoul(answer.c_str() + 3, nullptr, 10));
  }

  // Declared before service_, so it is destroyed after the process, since members are destroyed in
  // reverse order.
  testing::TempRoot root_;
  // Held in an optional so SetUp can construct the process and TearDown can destroy it at a chosen
  // point.
  std::optional<testing::ArraySvcProcess> service_;
};

// One enumeration: fetches the next record and answers its identity.
struct Enumeration {
  const char* name;
  // Advances *cursor in place and writes an identity used to spot repeats. It returns the call's
  // status, and the loop stops on any status other than kStatusOk.
  std::function<uint32_t(uint32_t* cursor, uint64_t* identity)> next;
};

// Wraps each enumeration call, whatever its signature, in the common next shape, so one loop can
// drive all of them.
std::vector<Enumeration> Enumerations() {
  // The component record is not inspected: the cursor value after the call serves as the identity.
  // The size is reset to kComponentSize before every call.
  auto components = [](auto fetch) {
    return [fetch](uint32_t* cursor, uint64_t* identity) {
      ApiComponent component{};
      uint32_t size = kComponentSize;
      const uint32_t status = fetch(0, cursor, &component, &size);
      *identity = *cursor;
      return status;
    };
  };
  // The identity joins two 32-bit words of the connection record into one 64-bit value. For
  // example, upper 1 and lower 2 give 0x0000000100000002.
  auto connections = [](auto fetch) {
    return [fetch](uint32_t* cursor, uint64_t* identity) {
      ApiConnection connection{};
      const uint32_t status = fetch(0, cursor, &connection);
      *identity = (uint64_t{LoadU32(connection.data() + kConnUpper)} << 32) |
                  LoadU32(connection.data() + kConnLower);
      return status;
    };
  };
  // The job record passed back is the cursor of the job enumeration.
  auto jobs = std::make_shared<std::array<uint8_t, job::kWireSize>>();
  return {
      {"LogicalComponents", components(vxmGetNextLogicalComponent)},
      {"PhysicalComponents", components(vxmGetNextPhysicalComponent)},
      {"LogicalConnections", connections(vxmGetNextLogicalConnection)},
      {"PhysicalConnections", connections(vxmGetNextPhysicalConnection)},
      {"PhysLogConnections", connections(vxmGetNextPhysLogConnection)},
      {"Jobs",
       [jobs](uint32_t* cursor, uint64_t* identity) {
         // A zero cursor starts a new pass, so the record is cleared and no job number from an
         // earlier pass is sent back.
         if (*cursor == 0) jobs->fill(0);
         const uint32_t status = vxmGetNextJob(0, *jobs);
         *identity = LoadU32(jobs->data() + job::kNumber);
         *cursor = static_cast<uint32_t>(*identity);
         return status;
       }},
      {"ServerLog",
       [](uint32_t* cursor, uint64_t* identity) {
         std::array<uint8_t, log_entry::kSize> entry{};
         // The log enumeration advances the cursor through the pointer. Each entry's record number
         // is its identity.
         const uint32_t status = vxmGetNextServerLogEntry(0, kLogEnumerate, cursor, entry);
         *identity = LoadU32(entry.data() + log_entry::kRecordNumber);
         return status;
       }},
  };
}

// For every enumeration, reads records until the status is not kStatusOk. Each identity must be
// new, the walk must end with kStatusEndOfEnumeration, and at least one record must come back.
TEST_F(ArraySvcTest, EveryEnumerationReturnsEachRecordOnceAndEndsWith40006) {
  for (const Enumeration& e : Enumerations()) {
    SCOPED_TRACE(e.name);
    std::set<uint64_t> seen;
    uint32_t cursor = 0, status = kStatusOk;
    int records = 0;
    // If kMaxRecords is reached, status is still kStatusOk, so the end-status check fails instead
    // of the loop running forever.
    for (; records < kMaxRecords; ++records) {
      uint64_t identity = 0;
      status = e.next(&cursor, &identity);
      if (status != kStatusOk) break;
      // insert returns false in .second when the identity is already in the set, which means the
      // record came twice.
      EXPECT_TRUE(seen.insert(identity).second) << "record " << identity << " came twice";
    }
    EXPECT_EQ(status, kStatusEndOfEnumeration);
    // records counts only kStatusOk replies, because the break happens before the increment.
    EXPECT_GT(records, 0);
  }
}

// Collects what the event thread delivers.
struct Delivered {
  // The callback runs on the library's event thread while the test thread reads, so every access
  // to events takes this mutex.
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint16_t>> events;  // number, status code
  EventCallback Callback() {
    // Captures this, so the Delivered object must stay alive for as long as the callback is
    // registered.
    return [this](const ApiEvent* event) {
      std::lock_guard lock(mutex);
      events.emplace_back(LoadU32(event->data() + kEvNumber),
                          LoadU16(event->data() + kEvStatusCode));
      return 0;
    };
  }
  // Returns a copy taken under the lock, so callers can scan it while callbacks keep appending.
  std::vector<std::pair<uint32_t, uint16_t>> Get() {
    std::lock_guard lock(mutex);
    return events;
  }
  bool Has(uint32_t number) {
    for (const auto& e : Get()) {
      if (e.first == number) return true;
    }
    return false;
  }
};

// True when event numbers strictly increase; empty and one-element lists pass. For example,
// numbers 3, 5, 5 fail at the repeated 5.
bool Ascending(const std::vector<std::pair<uint32_t, uint16_t>>& events) {
  for (size_t i = 1; i < events.size(); ++i) {
    if (events[i].first <= events[i - 1].first) return false;
  }
  return true;
}

// Raises three events after registering and waits until the last one is delivered. The delivered
// list must be ascending, and the three raised events must appear in order with their status
// codes.
TEST_F(ArraySvcTest, ABurstReachesTheEventThreadInOrder) {
  Delivered delivered;
  ASSERT_EQ(vxmRegisterEventCallback(0, 0, delivered.Callback()), kStatusOk);
  const uint32_t first = Raise(10);
  const uint32_t second = Raise(11);
  const uint32_t last = Raise(kLastOfBurst);
  ASSERT_TRUE(test::WaitFor([&] { return delivered.Has(last); }));
  const auto events = delivered.Get();
  EXPECT_TRUE(Ascending(events));
  std::vector<std::pair<uint32_t, uint16_t>> ours;
  for (const auto& e : events) {
    // Only the three events raised here are compared; any other delivered events are ignored.
    if (e.first == first || e.first == second || e.first == last) ours.push_back(e);
  }
  EXPECT_EQ(ours, (std::vector<std::pair<uint32_t, uint16_t>>{
                      {first, 10}, {second, 11}, {last, kLastOfBurst}}));
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusOk);
}

// Raises two events before registering with vxmRegisterEventCallbackAll, then one more. Both
// earlier events must be delivered as well as the new one.
TEST_F(ArraySvcTest, RegisterAllDeliversTheHeldEventsFirst) {
  const uint32_t held1 = Raise(20);
  const uint32_t held2 = Raise(22);
  Delivered delivered;
  ASSERT_EQ(vxmRegisterEventCallbackAll(0, 0, delivered.Callback()), kStatusOk);
  const uint32_t fresh = Raise(21);
  ASSERT_TRUE(test::WaitFor([&] { return delivered.Has(fresh); }));
  const auto events = delivered.Get();
  EXPECT_TRUE(Ascending(events));
  ASSERT_FALSE(events.empty());
  // The first delivery is numbered at or below held1, so delivery began no later than the earliest
  // event raised before registration.
  EXPECT_LE(events.front().first, held1);
  EXPECT_TRUE(delivered.Has(held1));
  EXPECT_TRUE(delivered.Has(held2));  // ascending: both came before the new one
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusOk);
}

}  // namespace
}  // namespace vmr::api
