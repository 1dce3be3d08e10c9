// The full console's events when its event relay is not the one that receives them:
// a second console on this host (a machine root of its own, with its own array
// service) started and stopped beside it, another console's relay already answering
// when it starts, and its own relay killed. In each case a drive failure's events,
// and the attention box of its critical event, reach the console within seconds, and
// what happened is said. The managed server is this machine's arraysvc with cmdserver
// and evtsender; the relays and the second console are the real programs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/app/main_frame.h"
#include "console/app/tests/support/frame_test_support.h"
#include "console/core/files/string_table.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/remote_start.h"
#include "console/monitor/server_list.h"
#include "console/monitor/server_view_model.h"
#include "console/monitor/ui/monitor_windows.h"
#include "platform/process.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tev_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/console_process.h"
#include "testing/log_recorder.h"
#include "testing/scoped_environment.h"

namespace vmr::console {
namespace {

using test_support::DriveFailureRow;
using test_support::FullDesk;
using test_support::RelayProcesses;
using test_support::RunUntil;
using test_support::ShutdownOnExit;

// Well within the time an administrator would wait for a critical event; far below
// the servers' check interval (minutes), which would catch up by itself.
constexpr int kWithinSecondsMs = 20000;

// The port this host's rpcbind names for `program`; 0 when none.
uint16_t MappedPort(uint32_t program) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&address, program, 1, IPPROTO_TCP);
}

bool Registered(uint32_t program) { return MappedPort(program) != 0; }

// Another machine root on this host: its folder and what runs under it.
class OtherRoot {
 public:
  OtherRoot() {
    char name[] = "/tmp/vmr-other-XXXXXX";
    path_ = ::mkdtemp(name) ? std::filesystem::path(name) : std::filesystem::path();
  }
  ~OtherRoot() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Sets VMR_ROOT to this root while it lives.
  std::unique_ptr<vmr::testing::ScopedEnvironment> Enter() const {
    auto env = std::make_unique<vmr::testing::ScopedEnvironment>();
    env->Set("VMR_ROOT", path_.string());
    return env;
  }

 private:
  std::filesystem::path path_;
};

// A second console on this host under `root`, with an array service of its own, as
// an administrator runs it; it ends (SIGTERM) with the object.
struct OtherConsole {
  std::unique_ptr<vmr::testing::ArraySvcProcess> service;
  std::unique_ptr<vmr::testing::ConsoleProcess> console;
  pid_t event_relay = -1;
  ~OtherConsole() {
    if (console) {
      console->Signal(SIGTERM);
      console->WaitExit(20000);
    }
  }
};

// Starts it and waits for its window (its relays run by then).
void StartOtherConsole(const OtherRoot& root, OtherConsole* other) {
  auto inside = root.Enter();
  other->service = std::make_unique<vmr::testing::ArraySvcProcess>(vmr::testing::ArraySvcProcess::Quiet());
  ASSERT_TRUE(other->service->running());
  other->console = std::make_unique<vmr::testing::ConsoleProcess>("vmrdesk", root.path() / "data");
  ASSERT_NE(other->console->WaitForWindow(), platform::kNoWindow) << "the other console did not come up";
  const std::vector<pid_t> relays = RelayProcesses();
  ASSERT_EQ(relays.size(), 2u);
  other->event_relay = relays[0];
}

class RelayEndToEndTest : public test_support::FullConsoleTest {
 protected:
  std::string CriticalBox(ui::MainFrame& frame) const {
    return "Critical Event Received -  " + frame.ComputerName();
  }
  bool Said(uint32_t id) const {
    return std::count(questions_.asked.begin(), questions_.asked.end(), std::string(ConsoleString(id))) > 0;
  }
  // Fails a drive and waits for its row and its attention box.
  void ExpectDriveFailureReaches(ui::MainFrame& frame) {
    ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
    ExpectDriveFailureRowAndBox(frame);
  }
  void ExpectDriveFailureRowAndBox(ui::MainFrame& frame) {
    EventViewModel& events = frame.SystemMonitor()->Events();
    int row = -1;
    RunUntil(
        [&] {
          for (int r = 0; r < events.RowCount(); ++r) {
            if (events.Text(r, 2) == frame.ComputerName() &&
                events.Text(r, 4).rfind("The drive at channel ", 0) == 0) {
              row = r;
            }
          }
          return row >= 0 && std::count(dialogs_.begin(), dialogs_.end(), CriticalBox(frame)) > 0;
        },
        kWithinSecondsMs);
    EXPECT_GE(row, 0) << "the drive failure did not reach the console; the log holds "
                      << events.RowCount() << " rows";
    EXPECT_NE(std::find(dialogs_.begin(), dialogs_.end(), CriticalBox(frame)), dialogs_.end())
        << "no attention box";
  }

  // Starts `desk` with its System Monitor, waits until it is ready, and puts the pid
  // of its event relay in *event_relay.
  void StartReady(FullDesk& desk, pid_t* event_relay) {
    ASSERT_TRUE(desk.StartReady());
    const std::vector<pid_t> relays = RelayProcesses();
    ASSERT_EQ(relays.size(), 2u);
    *event_relay = relays[0];
  }

  std::vector<std::string> dialogs_;
};

// A second console on this host is started and stopped while the first runs: one
// with an array service of its own, and one that gives up waiting for its service.
// The first still receives the servers' events; the second, without a service,
// starts no event relay at all.
TEST_F(RelayEndToEndTest, ASecondConsoleOnThisHostStartedAndStoppedTakesNoEventFromTheFirst) {
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ConsoleSession& session = desk.session;
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartWithMonitor());
  ASSERT_TRUE(RunUntil([&] { return session.Ready(); }, 5000));
  ASSERT_EQ(RelayProcesses().size(), 2u);

  for (const bool with_service : {true, false}) {
    SCOPED_TRACE(with_service ? "second console with an array service" : "second console without one");
    OtherRoot other;
    ASSERT_FALSE(other.path().empty());
    auto inside = other.Enter();
    std::unique_ptr<vmr::testing::ArraySvcProcess> other_service;
    if (with_service) {
      other_service = std::make_unique<vmr::testing::ArraySvcProcess>(vmr::testing::ArraySvcProcess::Quiet());
      ASSERT_TRUE(other_service->running());
    }
    vmr::testing::ConsoleProcess second("vmrdesk", other.path() / "data");
    ASSERT_GT(second.pid(), 0);
    // Its main window comes after its relays have started and it registered with its
    // event relay (without a service, after it gave up waiting for it).
    ASSERT_NE(second.WaitForWindow(), platform::kNoWindow) << "the second console did not come up";
    const std::vector<pid_t> its_relays = RelayProcesses();
    EXPECT_EQ(its_relays.size(), with_service ? 2u : 1u);
    // A few of the relays' checks of their registration.
    ::sleep(5);
    second.Signal(SIGTERM);
    second.WaitExit(20000);
    // Its relays end with it.
    for (int i = 0; i < 500 && !RelayProcesses().empty(); ++i) ::usleep(20000);
    EXPECT_TRUE(RelayProcesses().empty()) << "the second console's relays are still running";
  }
  EXPECT_EQ(RelayProcesses().size(), 2u);
  EXPECT_FALSE(Said(kStrOtherConsoleReceivesEvents));

  ExpectDriveFailureReaches(frame);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// Another console's event relay answers on this host when the console starts: the
// console says so and what it then receives; once that console has ended, its own
// relay receives the events and the console reads what it missed.
TEST_F(RelayEndToEndTest, AConsoleThatFindsAnotherConsolesRelaySaysSoAndReceivesOnceItHasGone) {
  OtherRoot other;
  ASSERT_FALSE(other.path().empty());
  std::unique_ptr<rpc::test::DaemonProcess> others_relay;
  {
    auto inside = other.Enter();
    others_relay = std::make_unique<rpc::test::DaemonProcess>("evtrelay");
    ASSERT_TRUE(others_relay->WaitUntil([] { return Registered(rpc::kTevProgram); }))
        << "the other console's relay did not register";
  }
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartWithMonitor());
  EXPECT_TRUE(RunUntil([&] { return Said(kStrOtherConsoleReceivesEvents); }, 5000))
      << "the console did not say that another console receives the events";
  EXPECT_EQ(questions_.Count(std::string(ConsoleString(kStrOtherConsoleReceivesEvents))), 1);

  // The other console ends, and a drive fails right after: its events went nowhere
  // until this console's relay took the registration.
  EXPECT_EQ(others_relay->Stop(), 0);
  ExpectDriveFailureReaches(frame);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// Two consoles on this host: this one's event relay holds the registration, the other
// console's stands by. This one's relay is stopped long enough for the other to take
// over, then continued: it stands by in its turn (the two do not take it from each
// other), and this console says so. A drive fails while the other holds it; once the
// other console ends, this one's relay takes over and the console reads the event it
// missed, its row and its attention box.
TEST_F(RelayEndToEndTest, AStalledRelayLeavesTheRegistrationToTheConsoleThatTookOverAndSaysSo) {
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ui::MainFrame& frame = desk.frame;
  pid_t own_event_relay = -1;
  ASSERT_NO_FATAL_FAILURE(StartReady(desk, &own_event_relay));
  const uint16_t own_port = MappedPort(rpc::kTevProgram);
  ASSERT_NE(own_port, 0);

  OtherRoot root;
  ASSERT_FALSE(root.path().empty());
  OtherConsole other;
  ASSERT_NO_FATAL_FAILURE(StartOtherConsole(root, &other));
  EXPECT_EQ(MappedPort(rpc::kTevProgram), own_port);

  ASSERT_EQ(::kill(own_event_relay, SIGSTOP), 0);
  uint16_t others_port = 0;
  const bool taken_over = RunUntil(
      [&] {
        others_port = MappedPort(rpc::kTevProgram);
        return others_port != 0 && others_port != own_port;
      },
      kWithinSecondsMs);
  ::kill(own_event_relay, SIGCONT);
  ASSERT_TRUE(taken_over) << "the other console's relay did not take over from the stopped one";
  EXPECT_TRUE(RunUntil([&] { return Said(kStrOtherConsoleReceivesEvents); }, kWithinSecondsMs))
      << "the console did not say that the other console now receives the events";
  // Several checks of both relays: the registration stays with the other.
  EXPECT_FALSE(RunUntil([&] { return MappedPort(rpc::kTevProgram) != others_port; }, 8000))
      << "the registration moved back";
  EXPECT_EQ(questions_.Count(std::string(ConsoleString(kStrOtherConsoleReceivesEvents))), 1);

  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  other.console->Signal(SIGTERM);
  EXPECT_GE(other.console->WaitExit(20000), 0);
  EXPECT_TRUE(RunUntil([&] { return MappedPort(rpc::kTevProgram) == own_port; }, kWithinSecondsMs));
  ExpectDriveFailureRowAndBox(frame);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// The other way round: another console's relay holds the registration and this
// console's stands by. The other relay is stopped long enough for this one to take
// over, then continued: this console keeps the registration and receives a drive
// failure's row and attention box at once; the other relay runs on, standing by.
TEST_F(RelayEndToEndTest, AConsoleWhoseRelayTookOverFromAStalledOneKeepsItAndReceivesTheEvents) {
  OtherRoot root;
  ASSERT_FALSE(root.path().empty());
  OtherConsole other;
  ASSERT_NO_FATAL_FAILURE(StartOtherConsole(root, &other));
  const pid_t others_relay = other.event_relay;
  const uint16_t others_port = MappedPort(rpc::kTevProgram);
  ASSERT_NE(others_port, 0);
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartReady());
  EXPECT_TRUE(RunUntil([&] { return Said(kStrOtherConsoleReceivesEvents); }, 5000));

  ASSERT_EQ(::kill(others_relay, SIGSTOP), 0);
  uint16_t own_port = 0;
  const bool taken_over = RunUntil(
      [&] {
        own_port = MappedPort(rpc::kTevProgram);
        return own_port != 0 && own_port != others_port;
      },
      kWithinSecondsMs);
  ::kill(others_relay, SIGCONT);
  ASSERT_TRUE(taken_over) << "this console's relay did not take over from the stopped one";
  // Several checks of both relays: the registration stays with this console's.
  EXPECT_FALSE(RunUntil([&] { return MappedPort(rpc::kTevProgram) != own_port; }, 8000))
      << "the registration moved back";
  ExpectDriveFailureReaches(frame);
  EXPECT_EQ(::kill(others_relay, 0), 0) << "the other console's relay ended";

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// The console's event relay is killed: the console reaps it (no zombie), says so,
// starts it again and reads the events that went nowhere meanwhile.
TEST_F(RelayEndToEndTest, AKilledEventRelayIsStartedAgainAndTheMissedEventsAreRead) {
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ui::MainFrame& frame = desk.frame;
  pid_t killed = -1;
  ASSERT_NO_FATAL_FAILURE(StartReady(desk, &killed));

  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  // Without a relay no event gets through: the drive fails before the console can
  // have noticed.
  ExpectDriveFailureReaches(frame);
  EXPECT_TRUE(Said(kStrEventRelayRestarted)) << "the console did not say that its relay had ended";
  EXPECT_FALSE(Said(kStrOtherConsoleReceivesEvents));
  // Reaped: no zombie of it is left.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(killed)));
  const std::vector<pid_t> now = RelayProcesses();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_NE(now[0], killed);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// The console's event relay is killed, and the relay started in its place is killed
// 3 s later: that one is reaped at once too (no zombie stays, rpcbind does not go on
// naming a dead port for long), started again within seconds, and the events missed
// meanwhile are read.
TEST_F(RelayEndToEndTest, ARelayKilledTwiceInAFewSecondsIsReapedAndStartedAgainWithinSeconds) {
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ui::MainFrame& frame = desk.frame;
  pid_t first = -1;
  ASSERT_NO_FATAL_FAILURE(StartReady(desk, &first));
  auto event_relay = [] {
    const std::vector<pid_t> relays = RelayProcesses();
    return relays.size() == 2 ? relays[0] : pid_t{-1};
  };
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  pid_t second = -1;
  ASSERT_TRUE(RunUntil([&] { return (second = event_relay()) > 0 && second != first; }, kWithinSecondsMs))
      << "the killed relay was not started again";
  RunUntil([] { return false; }, 3000);
  ASSERT_EQ(::kill(second, SIGKILL), 0);
  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  // Reaped, not left a zombie, and a third relay in its place well before the bound
  // a flat pause between restarts would take.
  EXPECT_TRUE(RunUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(second)); }, 5000))
      << "the second relay killed was not reaped";
  pid_t third = -1;
  EXPECT_TRUE(RunUntil([&] { return (third = event_relay()) > 0 && third != second; }, 10000))
      << "the relay killed again was not started again within seconds";
  ExpectDriveFailureRowAndBox(frame);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

}  // namespace
}  // namespace vmr::console

namespace vmr::console {
namespace {

// The console's command relay is killed with this machine and a second server
// (127.0.0.2, reached through the relay and cmdserver) listed.
class CommandRelayEndToEndTest : public test_support::FullConsoleTest {
 protected:
  // Starts the desk with both servers responding; the command relay's pid to *relay.
  void StartWithTwoServers(FullDesk& desk, pid_t* relay) {
    ASSERT_TRUE(desk.StartWithMonitor());
    ASSERT_TRUE(desk.session.ServerList()->AddServer(kSecond, "TCP"));
    ASSERT_TRUE(RunUntil([&] { return Status(desk.frame, kSecond) == "Responding"; }, 10000))
        << Status(desk.frame, kSecond);
    const std::vector<pid_t> relays = RelayProcesses();
    ASSERT_EQ(relays.size(), 2u);
    *relay = relays[1];
  }
  static std::string Status(ui::MainFrame& frame, const std::string& name) {
    ServerViewModel& servers = frame.SystemMonitor()->Servers();
    for (int r = 0; r < servers.RowCount(); ++r) {
      if (servers.Text(r, 0) == name) return servers.Text(r, 1);
    }
    return "not listed";
  }
  static pid_t CommandRelay() {
    const std::vector<pid_t> relays = RelayProcesses();
    return relays.size() == 2 ? relays[1] : pid_t{-1};
  }
  bool SaidAny(const std::string& words) const {
    for (const std::string& text : questions_.asked) {
      if (text.find(words) != std::string::npos) return true;
    }
    return false;
  }
  static bool LogHas(const vmr::testing::LogRecorder& log, const std::string& words) {
    for (const auto& e : log.entries) {
      if (e.text.find(words) != std::string::npos) return true;
    }
    return false;
  }
  static constexpr const char* kSecond = "127.0.0.2";
};

// Killed, and at once (before any check of the console could notice) the
// configuration of both servers is read: the call that meets the dead relay starts it
// again and is made once more; nothing is said against the servers.
TEST_F(CommandRelayEndToEndTest, AKilledCommandRelayIsStartedAgainByTheNextCallAndBothServersAreRead) {
  vmr::testing::LogRecorder log;
  FullDesk desk(folder_.string(), questions_);
  pid_t killed = -1;
  ASSERT_NO_FATAL_FAILURE(StartWithTwoServers(desk, &killed));
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  // Its window goes with it; the loop does not run meanwhile, so no check of the
  // console's own comes first.
  for (int i = 0; i < 500 && CommandRelay() == killed; ++i) ::usleep(10000);
  ASSERT_NE(CommandRelay(), killed);

  RSystemDictionary* systems = theDataStore->Systems();
  for (const std::string& name : {desk.frame.ComputerName(), std::string(kSecond)}) {
    RSystemElement* server = systems->FindByName(name);
    ASSERT_NE(server, nullptr) << name;
    EXPECT_TRUE(RSystemElement::CheckConnection(server->Key())) << name << " was not read";
    server = systems->FindByName(name);
    EXPECT_EQ(server->State(), kServerConnected) << name;
  }
  const pid_t started = CommandRelay();
  EXPECT_GT(started, 0) << "no command relay runs";
  EXPECT_NE(started, killed);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(killed))) << "the killed relay was not reaped";
  EXPECT_TRUE(LogHas(log, "the command relay (cmdrelay) was started again"));
  // The loop runs a check of the servers: both stay responding, nothing is shown.
  RunUntil([] { return false; }, 2000);
  EXPECT_EQ(Status(desk.frame, desk.frame.ComputerName()), "Responding");
  EXPECT_EQ(Status(desk.frame, kSecond), "Responding");
  EXPECT_FALSE(SaidAny("not connected")) << "the console blamed a server";
  EXPECT_EQ(CommandRelay(), started) << "the relay was started twice";

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(desk.frame.close());
}

// Killed while the console only waits: its check reaps it and starts it again within
// seconds, and a Reconnect of the second server then goes through the new one.
TEST_F(CommandRelayEndToEndTest, AKilledCommandRelayIsReapedAndStartedAgainByTheConsolesCheck) {
  vmr::testing::LogRecorder log;
  FullDesk desk(folder_.string(), questions_);
  pid_t killed = -1;
  ASSERT_NO_FATAL_FAILURE(StartWithTwoServers(desk, &killed));
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  pid_t started = -1;
  EXPECT_TRUE(RunUntil([&] { return (started = CommandRelay()) > 0 && started != killed; }, kWithinSecondsMs))
      << "the killed relay was not started again";
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(killed))) << "the killed relay was not reaped";
  EXPECT_TRUE(LogHas(log, "the command relay (cmdrelay) ended"));
  EXPECT_TRUE(LogHas(log, "the command relay (cmdrelay) was started again"));

  theDataStore->ReconnectByName(kSecond);
  RSystemElement* second = theDataStore->Systems()->FindByName(kSecond);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(RSystemElement::CheckConnection(second->Key()));
  EXPECT_EQ(Status(desk.frame, kSecond), "Responding");
  EXPECT_FALSE(SaidAny("not connected"));

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(desk.frame.close());
}

// The second server's host answers while its command server hangs (stopped): a
// Reconnect on it waits on nothing on the window's thread, the server is shown not
// responding, and once the command server runs again the console's own check finds
// it again.
TEST_F(CommandRelayEndToEndTest, ReconnectOnAServerWhoseCommandServerHangsLeavesTheWindowFree) {
  FullDesk desk(folder_.string(), questions_);
  pid_t relay = -1;
  ASSERT_NO_FATAL_FAILURE(StartWithTwoServers(desk, &relay));
  ServerViewModel& servers = desk.frame.SystemMonitor()->Servers();
  for (int r = 0; r < servers.RowCount(); ++r) {
    if (servers.Text(r, 0) == kSecond) servers.Select(r);
  }
  ASSERT_EQ(servers.Text(servers.SelectedRow(), 0), kSecond);

  // The longest the window's thread went without running its loop: a timer's ticks.
  using Clock = std::chrono::steady_clock;
  Clock::time_point last_tick = Clock::now();
  Clock::duration longest{};
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, now - last_tick);
    last_tick = now;
  });
  ticker.start(20);
  // The start's own reads of both servers are over.
  ASSERT_TRUE(desk.session.Ready() || RunUntil([&] { return desk.session.Ready(); }));
  RunUntil([] { return false; }, 3000);
  longest = {};
  last_tick = Clock::now();

  const pid_t cmdserver = cmdserver_->pid();
  ASSERT_EQ(::kill(cmdserver, SIGSTOP), 0);
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } continue_at_end{cmdserver};
  const Clock::time_point clicked = Clock::now();
  desk.frame.SystemMonitor()->Action(kCmdReconnectServer)->trigger();
  const Clock::duration reconnect_took = Clock::now() - clicked;
  EXPECT_TRUE(RunUntil([&] { return Status(desk.frame, kSecond) == "Currently not responding"; }, 10000))
      << Status(desk.frame, kSecond);
  // Its own check looks at it again meanwhile (a few seconds after the loss).
  RunUntil([] { return false; }, 6000);
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  EXPECT_LT(ms(reconnect_took), 1000) << "Reconnect held the window";
  EXPECT_LT(ms(longest), 1000) << "the window's thread was held";

  ASSERT_EQ(::kill(cmdserver, SIGCONT), 0);
  // Found again (the loss it reported is shown as an unread warning until read).
  EXPECT_TRUE(RunUntil([&] {
    const RSystemElement* second = theDataStore->Systems()->FindByName(kSecond);
    return second && second->SessionState() == kServerConnected;
  }, 90000)) << Status(desk.frame, kSecond);
  EXPECT_NE(Status(desk.frame, kSecond), "Currently not responding");

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(desk.frame.close());
}

}  // namespace
}  // namespace vmr::console
