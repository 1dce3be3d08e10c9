// The full console offscreen against a managed server that misbehaves: the test plays
// that server's event sender and speaks the event protocol to the relay the console
// started, as evtsender does (SendToConsole: an event the relay could not hand on is
// offered again). It sends an event numbered near the top of the 32-bit range, then
// events of another log; events naming catalogues that are a pipe, a device, a
// folder or a path; and a flood of events beyond the event list's bound. The console
// stays up and bounded, and every good event sent after them shows in the current
// log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "api/api_records.h"
#include "api/service_records.h"
#include "console/app/main_frame.h"
#include "console/app/tests/support/frame_test_support.h"
#include "console/core/events/event_list.h"
#include "console/core/files/message_catalog.h"
#include "console/core/sessions/remote_start.h"
#include "platform/bytes.h"
#include "rpc/server/event_sender.h"
#include "rpc/wire/tev_protocol.h"
#include "testing/damaged_file.h"

namespace vmr::console {
namespace {

using test_support::FullDesk;
using test_support::RelayProcesses;
using test_support::RunUntil;
using test_support::ShutdownOnExit;

constexpr uint32_t kGoodLog = 0x600d;
constexpr uint32_t kHostileLog = 0xbad;

// The managed server's side of the event protocol: events under the name the
// console logged on with, sent to the station's event relay.
class FakeManagedServer {
 public:
  explicit FakeManagedServer(std::string name) : name_(std::move(name)) {}

  static api::ApiEvent Event(uint32_t number, uint32_t log, const std::string& file,
                             uint32_t message) {
    api::ApiEvent e{};
    platform::StoreU32(e.data() + api::kEvNumber, number);
    platform::StoreU16(e.data() + api::kEvVersionMajor, api::kEventVersionMajor);
    platform::StoreU16(e.data() + api::kEvVersionMinor, api::kEventVersionMinor);
    platform::StoreU32(e.data() + api::kEvTime, static_cast<uint32_t>(std::time(nullptr)));
    e[api::kEvSeverity] = api::kSevInformational;
    platform::StoreU16(e.data() + api::kEvCategory, 5);
    platform::StoreU16(e.data() + api::kEvStatusCode, 7);
    platform::StoreU32(e.data() + api::kEvLogIdentity, log);
    std::memcpy(e.data() + api::kEvMessageFile, file.data(),
                std::min(file.size(), api::kEvMessageFileSize));
    platform::StoreU32(e.data() + api::kEvMessageNumber, message);
    return e;
  }

  rpc::Delivery Send(const api::ApiEvent& event) const {
    std::array<uint8_t, rpc::kTevRecordSize> record{};
    std::memcpy(record.data() + rpc::kTevEvent, event.data(), rpc::kTevEventSize);
    platform::StoreText(record.data() + rpc::kTevName, rpc::kTevNameSize, name_);
    return rpc::SendToConsole("127.0.0.1", record.data(), std::chrono::seconds(25));
  }

 private:
  std::string name_;
};

class HostileServerTest : public test_support::FullConsoleTest {
 protected:
  // Whether the current log shows a row whose text is `text`.
  static bool Shows(const EventViewModel& events, const std::string& text) {
    for (int row = 0; row < events.RowCount(); ++row) {
      if (events.Text(row, 4) == text) return true;
    }
    return false;
  }
};

TEST_F(HostileServerTest, WrappedNumbersHostileCataloguesAndAFloodLeaveTheConsoleUpAndShowLaterEvents) {
  // The catalogues the console reads events' texts from, some of them hostile.
  const std::filesystem::path catalogues = folder_ / "catalogues";
  std::filesystem::create_directories(catalogues);
  vmr::testing::PutFile(catalogues / "GOOD.MSG", "1 good event %1\n2 marker\n");
  vmr::testing::MakeDamaged(catalogues / "FIFO.MSG", vmr::testing::Damage::kFifo, "");
  vmr::testing::MakeDamaged(catalogues / "ZERO.MSG", vmr::testing::Damage::kDevZero, "");
  vmr::testing::MakeDamaged(catalogues / "DIR.MSG", vmr::testing::Damage::kFolder, "");
  MessageCatalogs().SetFolder(catalogues);

  FullDesk desk(folder_.string(), questions_);
  ConsoleSession& session = desk.session;
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartWithMonitor());
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  EventViewModel& events = monitor->Events();
  ASSERT_TRUE(RunUntil([&] { return session.Ready(); }, 5000));
  FakeManagedServer server(frame.ComputerName());

  // Sends from a thread of its own while the console's loop runs here.
  const auto send_all = [&](const std::vector<api::ApiEvent>& batch) {
    std::atomic<bool> done{false};
    std::thread sender([&] {
      for (const api::ApiEvent& e : batch) server.Send(e);
      done = true;
    });
    const bool finished = RunUntil([&] { return done.load(); }, 300000);
    sender.join();
    return finished;
  };
  const auto marker_shows = [&](const std::string& text) {
    return RunUntil([&] { return Shows(events, text); }, 20000);
  };

  // A number near the top of the range, then eight good events of another log.
  std::vector<api::ApiEvent> wrapped = {FakeManagedServer::Event(0xFFFFFFF0u, kHostileLog, "GOOD.MSG", 1)};
  for (uint32_t n = 1; n <= 8; ++n) wrapped.push_back(FakeManagedServer::Event(n, kGoodLog, "GOOD.MSG", 2));
  ASSERT_TRUE(send_all(wrapped));
  ASSERT_TRUE(RunUntil([&] {
    return std::count_if(session.EventList()->Events().begin(), session.EventList()->Events().end(),
                         [](const auto& e) { return e->text == "marker"; }) == 8;
  }, 20000)) << "not every good event after the wrapped number was shown";

  // Events naming catalogues that are no plain files, or no names of a catalogue.
  std::vector<api::ApiEvent> hostile;
  uint32_t next = 9;
  for (const char* file : {"FIFO.MSG", "ZERO.MSG", "DIR.MSG", "../../etc/passw", "NONE.MSG"}) {
    hostile.push_back(FakeManagedServer::Event(next++, kGoodLog, file, 1));
  }
  hostile.push_back(FakeManagedServer::Event(next++, kGoodLog, "GOOD.MSG", 2));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_all(hostile));
  ASSERT_TRUE(RunUntil([&] {
    const auto& list = session.EventList()->Events();
    return std::count_if(list.begin(), list.end(), [](const auto& e) {
             return e->text == "Message File is not available.";
           }) >= 5;
  }, 20000)) << "events naming hostile catalogues did not all show";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

  // A flood beyond the list's bound: the console stays within it. (A console that
  // falls 40 events behind the relay loses the older ones, as the relay's slots are
  // reused without waiting: the flood goes on until the list is full, then further.)
  const auto flood = [&](size_t count) {
    std::vector<api::ApiEvent> batch;
    for (size_t i = 0; i < count; ++i) {
      batch.push_back(FakeManagedServer::Event(next++, kGoodLog, "GOOD.MSG", 1));
    }
    return send_all(batch);
  };
  for (int round = 0; round < 20 && session.EventList()->Events().size() < kMaxEventEntries; ++round) {
    ASSERT_TRUE(flood(1000));
    RunUntil([] { return false; }, 200);  // the console works off what is queued
  }
  ASSERT_EQ(session.EventList()->Events().size(), kMaxEventEntries);
  ASSERT_TRUE(flood(500));
  EXPECT_EQ(session.EventList()->Events().size(), kMaxEventEntries);
  EXPECT_EQ(static_cast<size_t>(events.RowCount()), kMaxEventEntries);

  // The console is up and shows the good events that come after all that.
  for (int i = 0; i < 3; ++i) {
    const std::string text = "after the flood " + std::to_string(i);
    vmr::testing::PutFile(catalogues / ("AFTER" + std::to_string(i) + ".MSG"), "1 " + text + "\n");
    ASSERT_EQ(server.Send(FakeManagedServer::Event(next++, kGoodLog, "AFTER" + std::to_string(i) + ".MSG", 1)),
              rpc::Delivery::kDelivered);
    EXPECT_TRUE(marker_shows(text)) << text;
  }
  EXPECT_LE(session.EventList()->Events().size(), kMaxEventEntries);
  EXPECT_EQ(RelayProcesses().size(), 2u);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
  EXPECT_TRUE(RunUntil([] { return RelayProcesses().empty(); }, 10000));
}

}  // namespace
}  // namespace vmr::console
