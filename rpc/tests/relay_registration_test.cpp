// The event relay's registration with rpcbind when several consoles' relays meet on
// one host (each with a machine root of its own, as two consoles are): the relay that
// holds it keeps it, another stands by and takes it only once the holder has gone or
// stopped answering, the one that lost it then stands by, and a registration that
// another program removed or left stale is taken back. Each relay
// is the real program; a test window under the relay's root stands in for its
// console.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/window_endpoint.h"
#include "rpc/server/rpc_server_loop.h"
#include "rpc/station/event_slots.h"
#include "rpc/station/tev_registration.h"
#include "rpc/station/tev_service.h"
#include "rpc/tests/daemon_process.h"
#include "testing/rpcbind_check.h"
#include "testing/scoped_environment.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::DaemonProcess;
using namespace std::chrono_literals;

// Longer than a few of the relay's checks of its registration.
constexpr auto kWithinSeconds = 15s;

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kWithinSeconds) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// One console's event relay under a machine root of its own, and the window that
// stands in for that console.
class RelayOfAConsole {
 public:
  explicit RelayOfAConsole(std::filesystem::path root) : root_(std::move(root)) {
    vmr::testing::ScopedEnvironment env;
    env.Set("VMR_ROOT", root_.string());
    process_ = std::make_unique<DaemonProcess>("evtrelay");
  }

  DaemonProcess& process() { return *process_; }

  // Registers the console's window with the relay once it has its window; the
  // relay's answer (-1 when it could not be asked).
  int64_t RegisterConsole() {
    vmr::testing::ScopedEnvironment env;
    env.Set("VMR_ROOT", root_.string());
    platform::WindowHandle relay = platform::kNoWindow;
    process_->WaitUntil([&] {
      relay = platform::FindWindow(std::string(event_slots::kWindowClass),
                                   std::string(event_slots::kWindowTitle));
      return relay != platform::kNoWindow;
    });
    if (relay == platform::kNoWindow) return -1;
    registered_ = platform::RegisterWindowMessage(event_slots::kRegisteredMessageName);
    console_ = platform::WindowEndpoint::Create("TestConsole", "console",
                                                [this](const platform::WindowMessage& m) {
                                                  if (m.message == registered_) {
                                                    ++told_;
                                                    last_told_ = static_cast<int64_t>(m.wparam);
                                                  }
                                                  return 0;
                                                });
    if (!console_) return -1;
    int64_t answer = -1;
    const uint32_t message = platform::RegisterWindowMessage(event_slots::kRegisterMessageName);
    if (platform::SendMessage(relay, message, 0, static_cast<int64_t>(console_->handle()), 5000,
                              &answer) != platform::kWindowOk) {
      return -1;
    }
    return answer;
  }

  // Times the relay told its console that it took or lost the registration.
  int Told() {
    while (console_ && console_->DispatchOne()) {
    }
    return told_;
  }
  // What it said last: kRegisterHeld or kRegisterStandingBy.
  int64_t LastTold() {
    Told();
    return last_told_;
  }

 private:
  std::filesystem::path root_;
  std::unique_ptr<DaemonProcess> process_;
  std::unique_ptr<platform::WindowEndpoint> console_;
  uint32_t registered_ = 0;
  int told_ = 0;
  int64_t last_told_ = -1;
};

// A port on this host where nothing answers: what a relay that died leaves in rpcbind.
uint16_t PortWhereNothingAnswers() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (s >= 0) ::close(s);
  return port;
}

class RelayRegistrationTest : public vmr::testing::RpcbindTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RpcbindTest::SetUp());
    pmap_unset(kTevProgram, kTevVersion);
  }
  void TearDown() override { pmap_unset(kTevProgram, kTevVersion); }

  // The first console's relay, once it holds the registration; its port.
  uint16_t StartFirst() {
    first_ = std::make_unique<RelayOfAConsole>(root_.path());
    EXPECT_TRUE(first_->process().WaitUntil([] { return MappedTevPort() != 0; }))
        << "the first relay did not register";
    return MappedTevPort();
  }

  vmr::testing::TempRoot root_;
  vmr::testing::TempRoot other_root_;
  std::unique_ptr<RelayOfAConsole> first_;
};

// A second console's relay finds the first one answering: it stands by, says so to
// its console, and leaves the registration to the first, also when it ends.
TEST_F(RelayRegistrationTest, ASecondConsolesRelayLeavesTheFirstOnesRegistrationAlone) {
  const uint16_t first_port = StartFirst();
  ASSERT_NE(first_port, 0);
  EXPECT_EQ(first_->RegisterConsole(), event_slots::kRegisterHeld);

  RelayOfAConsole second(other_root_.path());
  EXPECT_EQ(second.RegisterConsole(), event_slots::kRegisterStandingBy);
  EXPECT_EQ(MappedTevPort(), first_port);
  // A few of its checks later it still stands by.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(MappedTevPort(), first_port);
  EXPECT_EQ(second.process().Stop(), 0);
  EXPECT_EQ(MappedTevPort(), first_port);
  EXPECT_TRUE(first_->process().running());
}

// Another program removes the registration, or puts in its place a port where nothing
// answers: the relay takes it back within seconds and tells its console. A TEV
// service that answers put in its place keeps it: the relay stands by and says so.
TEST_F(RelayRegistrationTest, ARegistrationRemovedOrStaleIsTakenBackOneThatAnswersIsLeftAlone) {
  struct NullSink : EventSink {
    uint32_t Store(const uint8_t*) override { return 0; }
  } sink;
  RpcService::Failure failure;
  auto other = TevService::Create(&sink, /*portmapper=*/false, &failure);
  ASSERT_TRUE(other);
  RpcServerLoop serving;
  std::thread answering([&] { serving.Run(); });
  struct Joined {
    RpcServerLoop& loop;
    std::thread& thread;
    ~Joined() {
      loop.Stop();
      thread.join();
    }
  } joined{serving, answering};
  ASSERT_TRUE(TevAnswersAt(other->port()));
  const uint16_t stale = PortWhereNothingAnswers();
  ASSERT_NE(stale, 0);
  const uint16_t first_port = StartFirst();
  ASSERT_NE(first_port, 0);
  const struct {
    const char* what;
    uint16_t put_in_place;  // 0: removed only
    uint16_t expected_holder;
    int64_t told;
  } cases[] = {
      {"removed", 0, first_port, event_slots::kRegisterHeld},
      {"left stale", stale, first_port, event_slots::kRegisterHeld},
      {"taken by a service that answers", other->port(), other->port(), event_slots::kRegisterStandingBy},
  };

  ASSERT_EQ(first_->RegisterConsole(), event_slots::kRegisterHeld);
  int told = first_->Told();
  for (const auto& c : cases) {
    ASSERT_TRUE(pmap_unset(kTevProgram, kTevVersion)) << c.what;
    if (c.put_in_place != 0) {
      ASSERT_TRUE(pmap_set(kTevProgram, kTevVersion, IPPROTO_TCP, c.put_in_place)) << c.what;
    }
    EXPECT_TRUE(Eventually([&] { return first_->Told() > told; })) << c.what << ": the console was not told";
    EXPECT_EQ(first_->LastTold(), c.told) << c.what;
    EXPECT_EQ(MappedTevPort(), c.expected_holder) << c.what;
    told = first_->Told();
  }
  // A few checks later the service that answers still holds it, and the console was
  // told nothing more.
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(MappedTevPort(), other->port());
  EXPECT_EQ(first_->Told(), told);
}

// The holder stops answering for a while (stopped, stalled) and the relay standing by
// takes over; continued, the first stands by in its turn instead of taking it back, so
// that the two do not take it from each other for ever. Each console is told once.
TEST_F(RelayRegistrationTest, ARelayThatStalledLeavesTheRegistrationToTheOneThatTookOver) {
  const uint16_t first_port = StartFirst();
  ASSERT_NE(first_port, 0);
  ASSERT_EQ(first_->RegisterConsole(), event_slots::kRegisterHeld);
  RelayOfAConsole second(other_root_.path());
  ASSERT_EQ(second.RegisterConsole(), event_slots::kRegisterStandingBy);

  first_->process().Signal(SIGSTOP);
  uint16_t second_port = 0;
  EXPECT_TRUE(Eventually([&] {
    second_port = MappedTevPort();
    return second_port != 0 && second_port != first_port;
  })) << "the relay standing by did not take over from the stopped one";
  first_->process().Signal(SIGCONT);
  EXPECT_TRUE(Eventually([&] { return first_->Told() > 0; })) << "the first console was not told";
  EXPECT_EQ(first_->LastTold(), event_slots::kRegisterStandingBy);
  // Several of both relays' checks: the registration stays where it is.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(MappedTevPort(), second_port) << "the registration moved after " << i * 200 << " ms";
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(first_->Told(), 1);
  EXPECT_EQ(second.Told(), 1);
  EXPECT_EQ(second.LastTold(), event_slots::kRegisterHeld);

  // The holder ends: the first takes it again.
  EXPECT_EQ(second.process().Stop(), 0);
  EXPECT_TRUE(Eventually([&] { return MappedTevPort() == first_port; }));
  EXPECT_TRUE(Eventually([&] { return first_->Told() == 2; }));
  EXPECT_EQ(first_->LastTold(), event_slots::kRegisterHeld);
}

// The relay that held the registration ends, cleanly or killed (its entry then
// stays behind, naming a port where nothing answers): the relay standing by takes it
// within seconds and tells its console, which then reads what it missed.
TEST_F(RelayRegistrationTest, ARelayStandingByTakesTheRegistrationWhenTheHolderEnds) {
  for (int sig : {SIGTERM, SIGKILL}) {
    const uint16_t first_port = StartFirst();
    ASSERT_NE(first_port, 0) << sig;
    RelayOfAConsole second(other_root_.path());
    ASSERT_EQ(second.RegisterConsole(), event_slots::kRegisterStandingBy) << sig;
    first_->process().Signal(sig);
    first_->process().Wait();
    EXPECT_TRUE(Eventually([&] {
      const uint16_t now = MappedTevPort();
      return now != 0 && now != first_port && TevAnswersAt(now);
    })) << sig << ": the relay standing by did not take the registration";
    EXPECT_TRUE(Eventually([&] { return second.Told() > 0; })) << sig << ": its console was not told";
    EXPECT_EQ(second.process().Stop(), 0) << sig;
    // Its own registration goes with it.
    EXPECT_EQ(MappedTevPort(), 0) << sig;
  }
}

// A relay standing by asks the holder's port every few seconds for weeks on end: each
// look must come from an ordinary port, or the reserved range would fill with
// connections in TIME_WAIT and the event sender's and relays' own clients find none.
TEST(TevAnswersAt, AsksFromAnOrdinaryPort) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The listener takes the connection but never answers.
  EXPECT_FALSE(TevAnswersAt(ntohs(address.sin_port)));
  sockaddr_in peer{};
  length = sizeof peer;
  const int accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
  ASSERT_GE(accepted, 0) << "nothing connected";
  EXPECT_GE(ntohs(peer.sin_port), IPPORT_RESERVED);
  ::close(accepted);
  ::close(listener);
}

}  // namespace
}  // namespace vmr::rpc
