// What the tests of the Qt console share, offscreen: the one QApplication, running
// its loop until a condition holds, the relays' processes, the drive-failure row of
// the current log, recording the frame's dialogs, and the two server sides a console
// test runs against: a real arraysvc alone (the local-only console) or, for the full
// console, arraysvc with cmdserver and evtsender registered with rpcbind.
//
// What a caller may rely on: App() makes the application on first use and keeps it
// for the whole program; RunUntil() runs the loop, deferred deletions included, and
// never waits past its bound. The fixtures' members are ready once the base's SetUp()
// returns (a fixture's own SetUp() calls it first). cmdserver and evtsender stop in
// the base's TearDown(), arraysvc and the root after the fixture's own members are
// gone: a fixture that keeps a session as a member ends it in its TearDown() before
// calling the base's. User-interface thread only.
#pragma once

#include <sys/types.h>

#include <QApplication>
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/app/main_frame.h"
#include "console/app/tests/support/console_test_support.h"
#include "console/core/sessions/remote_start.h"
#include "console/monitor/event_view_model.h"
#include "rpc/tests/daemon_process.h"
#include "testing/arraysvc_process.h"

namespace vmr::console::test_support {

// The program's QApplication, made on first use.
QApplication& App();

// How long RunUntil waits by default: the slowest path, a configuration job under
// the sanitizers, fits well inside it.
inline constexpr int kLoopWaitMs = 30000;

// Runs the Qt loop (the frame's timers and endpoint, windows closed outside a
// running loop) until `done` holds; false when it did not within about `ms`.
bool RunUntil(const std::function<bool()>& done, int ms = kLoopWaitMs);

// The processes of the relays' live windows (event relay, then command relay).
std::vector<pid_t> RelayProcesses();

// The row of `server`'s drive failure in the current log, once it has come (the loop
// runs meanwhile); -1 when none came in time.
int DriveFailureRow(const EventViewModel& events, const std::string& server);

// Every dialog that `frame` runs has its title added to `titles` and is then
// answered by `answer`, or closed at once (rejected) when there is none.
void RecordDialogs(ui::MainFrame& frame, std::vector<std::string>& titles,
                   std::function<int(QDialog&)> answer = nullptr);

// The full console as vmrdesk makes it: its session on `folder`, its frame asking
// `questions` and starting the relays as the system does; when `dialogs` is given,
// the frame's dialogs are recorded there (RecordDialogs). The session ends with it.
struct FullDesk {
  FullDesk(const std::string& folder, QuestionPort& questions, std::vector<std::string>* dialogs = nullptr);
  // Starts the session and opens the System Monitor window; false when it did not start.
  bool StartWithMonitor();
  // The same, then waits until the session is ready; false when it did not start or
  // was not ready in time.
  bool StartReady();

  SystemRemoteStart remote;
  ConsoleSession session;
  ui::MainFrame frame;
  ShutdownOnExit ends{session};
};

// The local-only console's side: a real arraysvc on the fresh root, and the message
// catalogues read from the console's folder and the service's folder.
class ArraySvcConsoleTest : public ConsoleFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Away from the shipped configuration's scheduled jobs (a weekly verify of DATA).
  vmr::testing::ArraySvcProcess svc_{vmr::testing::ArraySvcProcess::Quiet()};
  ScriptedQuestions questions_;
};

// The full console's side: the above with cmdserver (registered with rpcbind) and
// evtsender. The test fails at once when rpcbind is not running; the relays that a
// failed test leaves running are ended.
class FullConsoleTest : public ArraySvcConsoleTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<rpc::test::DaemonProcess> cmdserver_, evtsender_;
};

}  // namespace vmr::console::test_support
