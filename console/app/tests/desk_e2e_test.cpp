// The full console offscreen against the demo's programs on this machine: a real
// arraysvc, cmdserver and evtsender registered with rpcbind, and the relays that the
// console starts itself. Start-up shows the local server responding; a drive failure
// in arraysvc comes through evtsender and the relays into the current log, for the
// local server and for one reached as another machine; quitting with No ends both
// relays and leaves no shared block.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCheckBox>
#include <QFile>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/app/main_frame.h"
#include "testing/log_recorder.h"
#include "console/app/tests/support/frame_test_support.h"
#include "console/config/commands/change_name.h"
#include "console/core/events/event_block.h"
#include "console/core/events/event_list.h"
#include "console/core/events/herald_link.h"
#include "console/core/files/message_catalog.h"
#include "console/core/model/element_dictionary.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/remote_start.h"
#include "console/core/sessions/session_records.h"
#include "console/monitor/server_collection.h"
#include "console/monitor/server_list.h"
#include "console/monitor/settings/activity/priority_request.h"
#include "console/monitor/ui/dialogs.h"
#include "console/monitor/ui/settings/settings_ui.h"
#include "console/monitor/ui/settings/small_dialogs.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "rpc/server/password_file.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/fake_clock.h"
#include "tools/proxy_block.h"

namespace vmr::console {
namespace {

using test_support::DriveFailureRow;
using test_support::FullDesk;
using test_support::RelayProcesses;
using test_support::RunUntil;
using test_support::ShutdownOnExit;

class DeskEndToEndTest : public test_support::FullConsoleTest {
 protected:
  // The titles of the frame's own dialogs (the attention dialog of a critical
  // event), each closed at once.
  std::vector<std::string> dialogs_;

  // This machine's command server's access password file.
  static std::filesystem::path OwnPasswordFile() {
    return rpc::PasswordFilePath((platform::MachineRoot() / std::string(api::kServiceDirName)).string());
  }

  // The element number of `server`'s array of that name in the console's tree; -1
  // when the tree holds none.
  static int32_t ArrayNamed(const RSystemElement& server, const std::string& name) {
    int32_t found = -1;
    theDataStore->Dictionary(kTypeArray)->ForEach([&](RElement& e) {
      if (e.Key().System() == server.Key().System() &&
          platform::LoadText(e.Record().data() + api::comp::array::kName,
                             api::comp::array::kNameSize) == name) {
        found = e.Key().Element();
      }
    });
    return found;
  }
};

TEST_F(DeskEndToEndTest, StartsTheRelaysShowsTheLocalServerAndQuitsCleanly) {
  SystemRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kFull, folder_.string());
  ui::MainFrame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  ASSERT_TRUE(session.Start(frame));
  ASSERT_TRUE(RunUntil([] { return RelayProcesses().size() == 2; })) << "the relays did not start";
  const std::vector<pid_t> relays = RelayProcesses();
  frame.OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(monitor->Servers().RowCount(), 1);
  EXPECT_EQ(monitor->Servers().Text(0, 1), "Responding");
  EXPECT_TRUE(session.Ready() || RunUntil([&] { return session.Ready(); }, 2000));

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
  // The relays were asked to close; they end by themselves.
  for (pid_t pid : relays) {
    EXPECT_EQ(platform::WaitProcess(pid, 10000), platform::WaitResult::kSignaled) << pid;
  }
  EXPECT_TRUE(RelayProcesses().empty());
  EXPECT_EQ(platform::SharedBlock::Open(kEventBlockName), nullptr);
  EXPECT_EQ(platform::SharedBlock::Open(proxy::kProxyBlockName), nullptr);
}

// A drive failure injected into the local arraysvc travels evtsender -> evtrelay ->
// the event slots -> the console's current log, as an unread critical row of the
// local server; Mark All Events as Read and Export then work on it.
TEST_F(DeskEndToEndTest, ADriveFailureOfTheLocalServerReachesTheCurrentLogThroughTheRelays) {
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ConsoleSession& session = desk.session;
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartWithMonitor());
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  ServerViewModel& servers = monitor->Servers();
  EventViewModel& events = monitor->Events();
  ASSERT_EQ(servers.RowCount(), 1);
  EXPECT_EQ(servers.Text(0, 0), frame.ComputerName());
  EXPECT_EQ(servers.Text(0, 1), "Responding");
  ASSERT_TRUE(RunUntil([&] { return session.Ready(); }, 5000));

  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  const int failed_row = DriveFailureRow(events, frame.ComputerName());
  ASSERT_GE(failed_row, 0) << "no drive failure row; the log holds " << events.RowCount() << " rows";
  EXPECT_EQ(events.Text(failed_row, 3), "Critical");
  EXPECT_EQ(events.SeverityPicture(failed_row), kPictureEventOther);
  EXPECT_EQ(events.Mark(failed_row), kMarkUnread);
  EXPECT_NE(events.Text(failed_row, 4).find(" has failed."), std::string::npos);
  EXPECT_EQ(servers.Text(0, 1), "Unread critical event(s)");
  EXPECT_NE(std::find(dialogs_.begin(), dialogs_.end(), "Critical Event Received -  " + frame.ComputerName()),
            dialogs_.end());
  EXPECT_GT(session.EventList()->UnreadCount(), 0u);

  monitor->Action(kCmdMarkAllRead)->trigger();
  EXPECT_EQ(session.EventList()->UnreadCount(), 0u);
  EXPECT_EQ(events.Mark(failed_row), kMarkRead);
  EXPECT_EQ(servers.Text(0, 1), "Responding");

  const QString path = QString::fromStdString((folder_ / "eventlog.txt").string());
  monitor->EventCommands().choose_export_path = [path](QWidget*) { return path; };
  monitor->Action(kCmdEventSaveAs)->trigger();
  QFile exported(path);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  const QByteArray text = exported.readAll();
  EXPECT_EQ(text.count("\r\n"), events.RowCount());
  EXPECT_TRUE(text.contains("has failed."));

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
  EXPECT_TRUE(RunUntil([] { return RelayProcesses().empty(); }, 10000));
  EXPECT_EQ(platform::SharedBlock::Open(kEventBlockName), nullptr);
  EXPECT_EQ(platform::SharedBlock::Open(proxy::kProxyBlockName), nullptr);
  EXPECT_EQ(platform::SharedBlock::Open(rpc::relay::kBlockName), nullptr);
}

// The event sender is killed and a drive fails while it is down; started again, it
// sends the console what it missed, long before a check of the server would read it:
// the failure's row and its attention box arrive. Also when the service's event log
// began anew meanwhile (its numbers start again from 1), and when the new log already
// holds more events than the old one had when the sender was killed (its numbers alone
// would pass for the old log's).
TEST_F(DeskEndToEndTest, EventsRaisedWhileTheEventSenderWasDownArriveWhenItStartsAgain) {
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartReady());
  EventViewModel& events = frame.SystemMonitor()->Events();
  const std::string box = "Critical Event Received -  " + frame.ComputerName();
  auto failure_rows = [&] {
    int rows = 0;
    for (int r = 0; r < events.RowCount(); ++r) {
      rows += events.Text(r, 4).rfind("The drive at channel ", 0) == 0 ? 1 : 0;
    }
    return rows;
  };
  int drive = 0;
  const struct {
    const char* what;
    bool log_began_anew;
    bool past_the_old_numbers;  // the new log holds more events than the old one had
  } cases[] = {{"the same event log", false, false},
               {"the event log began anew", true, false},
               {"the event log began anew and went past the old numbers", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int rows_before = failure_rows();
    const auto boxes_before = std::count(dialogs_.begin(), dialogs_.end(), box);
    // The number of the old log's newest event, as an event raised now would show it.
    std::string raised = svc_.Control("raise-event 5 7 1");
    ASSERT_EQ(raised.rfind("ok ", 0), 0u) << raised;
    const int old_newest = std::stoi(raised.substr(3));
    evtsender_->Signal(SIGKILL);
    evtsender_->Wait();
    if (c.log_began_anew) {
      ASSERT_EQ(svc_.Control("restart-log").substr(0, 2), "ok");
    }
    for (int i = 0; c.past_the_old_numbers && i < old_newest + 20; ++i) {
      raised = svc_.Control("raise-event 5 7 1");
      ASSERT_EQ(raised.rfind("ok", 0), 0u) << raised;
    }
    std::string answer;
    while (drive < 64 && answer.rfind("ok", 0) != 0) answer = svc_.Control("fail-drive " + std::to_string(drive++));
    ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
    evtsender_ = std::make_unique<rpc::test::DaemonProcess>("evtsender");
    EXPECT_TRUE(RunUntil(
        [&] {
          return failure_rows() > rows_before &&
                 std::count(dialogs_.begin(), dialogs_.end(), box) > boxes_before;
        },
        20000))
        << "the missed drive failure did not reach the console; the log holds " << events.RowCount()
        << " rows";
  }

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// A console started while the service's log no longer begins at 1 (it keeps its
// newest 1,000 events) warns of nothing missed: it had nothing of that log before.
// An event raised afterwards reaches its list, and still nothing is said missed.
TEST_F(DeskEndToEndTest, AConsoleStartedWhileTheLogBeginsAboveOneWarnsOfNothingMissed) {
  std::string answer;
  for (int i = 0; i < 1030; ++i) {
    answer = svc_.Control("raise-event 5 7 1");
    ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
  }
  vmr::testing::LogRecorder log;
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartReady());
  EventViewModel& events = frame.SystemMonitor()->Events();
  const int rows_at_start = events.RowCount();
  answer.clear();
  for (int drive = 0; drive < 64 && answer.rfind("ok", 0) != 0; ++drive) {
    answer = svc_.Control("fail-drive " + std::to_string(drive));
  }
  ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
  EXPECT_TRUE(RunUntil([&] { return events.RowCount() > rows_at_start; }, 20000))
      << "the event raised after the start did not reach the list";
  RunUntil([] { return false; }, 3000);
  auto said_missed = [&] {
    std::string said;
    for (const auto& e : log.entries) {
      if (e.text.find("missed") != std::string::npos) said += e.text + "\n";
    }
    for (const std::string& q : questions_.asked) {
      if (q.find("missed") != std::string::npos) said += q + "\n";
    }
    return said;
  };
  EXPECT_EQ(said_missed(), "");

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// The console registers its main window with the event relay right after starting
// it, and the relay learns the window from nothing else: the start must leave both
// relays ready to take messages, else every event is lost to that console.
TEST_F(DeskEndToEndTest, TheRelaysHaveTheirWindowsWhenTheStartReturns) {
  StoreOptions options;
  options.folder = folder_.string();
  RDataStore::Open(kServerListFile, options);
  SystemRemoteStart remote;
  std::unique_ptr<RHeraldLink> herald;
  const uint32_t status = StartRemote(remote, true, &herald);
  std::vector<platform::WindowHandle> windows;
  for (const RelayProgram* r : {&kEventRelayProgram, &kCommandRelayProgram}) {
    windows.push_back(platform::FindWindow(std::string(r->window_class), std::string(r->window_title)));
  }
  RDataStore::Close();
  EXPECT_EQ(status, 0u);
  EXPECT_NE(windows[0], platform::kNoWindow) << "no event relay window";
  EXPECT_NE(windows[1], platform::kNoWindow) << "no command relay window";
  CloseRelays();
  EXPECT_TRUE(RunUntil([] { return RelayProcesses().empty(); }, 10000));
}

// An array already critical when the console starts: one console event for the
// server in the current log, and the message once.
TEST_F(DeskEndToEndTest, AnArrayCriticalAtStartIsReportedOnce) {
  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  SystemRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kFull, folder_.string());
  ui::MainFrame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  ASSERT_TRUE(session.Start(frame));
  EXPECT_EQ(std::count(questions_.asked.begin(), questions_.asked.end(),
                       "At least one of the systems have an array in a critical state.  Please "
                       "view the event log for more details."),
            1);
  frame.OpenSystemMonitor();
  EventViewModel& events = frame.SystemMonitor()->Events();
  int rows = 0;
  for (int r = 0; r < events.RowCount(); ++r) {
    if (events.Text(r, 4) == "One or more critical arrays have been detected.") {
      ++rows;
      EXPECT_EQ(events.Text(r, 2), frame.ComputerName());
      EXPECT_EQ(events.Text(r, 3), "Info");
    }
  }
  EXPECT_EQ(rows, 1);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// A server reached as another machine (127.0.0.2: the API library goes through the
// command relay and cmdserver, evtsender pushes to the event relay) gets its own
// drive failure row under its own name.
TEST_F(DeskEndToEndTest, ADriveFailureOfARemoteServerReachesTheCurrentLog) {
  FullDesk desk(folder_.string(), questions_, &dialogs_);
  ConsoleSession& session = desk.session;
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartWithMonitor());
  ServerViewModel& servers = frame.SystemMonitor()->Servers();
  EventViewModel& events = frame.SystemMonitor()->Events();
  ASSERT_TRUE(session.ServerList()->AddServer("127.0.0.2", "TCP"));
  ASSERT_EQ(servers.RowCount(), 2);
  auto status = [&] {
    for (int r = 0; r < servers.RowCount(); ++r) {
      if (servers.Text(r, 0) == "127.0.0.2") return servers.Text(r, 1);
    }
    return std::string("not listed");
  };
  ASSERT_TRUE(RunUntil([&] { return status() == "Responding"; }, 10000)) << status();

  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  const int row = DriveFailureRow(events, "127.0.0.2");
  ASSERT_GE(row, 0) << "no drive failure row of 127.0.0.2; the log holds " << events.RowCount()
                    << " rows";
  EXPECT_EQ(events.Text(row, 3), "Critical");
  EXPECT_EQ(events.Mark(row), kMarkUnread);
  EXPECT_EQ(status(), "Unread critical event(s)");
  EXPECT_NE(std::find(dialogs_.begin(), dialogs_.end(), "Critical Event Received -  127.0.0.2"), dialogs_.end());

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// The main window, counting the requests to come to the front.
class WatchedFrame : public ui::MainFrame {
 public:
  using ui::MainFrame::MainFrame;
  void Raise() override {
    ++raised;
    ui::MainFrame::Raise();
  }
  int raised = 0;
};

// A second vmrdesk on the same machine root finds the first by its window, posts
// the raise message and ends at once, before making its data folder.
TEST_F(DeskEndToEndTest, ASecondConsoleRaisesTheFirstAndTouchesNoFile) {
  SystemRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kFull, folder_.string());
  WatchedFrame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  ASSERT_TRUE(session.Start(frame));
  const int raised_before = frame.raised;

  const std::filesystem::path data = root_.path() / "second-data";
  const std::filesystem::path home = root_.path() / "second-home";
  std::filesystem::create_directories(home);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  pid_t pid = 0;
  const int started = platform::StartProgram(std::string(std::getenv("VMR_BIN_DIR")) + "/vmrdesk", {},
                                             platform::ShowMode::kHidden, &pid);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", old_home.c_str(), 1);
  ASSERT_EQ(started, 0);
  int exit_status = -1;
  platform::WaitResult waited = platform::WaitResult::kTimedOut;
  ASSERT_TRUE(RunUntil([&] {
    waited = platform::WaitProcess(pid, 0, &exit_status);
    return waited != platform::WaitResult::kTimedOut;
  })) << "the second console did not end";
  if (waited == platform::WaitResult::kTimedOut) ::kill(pid, SIGKILL);
  EXPECT_EQ(exit_status, 0);
  EXPECT_TRUE(RunUntil([&] { return frame.raised > raised_before; })) << "the first console was not raised";
  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_TRUE(std::filesystem::is_empty(home));
  // Only the first console's relays run.
  EXPECT_EQ(RelayProcesses().size(), 2u);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

// Runs a program of the build to its end while the console's loop runs; its exit
// status, or -1 when it did not end in time.
int RunToEnd(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (platform::StartProgram(std::string(std::getenv("VMR_BIN_DIR")) + "/" + program, args,
                             platform::ShowMode::kHidden, &pid) != 0) {
    return -1;
  }
  int status = -1;
  if (!RunUntil([&] { return platform::WaitProcess(pid, 0, &status) != platform::WaitResult::kTimedOut; })) {
    ::kill(pid, SIGKILL);
    platform::WaitProcess(pid, 5000);
    return -1;
  }
  return status;
}

// The launcher finds the running console by its window title and posts the
// add-server request: the server is added once; asked again, it is only selected.
TEST_F(DeskEndToEndTest, TheLauncherAddsAServerOnceAndThenSelectsIt) {
  FullDesk desk(folder_.string(), questions_);
  ConsoleSession& session = desk.session;
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartWithMonitor());
  ASSERT_NE(session.ServerList(), nullptr);
  RServerCollection& servers = session.ServerList()->Collection();
  ASSERT_EQ(servers.Count(), 1);

  ASSERT_EQ(RunToEnd("launcher", {"TCPIP", "localhost"}), 0);
  ASSERT_TRUE(RunUntil([&] { return servers.Count() == 2; })) << "the server was not added";
  EXPECT_EQ(servers.GetAt(1)->ServerName(), "localhost");
  EXPECT_EQ(servers.GetSelectedIndex(), 1);
  EXPECT_EQ(frame.SystemMonitor()->Servers().RowCount(), 2);

  servers.SelectAt(0);
  ASSERT_EQ(RunToEnd("launcher", {"TCPIP", "localhost"}), 0);
  EXPECT_TRUE(RunUntil([&] { return servers.GetSelectedIndex() == 1; })) << "the server was not selected";
  // Let any late second request be handled before counting.
  RunUntil([] { return false; }, 500);
  EXPECT_EQ(servers.Count(), 2);
  EXPECT_EQ(frame.SystemMonitor()->Servers().RowCount(), 2);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

// A name that does not resolve, handed over by a launcher (which returns 1: the
// console could not add its server) or given to Add Server: no server is added, and the log
// says that the server could not be reached and was not added, with the catalogue's
// reason, never that a server the console never had "is no longer responding".
TEST_F(DeskEndToEndTest, ANameThatDoesNotResolveIsSaidNotAdded) {
  FullDesk desk(folder_.string(), questions_);
  ConsoleSession& session = desk.session;
  ui::MainFrame& frame = desk.frame;
  ASSERT_TRUE(desk.StartReady());
  RServerCollection& servers = session.ServerList()->Collection();
  ASSERT_EQ(servers.Count(), 1);
  EventViewModel& events = frame.SystemMonitor()->Events();
  std::vector<std::string> dialog_titles;
  const struct {
    const char* how;
    std::string name;
    std::function<void(const std::string&)> hand_over;
  } cases[] = {
      {"a launcher", "no-such-host.invalid",
       [](const std::string& name) { ASSERT_EQ(RunToEnd("launcher", {"TCPIP", name}), 1); }},
      {"Add Server", "no-such-other-host.invalid",
       [&frame, &dialog_titles](const std::string& name) {
         test_support::RecordDialogs(frame, dialog_titles, [name](QDialog& d) {
           auto* add = qobject_cast<ui::AddServerDialog*>(&d);
           if (!add) return int(QDialog::Rejected);
           add->name->setText(QString::fromStdString(name));
           add->accept();
           return add->result();
         });
         frame.Run(kCmdAddServer);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    auto rows_of = [&] {
      std::vector<std::string> texts;
      for (int r = 0; r < events.RowCount(); ++r) {
        if (events.Text(r, 2) == c.name) texts.push_back(events.Text(r, 4));
      }
      return texts;
    };
    ASSERT_NO_FATAL_FAILURE(c.hand_over(c.name));
    ASSERT_TRUE(RunUntil([&] { return !rows_of().empty(); }, 30000)) << "nothing was said about " << c.name;
    RunUntil([] { return false; }, 500);  // any later row
    EXPECT_EQ(servers.Count(), 1);
    const std::vector<std::string> said = rows_of();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("Server '" + c.name + "' could not be reached and was not added.", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(MessageCatalogs().FormatStatus(0x20001)), std::string::npos) << said[0];
  }

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
}

// Change Password and Cehed Access from the frame go to a server's command server:
// its password file changes, and its cehed-access flag follows the dialog's box while
// the password policy is the same afterwards.
TEST_F(DeskEndToEndTest, ChangePasswordAndCehedAccessFromTheFrameReachTheCommandServer) {
  const std::filesystem::path password_file = OwnPasswordFile();
  ASSERT_TRUE(rpc::WritePasswordFile(password_file, "Secret7"));
  struct ScriptedPassword : PasswordPromptPort {
    // As the password dialog does: the typed password is tried on the server.
    bool Prompt(std::string& user, std::string& password, RSystemElement& server) override {
      ++asked;
      if (server.SetReadWritePrivilege(current) != 0) return false;
      user = "SUPERUSER";
      password = current;
      return true;
    }
    std::string current = "Secret7";
    int asked = 0;
  } prompt;
  std::vector<std::string> informed;
  ui::Boxes().inform = [&](QWidget*, const QString& text) { informed.push_back(text.toStdString()); };

  SystemRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kFull, folder_.string());
  ui::MainFrame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  std::function<int(QDialog&)> on_dialog;
  frame.Settings().run_dialog = [&](QDialog& d) { return on_dialog ? on_dialog(d) : int(QDialog::Rejected); };
  ASSERT_TRUE(session.Start(frame));
  ASSERT_TRUE(RunUntil([] { return RelayProcesses().size() == 2; })) << "the relays did not start";
  theDataStore->LoginPrompt().SetCallback(&prompt);
  frame.OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);

  // This machine, reached as another server through its command server: added with
  // the frame's Add Server, which selects it.
  on_dialog = [](QDialog& d) {
    auto* add = qobject_cast<ui::AddServerDialog*>(&d);
    EXPECT_NE(add, nullptr);
    if (!add) return int(QDialog::Rejected);
    add->name->setText("127.0.0.2");
    add->accept();
    return add->result();
  };
  frame.Run(kCmdAddServer);
  ASSERT_EQ(session.ServerList()->Collection().Count(), 2);
  ASSERT_EQ(session.ServerList()->GetCurrentSystemEntry()->ServerName(), "127.0.0.2");

  // A command that needs the password: the console keeps the one it was given.
  theDataStore->Settings().password_cache_minutes = -1;
  RSystemElement* remote_server = theDataStore->Systems()->FindByName("127.0.0.2");
  ASSERT_NE(remote_server, nullptr);
  auto priority = BuildPriorityRequest(7, 2);
  ASSERT_TRUE(priority);
  ASSERT_EQ(remote_server->Execute(CMD_CHANGE_PRIORITY, priority->data(), priority->size()), 0u);
  ASSERT_EQ(prompt.asked, 1);

  on_dialog = [](QDialog& d) {
    auto* dialog = qobject_cast<ui::SetAccessPasswordDialog*>(&d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(QDialog::Rejected);
    dialog->old_password->setText("Secret7");
    dialog->new_password->setText("Other8");
    dialog->confirmation->setText("Other8");
    dialog->accept();
    return dialog->result();
  };
  monitor->Action(kCmdChangePassword)->trigger();
  ASSERT_EQ(informed.size(), 1u);
  EXPECT_EQ(informed[0], "Password has been changed successfully");
  std::string stored;
  ASSERT_TRUE(rpc::ReadPlainPassword(password_file, &stored));
  EXPECT_EQ(stored, "Other8");
  prompt.current = "Other8";
  prompt.asked = 0;

  // Cehed access switched off: the dialog shows what the command server holds, the
  // change reaches it (the kept password is the old one: it is asked again),
  // and the password policy is what it was.
  theDataStore->Settings().password_cache_minutes = 0;
  std::vector<bool> shown;
  on_dialog = [&](QDialog& d) {
    auto* box = d.findChild<QCheckBox*>();
    EXPECT_NE(box, nullptr);
    if (!box) return int(QDialog::Rejected);
    EXPECT_EQ(d.windowTitle(), "Cehed Access Management");
    EXPECT_EQ(theDataStore->Settings().password_cache_minutes, -1);
    shown.push_back(box->isChecked());
    box->setChecked(false);
    return int(QDialog::Accepted);
  };
  monitor->Action(kCmdCehedAccess)->trigger();
  ASSERT_EQ(shown, std::vector<bool>{true});
  EXPECT_EQ(prompt.asked, 1);
  EXPECT_EQ(theDataStore->Settings().password_cache_minutes, 0);
  EXPECT_EQ(theDataStore->Systems()->FindByName("127.0.0.2")->State(), kServerLocked);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

// A remote server whose cehed access is turned off from the frame: while no password
// is given the console shows it as such (also when it starts again with it in its list,
// and after its pings), never as down; the System Monitor's Reconnect asks for the
// password, keeps a wrong one out (the server stays as it was), and with the right
// one the server responds again, its tree is read and a change goes through.
TEST_F(DeskEndToEndTest, AServerRefusingGuestsIsShownSoAndTakesThePassword) {
  ASSERT_TRUE(rpc::WritePasswordFile(OwnPasswordFile(), "Secret7"));
  std::vector<std::string> typed;
  std::vector<int> results;
  auto answer = [&](QDialog& d) {
    if (auto* password = qobject_cast<ui::PasswordDialog*>(&d)) {
      for (const std::string& attempt : typed) {
        password->PasswordEdit()->setText(QString::fromStdString(attempt));
        password->accept();
        results.push_back(password->result());
        if (password->result() == QDialog::Accepted) return password->result();
      }
      password->reject();
      return password->result();
    }
    auto* box = d.findChild<QCheckBox*>();
    EXPECT_NE(box, nullptr) << d.windowTitle().toStdString();
    if (!box) return int(QDialog::Rejected);
    box->setChecked(false);
    return int(QDialog::Accepted);
  };
  auto shown = [&](const std::string& part) {
    return std::count_if(questions_.asked.begin(), questions_.asked.end(),
                         [&](const std::string& q) { return q.find(part) != std::string::npos; });
  };
  auto status = [](ServerViewModel& servers) {
    for (int r = 0; r < servers.RowCount(); ++r) {
      if (servers.Text(r, 0) == "127.0.0.2") return servers.Text(r, 1);
    }
    return std::string("not listed");
  };

  {
    FullDesk desk(folder_.string(), questions_);
    desk.frame.Settings().run_dialog = answer;
    ASSERT_TRUE(desk.StartWithMonitor());
    ServerViewModel& servers = desk.frame.SystemMonitor()->Servers();
    ASSERT_TRUE(desk.session.ServerList()->AddServer("127.0.0.2", "TCP"));
    ASSERT_TRUE(RunUntil([&] { return status(servers) == "Responding"; }, 10000)) << status(servers);
    theDataStore->Settings().password_cache_minutes = -1;
    typed = {"Secret7"};
    desk.frame.SystemMonitor()->Action(kCmdCehedAccess)->trigger();
    EXPECT_EQ(results, std::vector<int>{QDialog::Accepted});
    EXPECT_EQ(status(servers), "Cehed access is disabled");
    questions_.answer = BoxAnswer::kNo;
    EXPECT_TRUE(desk.frame.close());
  }
  ASSERT_TRUE(RunUntil([] { return RelayProcesses().empty(); }, 10000));

  FullDesk desk(folder_.string(), questions_);
  ConsoleSession& session = desk.session;
  ui::MainFrame& frame = desk.frame;
  frame.Settings().run_dialog = answer;
  ASSERT_TRUE(desk.StartWithMonitor());
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ServerViewModel& servers = monitor->Servers();
  EXPECT_EQ(status(servers), "Cehed access is disabled");
  theDataStore->Settings().password_cache_minutes = -1;

  // The pings find the server up and still refusing guests.
  {
    vmr::testing::FakeClock clock;
    for (int ping = 0; ping < 3; ++ping) {
      clock.Advance(std::chrono::minutes(theDataStore->PingMinutes() + 1));
      theDataStore->Systems()->OnTick(nullptr);
      EXPECT_EQ(status(servers), "Cehed access is disabled") << "ping " << ping;
    }
  }

  // A wrong password, then the prompt cancelled: nothing changes.
  for (int r = 0; r < servers.RowCount(); ++r) {
    if (servers.Text(r, 0) == "127.0.0.2") servers.Select(r);
  }
  results.clear();
  typed = {"Secret8"};
  monitor->Action(kCmdReconnectServer)->trigger();
  EXPECT_EQ(results, std::vector<int>{QDialog::Rejected});
  EXPECT_EQ(shown("Error: 30003"), 1);
  EXPECT_EQ(status(servers), "Cehed access is disabled");

  // The right password after a wrong one.
  results.clear();
  typed = {"Secret8", "Secret7"};
  monitor->Action(kCmdReconnectServer)->trigger();
  EXPECT_EQ(results, (std::vector<int>{QDialog::Rejected, QDialog::Accepted}));
  ASSERT_TRUE(RunUntil([&] { return status(servers) == "Responding"; }, 10000)) << status(servers);
  RSystemElement* remote_server = theDataStore->Systems()->FindByName("127.0.0.2");
  ASSERT_NE(remote_server, nullptr);
  const int32_t data = ArrayNamed(*remote_server, "DATA");
  ASSERT_GE(data, 0) << "the tree of 127.0.0.2 was not read";
  const std::string stamp = svc_.Control("stamp");
  config::AliasRequest alias;
  ASSERT_TRUE(config::BuildAliasRequest(data, "GIVEN", alias));
  EXPECT_EQ(remote_server->Execute(CMD_CHANGE_ALIAS, alias), 0u);
  EXPECT_NE(svc_.Control("stamp"), stamp);
  EXPECT_EQ(status(servers), "Responding");

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

// Another console turns cehed access off while this one holds a cehed session of the
// server (as its event poll does): the command server refuses that session's reads
// from then on, and the console shows the server refusing guests, not lost.
TEST_F(DeskEndToEndTest, CehedAccessTurnedOffUnderAHeldSessionLeavesTheServerRefusingGuests) {
  ASSERT_TRUE(rpc::WritePasswordFile(OwnPasswordFile(), "Secret7"));
  FullDesk desk(folder_.string(), questions_);
  ASSERT_TRUE(desk.StartWithMonitor());
  ServerViewModel& servers = desk.frame.SystemMonitor()->Servers();
  auto status = [&] {
    for (int r = 0; r < servers.RowCount(); ++r) {
      if (servers.Text(r, 0) == "127.0.0.2") return servers.Text(r, 1);
    }
    return std::string("not listed");
  };
  ASSERT_TRUE(desk.session.ServerList()->AddServer("127.0.0.2", "TCP"));
  ASSERT_TRUE(RunUntil([&] { return status() == "Responding"; }, 10000)) << status();
  RSystemElement* server = theDataStore->Systems()->FindByName("127.0.0.2");
  ASSERT_NE(server, nullptr);
  uint32_t opened = 0;
  ASSERT_EQ(server->Execute(CMD_OPEN_SESSION, opened), 0u);

  // The other console: a superuser's session of its own.
  const VxmEntryPoints& api = theDataStore->Api();
  uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
  platform::StoreText(open, 8, "TCP");
  platform::StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, "127.0.0.2");
  VxmSessionRecord other{};
  ASSERT_EQ(api.rmOpenSession(open, &other), 0u);
  LoginRecord login{};
  const std::string text = "SUPERUSER Secret7";
  platform::StoreU16(login.data() + kLoginKind, kLoginKindValue);
  platform::StoreU16(login.data() + kLoginLength, static_cast<uint16_t>(text.size()));
  platform::StoreText(login.data() + kLoginText, kLoginTextSize, text);
  uint32_t handle = 0;
  ASSERT_EQ(api.rmServerLogin(other, &handle, login.data()), 0u);
  uint32_t flag = 7;
  ASSERT_EQ(api.rmGuestManagement(other, handle, rpc::kGuestDisable, &flag), 0u);
  api.rmServerLogout(other, handle);
  api.rmCloseSession(other);

  uint32_t cursor = 0;
  api::ApiEvent event{};
  EventRequest next{&cursor, event.data()};
  EXPECT_EQ(server->Execute(CMD_GET_NEXT_EVENT, next), kStatusPasswordRequired);
  EXPECT_EQ(server->State(), kServerLocked);
  EXPECT_EQ(status(), "Cehed access is disabled");
  server->Execute(CMD_RELEASE_SESSION);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(desk.frame.close());
  desk.session.Shutdown();
}

// This machine's own server under its host name, with the hooks the program sets:
// without a password file nothing is granted and the reason is shown; the Password
// dialog keeps a wrong and an empty password out and the array keeps
// its name (the service's configuration does not change); the access password that
// the command server keeps renames it; Change Password from the frame replaces that
// password, and only for the right old one.
TEST_F(DeskEndToEndTest, TheOwnServerChangesNothingWithoutItsAccessPassword) {
  const std::filesystem::path password_file = OwnPasswordFile();
  std::vector<std::string> informed;
  ui::Boxes().inform = [&](QWidget*, const QString& text) { informed.push_back(text.toStdString()); };
  auto shown = [&](const std::string& part) {
    return std::count_if(questions_.asked.begin(), questions_.asked.end(),
                         [&](const std::string& q) { return q.find(part) != std::string::npos; });
  };

  SystemRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kFull, folder_.string());
  ui::MainFrame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  std::function<int(QDialog&)> on_dialog;
  frame.Settings().run_dialog = [&](QDialog& d) { return on_dialog ? on_dialog(d) : int(QDialog::Rejected); };
  ASSERT_TRUE(session.Start(frame));
  ASSERT_TRUE(RunUntil([&] { return session.Ready(); }, 5000));
  frame.OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  RSystemElement* own = theDataStore->Systems()->FindByName(frame.ComputerName());
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->State(), kServerConnected);
  theDataStore->Settings().password_cache_minutes = 0;  // asked at every command

  const int32_t data = ArrayNamed(*own, "DATA");
  ASSERT_GE(data, 0) << "no array DATA on this machine";
  auto rename = [&](const std::string& name) {
    config::AliasRequest alias;
    EXPECT_TRUE(config::BuildAliasRequest(data, name, alias));
    // The configuration as the console has it once the last change's event came: a
    // change meant for an older one is refused.
    own->CheckServer();
    return own->Execute(CMD_CHANGE_ALIAS, alias);
  };
  const std::string stamp = svc_.Control("stamp");
  ASSERT_EQ(stamp.substr(0, 2), "ok");
  std::vector<int> results;

  // No password set yet: nothing can be checked, whatever is typed; the reason is
  // shown and this machine is still responding.
  on_dialog = [&](QDialog& d) {
    auto* dialog = qobject_cast<ui::PasswordDialog*>(&d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(QDialog::Rejected);
    dialog->PasswordEdit()->setText("anything");
    dialog->accept();
    results.push_back(dialog->result());
    dialog->reject();
    return dialog->result();
  };
  EXPECT_EQ(rename("NOFILE"), kStatusPasswordRefused);
  EXPECT_EQ(results, std::vector<int>{QDialog::Rejected});
  EXPECT_EQ(shown("Error: 30014"), 1) << ::testing::PrintToString(questions_.asked);
  EXPECT_EQ(svc_.Control("stamp"), stamp);
  EXPECT_EQ(own->State(), kServerConnected);
  results.clear();
  ASSERT_TRUE(rpc::WritePasswordFile(password_file, "Secret7"));

  // Wrong passwords: the dialog stays open on each, then is cancelled.
  on_dialog = [&](QDialog& d) {
    auto* dialog = qobject_cast<ui::PasswordDialog*>(&d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(QDialog::Rejected);
    for (const char* typed : {"wrongpw", ""}) {
      dialog->PasswordEdit()->setText(typed);
      dialog->accept();
      results.push_back(dialog->result());
    }
    dialog->reject();
    return dialog->result();
  };
  EXPECT_EQ(rename("WRONGPW"), kStatusPasswordRefused);
  EXPECT_EQ(results, (std::vector<int>{QDialog::Rejected, QDialog::Rejected}));
  // Each refusal is shown.
  EXPECT_EQ(shown("Error: 30003"), 2);
  EXPECT_EQ(svc_.Control("stamp"), stamp) << "a refused password changed the configuration";
  EXPECT_EQ(own->State(), kServerConnected);

  // The command server's password renames the array; kept for as long as the
  // console keeps passwords, it is not asked again.
  theDataStore->Settings().password_cache_minutes = -1;
  std::string typed = "Secret7";
  int asked = 0;
  on_dialog = [&](QDialog& d) {
    auto* dialog = qobject_cast<ui::PasswordDialog*>(&d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(QDialog::Rejected);
    ++asked;
    dialog->PasswordEdit()->setText(QString::fromStdString(typed));
    dialog->accept();
    return dialog->result();
  };
  EXPECT_EQ(rename("RIGHTPW"), 0u);
  EXPECT_NE(svc_.Control("stamp"), stamp);
  EXPECT_EQ(rename("RIGHTPW2"), 0u);
  EXPECT_EQ(asked, 1);

  // The kept password is checked again at every change. Its file removed, it lets
  // nothing through and no prompt comes: no password could pass.
  std::filesystem::remove(password_file);
  questions_.asked.clear();
  std::string before = svc_.Control("stamp");
  EXPECT_NE(rename("NOFILE2"), 0u);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(RunUntil([&] { return shown("Error: 30014") == 1; })) << ::testing::PrintToString(questions_.asked);
  EXPECT_EQ(svc_.Control("stamp"), before);
  // Changed from outside, it is forgotten and the password asked for again, as on the
  // first change: the old one is refused there, the new one renames.
  ASSERT_TRUE(rpc::WritePasswordFile(password_file, "Outside9"));
  questions_.asked.clear();
  // The password dialog, counted in `asked`, given each of `attempts` in turn until
  // one is taken.
  const auto type_passwords = [&](std::vector<const char*> attempts) {
    return [&asked, attempts](QDialog& d) {
      auto* dialog = qobject_cast<ui::PasswordDialog*>(&d);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return int(QDialog::Rejected);
      ++asked;
      for (const char* attempt : attempts) {
        dialog->PasswordEdit()->setText(attempt);
        dialog->accept();
      }
      return dialog->result();
    };
  };
  on_dialog = type_passwords({"Secret7", "Outside9"});
  before = svc_.Control("stamp");
  EXPECT_EQ(rename("OUTSIDE"), 0u);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(shown("Error: 30003"), 1);
  EXPECT_NE(svc_.Control("stamp"), before);
  // The same once more, back to the first password, so that the console keeps it.
  ASSERT_TRUE(rpc::WritePasswordFile(password_file, "Secret7"));
  on_dialog = type_passwords({"Secret7"});
  EXPECT_EQ(rename("SECRETPW"), 0u);
  EXPECT_EQ(asked, 3);

  // Change Password from the frame, on the current server: this machine.
  ASSERT_EQ(session.ServerList()->GetCurrentSystemEntry()->ServerName(), frame.ComputerName());
  const struct {
    const char* old_password;
    const char* new_password;
    const char* message;
    const char* stored_after;
  } changes[] = {
      {"wrongpw", "Other8", "Failed to set new password", "Secret7"},
      // No writer stores a password that a logon could not give whole.
      {"Secret7", "a b",
       "A password cannot be empty, nor hold blanks (spaces or tabs) or other control characters: "
       "a logon takes the password only up to the first blank.",
       "Secret7"},
      {"Secret7", "Other8", "Password has been changed successfully", "Other8"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.old_password);
    informed.clear();
    on_dialog = [&](QDialog& d) {
      auto* dialog = qobject_cast<ui::SetAccessPasswordDialog*>(&d);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return int(QDialog::Rejected);
      dialog->old_password->setText(c.old_password);
      dialog->new_password->setText(c.new_password);
      dialog->confirmation->setText(c.new_password);
      dialog->accept();
      if (dialog->result() != QDialog::Accepted) dialog->reject();
      return dialog->result();
    };
    monitor->Action(kCmdChangePassword)->trigger();
    ASSERT_EQ(informed.size(), 1u);
    EXPECT_EQ(informed[0], c.message);
    std::string stored;
    ASSERT_TRUE(rpc::ReadPlainPassword(password_file, &stored));
    EXPECT_EQ(stored, c.stored_after);
  }
  EXPECT_EQ(own->State(), kServerConnected);

  // The kept password is the old one now: the next change asks again, and only the
  // new password passes.
  asked = 0;
  questions_.asked.clear();
  on_dialog = type_passwords({"Secret7", "Other8"});
  EXPECT_EQ(rename("OTHERPW"), 0u);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(shown("Error: 30003"), 1);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

// Cehed Access from the frame on this machine's own server sets this machine's
// command server's flag, after the Password dialog took the access password: what
// any console then meets there, under any of the machine's names.
TEST_F(DeskEndToEndTest, CehedAccessOfTheOwnServerFromTheFrameIsTheCommandServersFlag) {
  const std::filesystem::path password_file = OwnPasswordFile();
  ASSERT_TRUE(rpc::WritePasswordFile(password_file, "Secret7"));
  SystemRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kFull, folder_.string());
  ui::MainFrame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  std::vector<std::string> typed{"wrongpw", "Secret7"};
  std::vector<bool> shown;
  frame.Settings().run_dialog = [&](QDialog& d) {
    if (auto* password = qobject_cast<ui::PasswordDialog*>(&d)) {
      for (const std::string& attempt : typed) {
        password->PasswordEdit()->setText(QString::fromStdString(attempt));
        password->accept();
      }
      return password->result();
    }
    auto* box = d.findChild<QCheckBox*>();
    EXPECT_NE(box, nullptr);
    if (!box) return int(QDialog::Rejected);
    shown.push_back(box->isChecked());
    box->setChecked(!box->isChecked());
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(session.Start(frame));
  ASSERT_TRUE(RunUntil([&] { return session.Ready(); }, 5000));
  frame.OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(session.ServerList()->GetCurrentSystemEntry()->ServerName(), frame.ComputerName());
  theDataStore->Settings().password_cache_minutes = 0;

  // The command server's flag, as a console that logs on as a guest reads it.
  auto command_servers_flag = [&](const std::string& name) {
    const VxmEntryPoints& api = theDataStore->Api();
    uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
    platform::StoreText(open, 8, "TCP");
    platform::StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, name);
    VxmSessionRecord record{};
    uint32_t flag = 0xffff;
    if (api.rmOpenSession(open, &record) != 0) return flag;
    if (api.rmGuestManagement(record, 0, 1, &flag) != 0) flag = 0xfffe;
    api.rmCloseSession(record);
    return flag;
  };
  ASSERT_EQ(command_servers_flag("127.0.0.2"), 1u);

  monitor->Action(kCmdCehedAccess)->trigger();
  EXPECT_EQ(shown, std::vector<bool>{true});
  EXPECT_EQ(command_servers_flag("127.0.0.2"), 0u);
  EXPECT_EQ(command_servers_flag("localhost"), 0u);
  EXPECT_EQ(std::count_if(questions_.asked.begin(), questions_.asked.end(),
                          [](const std::string& q) { return q.find("Error: 30003") != std::string::npos; }),
            1);

  // Back on, with the password given straight away.
  typed = {"Secret7"};
  monitor->Action(kCmdCehedAccess)->trigger();
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));
  EXPECT_EQ(command_servers_flag("127.0.0.2"), 1u);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

}  // namespace
}  // namespace vmr::console
