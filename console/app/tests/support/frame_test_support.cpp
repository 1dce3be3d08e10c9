/*
 * Drives the offscreen Qt console in tests by pumping one lazily made QApplication until a
 * condition holds, and starts the server processes each fixture needs. RunUntil underlies
 * DriveFailureRow and FullDesk::StartReady, polling the condition between bounded batches of
 * events. FullConsoleTest layers on ArraySvcConsoleTest: its SetUp runs the base's first, then
 * waits for cmdserver's rpcbind registration before starting evtsender, and its TearDown ends the
 * relay windows' processes before stopping evtsender, cmdserver and then the base.
 */
#include "console/app/tests/support/frame_test_support.h"

#include <rpc/pmap_clnt.h>
#include <signal.h>

#include <QElapsedTimer>

#include "api/service_records.h"
#include "console/core/files/message_catalog.h"
#include "console/core/sessions/remote_start.h"
#include "platform/window_endpoint.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/rpcbind_check.h"

namespace vmr::console::test_support {
namespace {

// True when `program` version 1 is registered for TCP with this machine's rpcbind.
bool Registered(uint32_t program) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // pmap_getport returns 0 both when the program is not registered and when rpcbind cannot be
  // reached, so either case reads as not registered.
  return pmap_getport(&address, program, 1, IPPROTO_TCP) != 0;
}

}  // namespace

QApplication& App() {
  static int argc = 1;
  static char name[] = "console_app_tests";
  static char* argv[] = {name, nullptr};
  // Made once and never deleted, so the application outlives every test and the static argc and
  // argv stay valid for as long as QApplication needs them.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

bool RunUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    // The bound is checked only between batches, so a run can overshoot ms by about one 50 ms
    // batch plus the cost of done().
    if (t.elapsed() > ms) return false;
    App().processEvents(QEventLoop::AllEvents, 50);
    // Windows closed outside a running loop go here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

std::vector<pid_t> RelayProcesses() {
  std::vector<pid_t> out;
  for (const RelayProgram* r : {&kEventRelayProgram, &kCommandRelayProgram}) {
    for (const auto& w : platform::ListWindows()) {
      if (w.class_name == r->window_class) out.push_back(w.pid);
    }
  }
  return out;
}

int DriveFailureRow(const EventViewModel& events, const std::string& server) {
  int found = -1;
  RunUntil([&] {
    for (int r = 0; r < events.RowCount(); ++r) {
      // Scanning goes on after a match, so when several rows match, the last one wins.
      if (events.Text(r, 2) == server && events.Text(r, 4).rfind("The drive at channel ", 0) == 0) {
        found = r;
      }
    }
    return found >= 0;
  });
  return found;
}

void RecordDialogs(ui::MainFrame& frame, std::vector<std::string>& titles,
                   std::function<int(QDialog&)> answer) {
  // titles is captured by reference, so it must outlive every dialog the frame runs through
  // run_dialog.
  frame.Settings().run_dialog = [&titles, answer = std::move(answer)](QDialog& d) {
    titles.push_back(d.windowTitle().toStdString());
    return answer ? answer(d) : int(QDialog::Rejected);
  };
}

FullDesk::FullDesk(const std::string& folder, QuestionPort& questions, std::vector<std::string>* dialogs)
    : session(ConsoleBuild::kFull, folder), frame(session, questions, remote) {
  if (dialogs) RecordDialogs(frame, *dialogs);
}

bool FullDesk::StartWithMonitor() {
  if (!session.Start(frame)) return false;
  frame.OpenSystemMonitor();
  return true;
}

bool FullDesk::StartReady() {
  return StartWithMonitor() && RunUntil([this] { return session.Ready(); }, 5000);
}

void ArraySvcConsoleTest::SetUp() {
  App();
  ASSERT_TRUE(svc_.running());
  MessageCatalogs().SetFolder(folder_);
  MessageCatalogs().AddFolder(root_.path() / std::string(api::kServiceDirName));
}

void ArraySvcConsoleTest::TearDown() {
  MessageCatalogs().Clear();
  MessageCatalogs().SetFolder(".");
}

void FullConsoleTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
  ::signal(SIGPIPE, SIG_IGN);
  ASSERT_NO_FATAL_FAILURE(ArraySvcConsoleTest::SetUp());
  cmdserver_ = std::make_unique<rpc::test::DaemonProcess>("cmdserver");
  // When the wait for cmdserver's registration fails, SetUp returns here and evtsender is never
  // made.
  ASSERT_TRUE(cmdserver_->WaitUntil([] { return Registered(rpc::kTconfProgram); }));
  evtsender_ = std::make_unique<rpc::test::DaemonProcess>("evtsender");
}

void FullConsoleTest::TearDown() {
  // A failed run must not leave the relays it started behind.
  for (pid_t pid : RelayProcesses()) ::kill(pid, SIGTERM);
  evtsender_.reset();
  cmdserver_.reset();
  ArraySvcConsoleTest::TearDown();
}

}  // namespace vmr::console::test_support
