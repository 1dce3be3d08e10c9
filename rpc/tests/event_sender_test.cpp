// The event sender against TEV receivers registered with this machine's rpcbind.
#include "rpc/server/event_sender.h"

#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "rpc/server/event_catch_up.h"
#include "rpc/server/rpc_server_loop.h"
#include "rpc/station/tev_service.h"
#include "rpc/tests/rpc_test_support.h"
#include "rpc/wire/tev_protocol.h"
#include "testing/fake_clock.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::Console;
using test::Name;

class Sink : public EventSink {
 public:
  uint32_t Store(const uint8_t* record) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++offered;
    // A relay whose console's queue is full takes nothing.
    if (full > 0) {
      --full;
      return 0x2001C;
    }
    records.emplace_back(record, record + kTevRecordSize);
    return 0;
  }
  int Offered() {
    std::lock_guard<std::mutex> lock(mutex);
    return offered;
  }
  int full = 0;
  int offered = 0;
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return records.size();
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> records;
};

class RpcEventSender : public vmr::testing::RpcbindTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RpcbindTest::SetUp());
    ::signal(SIGPIPE, SIG_IGN);
    pmap_unset(kTevProgram, kTevVersion);
    uint32_t status = 0;
    table_ = ConsoleTable::Create(&status);
    ASSERT_TRUE(table_);
  }
  void TearDown() override { StopReceiver(); }

  void StartReceiver() {
    RpcService::Failure failure;
    tev_ = TevService::Create(&sink_, /*portmapper=*/true, &failure);
    ASSERT_TRUE(tev_);
    thread_ = std::thread([this] { loop_.Run(); });
  }
  void StopReceiver() {
    loop_.Stop();
    if (thread_.joinable()) thread_.join();
    tev_.reset();
  }

  static api::ApiEvent Event(uint32_t number) {
    api::ApiEvent event{};
    platform::StoreU32(event.data() + api::kEvNumber, number);
    event[api::kEvSeverity] = api::kSevCritical;
    return event;
  }

  size_t ActiveCount() const {
    size_t n = 0;
    for (size_t i = 0; i < kConsoleEntries; ++i) n += table_->ActiveEntry(i)[kEntryName] != 0;
    return n;
  }

  vmr::testing::TempRoot root_;
  std::unique_ptr<ConsoleTable> table_;
  Sink sink_;
  std::unique_ptr<TevService> tev_;
  RpcServerLoop loop_;
  std::thread thread_;
};

TEST_F(RpcEventSender, WithoutConsolesOnlyTheLastEventIsNoted) {
  EventSender sender(table_.get());
  auto event = Event(17);
  sender.Fanout(event.data());
  EXPECT_EQ(table_->LastEvent(), 17u);
  EXPECT_EQ(sender.sent() + sender.dropped(), 0u);
}

TEST_F(RpcEventSender, EveryActiveConsoleGetsTheEventUnderItsLogonName) {
  StartReceiver();
  uint32_t last = 0;
  ASSERT_EQ(table_->AddActive(Console("127.0.0.1"), Name("by-address"), &last), 0u);
  ASSERT_EQ(table_->AddActive(Console("", "localhost"), Name("by-host"), &last), 0u);
  EventSender sender(table_.get());
  auto event = Event(5);
  sender.Fanout(event.data());
  EXPECT_EQ(sender.sent(), 2u);
  ASSERT_EQ(sink_.Count(), 2u);
  // The consoles are called side by side: either may come first.
  std::set<std::string> names;
  for (const auto& record : sink_.records) {
    EXPECT_EQ(std::memcmp(record.data(), event.data(), api::kEventSize), 0);
    names.insert(platform::LoadText(record.data() + kTevName, kTevNameSize));
  }
  EXPECT_EQ(names, (std::set<std::string>{"by-address", "by-host"}));
  EXPECT_EQ(table_->LastEvent(), 5u);
  EXPECT_EQ(ActiveCount(), 2u);
}

// Waits (real time) until `done` holds; false after `limit`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A console whose relay cannot be reached stays listed and is tried again: once its
// relay answers it gets the newest event it missed (its console reads the earlier
// ones from the log), without announcing itself again, and the next events as they
// come. Until then the last-event word does not pass an event it has not taken.
TEST_F(RpcEventSender, AnUnreachableConsoleIsTriedAgainAndGetsTheNewestEventItMissed) {
  uint32_t last = 0;
  // Nothing serves TEV here yet: no client can be opened.
  ASSERT_EQ(table_->AddActive(Console("127.0.0.1"), Name("away"), &last), 0u);
  EventSender sender(table_.get());
  auto first = Event(8);
  sender.Fanout(first.data());
  auto second = Event(9);
  sender.Fanout(second.data());
  EXPECT_EQ(ActiveCount(), 1u);
  EXPECT_EQ(sender.owed(), 1u);
  EXPECT_EQ(table_->LastEvent(), 7u) << "an event no console took counts as sent";

  StartReceiver();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Count() == 1; })) << "the console is never tried again";
  EXPECT_EQ(platform::LoadU32(sink_.records[0].data() + kTevEvent + api::kEvNumber), 9u);
  EXPECT_EQ(platform::LoadText(sink_.records[0].data() + kTevName, kTevNameSize), "away");
  ASSERT_TRUE(WaitUntil([&] { return sender.owed() == 0; }));
  EXPECT_EQ(table_->LastEvent(), 9u);
  auto next = Event(10);
  sender.Fanout(next.data());
  EXPECT_EQ(sink_.Count(), 2u);
  EXPECT_EQ(ActiveCount(), 1u);
  EXPECT_EQ(sender.dropped(), 0u);
}

// One that stays out of reach is given up once kOwedKeep has passed, waited on the
// clock; the last-event word then moves on.
TEST_F(RpcEventSender, AConsoleOutOfReachForLongIsDropped) {
  vmr::testing::FakeClock clock;
  uint32_t last = 0;
  ASSERT_EQ(table_->AddActive(Console("127.0.0.1"), Name("gone"), &last), 0u);
  EventSender sender(table_.get());
  auto event = Event(8);
  sender.Fanout(event.data());
  EXPECT_EQ(ActiveCount(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return ActiveCount() == 0; })) << "never dropped";
  EXPECT_GE(clock.Elapsed(), kOwedKeep);
  EXPECT_EQ(sender.dropped(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return table_->LastEvent() == 8u; }));
}

// A console address is written to the log as printable text only.
TEST(EventSenderLog, PeerTextIsWrittenPrintable) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"198.18.0.1", "198.18.0.1"},
      {"host\n\x1b[2Jfake line", "host\\x0A\\x1B[2Jfake line"},
      {"a\\b", "a\\x5Cb"},
      {std::string("caf\xC3\xA9", 5), "caf\\xC3\\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.in;
}

// A relay that answers 0x2001C could not hand the event to its console (its queue
// is full): that is no delivery. The event is offered again within the bound, and a
// console that never takes it stays active for the next event.
TEST_F(RpcEventSender, AnEventTheRelayCouldNotHandOnIsOfferedAgain) {
  StartReceiver();
  std::array<uint8_t, kTevRecordSize> record{};
  const auto start = std::chrono::steady_clock::now();
  sink_.full = 2;
  EXPECT_EQ(SendToConsole("127.0.0.1", record.data(), std::chrono::seconds(25)),
            Delivery::kDelivered);
  EXPECT_EQ(sink_.Offered(), 3);
  EXPECT_EQ(sink_.Count(), 1u);

  uint32_t last = 0;
  ASSERT_EQ(table_->AddActive(Console("127.0.0.1"), Name("busy"), &last), 0u);
  EventSender sender(table_.get());
  {
    std::lock_guard<std::mutex> lock(sink_.mutex);
    sink_.full = 1000;
  }
  auto event = Event(3);
  sender.Fanout(event.data());
  EXPECT_EQ(sink_.Count(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  EXPECT_EQ(ActiveCount(), 1u);  // not given up: it gets the next event
  {
    std::lock_guard<std::mutex> lock(sink_.mutex);
    sink_.full = 0;
  }
  auto next = Event(4);
  sender.Fanout(next.data());
  EXPECT_EQ(sink_.Count(), 2u);
}

// A relay whose host takes no more connections (its accept queue is full): the
// connection is never made. The sender gives up at its bound, waited on the clock,
// and the console counts as not reached.
TEST_F(RpcEventSender, AConsoleThatNeverAnswersIsGivenUpAtTheBound) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(f);
  }
  ASSERT_TRUE(pmap_set(kTevProgram, kTevVersion, IPPROTO_TCP, ntohs(address.sin_port)));

  std::array<uint8_t, kTevRecordSize> record{};
  vmr::testing::FakeClock clock;
  const auto bound = std::chrono::seconds(25);
  EXPECT_EQ(SendToConsole("127.0.0.1", record.data(), bound), Delivery::kUnreachable);
  EXPECT_GE(clock.Elapsed(), bound);
  EXPECT_LT(clock.Elapsed(), bound + std::chrono::seconds(2));

  pmap_unset(kTevProgram, kTevVersion);
  for (int f : fillers) ::close(f);
  ::close(listener);
}

// What a starting sender sends first, from the table's last event and the service's
// newest one.
TEST(EventCatchUp, FromTheLastEventSentBoundedAndANewLogSaidOnce) {
  using Kind = CatchUp::Kind;
  using N = NewestEvent;
  const struct {
    uint32_t last_sent;
    std::optional<uint32_t> sent_log;
    std::optional<NewestEvent> newest;
    Kind kind;
    uint32_t after;
  } cases[] = {
      {0, std::nullopt, std::nullopt, Kind::kNone, 0},              // the service holds no event
      {7, 5, N{7, 5}, Kind::kNone, 0},                              // nothing missed
      {7, 5, N{10, 5}, Kind::kAfter, 7},                            // 8, 9 and 10 were missed
      {7, std::nullopt, N{10, 5}, Kind::kAfter, 7},                 // the log not known yet
      {0, std::nullopt, N{3, 5}, Kind::kAfter, 0},                  // all of a young log
      {7, 5, N{7 + kCatchUpMax + 5, 5}, Kind::kAfter, 7 + 5},       // only the newest kCatchUpMax
      {40, 5, N{3, 6}, Kind::kLogBeganAnew, 0},                     // numbers went back
      {40, std::nullopt, N{3, 6}, Kind::kLogBeganAnew, 0},          // the same, log not known
      {101, 5, N{121, 6}, Kind::kLogBeganAnew, 0},                  // a new log already past it
      {101, 5, N{101, 6}, Kind::kLogBeganAnew, 0},                  // a new log at the same number
  };
  for (const auto& c : cases) {
    const CatchUp plan = PlanCatchUp(c.last_sent, c.sent_log, c.newest);
    const std::string where = std::to_string(c.last_sent) + " " +
                              std::to_string(c.newest ? c.newest->number : 0);
    EXPECT_EQ(plan.kind, c.kind) << where;
    EXPECT_EQ(plan.after, c.after) << where;
  }
}

}  // namespace
}  // namespace vmr::rpc
