#include "console/app/program_main.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <filesystem>

#include "api/service_records.h"
#include "console/app/data_folder.h"
#include "console/app/display_check.h"
#include "console/app/main_frame.h"
#include "console/app/quit_signals.h"
#include "console/core/files/message_catalog.h"
#include "console/core/model/element_classes.h"
#include "console/monitor/ui/qt_ports.h"
#include "platform/event_log.h"
#include "platform/install_layout.h"
#include "platform/machine_root.h"
#include "platform/stop_request.h"

namespace vmr::console::ui {

namespace {

// The application, once a display was found for it (else the reason was said).
std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv) {
  if (const auto reason = NoDisplayReason(argc, argv)) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason->c_str());
    ::syslog(LOG_ERR, "%s", reason->c_str());
    return nullptr;
  }
  ScreenOpenGuard guard(argc, argv);
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

int RunConsole(int argc, char** argv, ConsoleBuild build, RemoteStartPorts& remote) {
  const std::unique_ptr<QApplication> application = OpenApplication(argc, argv);
  if (!application) return 1;
  QApplication& app = *application;
  app.setQuitOnLastWindowClosed(false);
  // SIGTERM, SIGINT and SIGHUP from here on end the console by its shut-down.
  QuitSignals quit_signals;

  // A second console only raises the first: checked before any file is touched.
  if (platform::WindowHandle other = FindRunningConsole(); other != platform::kNoWindow) {
    if (uint32_t raise = platform::RegisterWindowMessage(kRaiseMessage)) {
      platform::PostMessage(other, raise, 0, 0);
    }
    // Said for whoever started it from a shell: no window of its own comes.
    std::fprintf(stderr, "%s: a console already runs on %s; it was asked to come to the front\n",
                 program_invocation_short_name, platform::MachineRoot().c_str());
    return 0;
  }

  // Refused with the reason, on standard error and in the log, before a file is read
  // or written there.
  if (const std::string refused = EnterDataFolder(ConsoleDataFolder()); !refused.empty()) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, refused.c_str());
    platform::ReportEvent({}, platform::EventType::kError, "console: " + refused);
    return 1;
  }
  // Catalogues and help: this machine's array service's, then the installation's
  // (the console's own and the message files that remote servers' events name), then
  // what an older console copied into its folder.
  const auto folders = ConsoleSearchFolders(platform::MachineRoot() / std::string(api::kServiceDirName),
                                            platform::DataFolder(), ".");
  MessageCatalogs().SetFolder(folders.front());
  for (size_t i = 1; i < folders.size(); ++i) MessageCatalogs().AddFolder(folders[i]);

  ElementClassRegistry classes;
  ConsoleSession session(build, ".");
  QtQuestionPort questions;
  MainFrame frame(session, questions, remote);
  questions.SetParent(&frame);
  bool started = false;
  {
    // A quit signal ends the start's waits (the array service, the relays).
    platform::StopAwareClock stoppable;
    started = session.Start(frame);
  }
  if (!started) return quit_signals.Received() != 0 ? 0 : 1;
  // --screenshots DIR: render the System Monitor, the local server's Historic Event
  // Log and an Event Detail dialog into DIR, print their paths, and end. With
  // --after-input, once a line comes on standard input (see SaveScreenshots).
  const QStringList args = app.arguments();
  if (const qsizetype at = args.indexOf(QStringLiteral("--screenshots")); at >= 0 && at + 1 < args.size()) {
    const bool after_input = args.contains(QStringLiteral("--after-input"));
    const int status = frame.SaveScreenshots(args[at + 1], after_input) ? 0 : 1;
    session.Shutdown();
    return status;
  }
  // A quit signal taken while starting up ended no loop that is still to come.
  const int status = quit_signals.Received() != 0 ? 0 : app.exec();
  session.Shutdown();
  // Objects that shut-down (or a quit signal during start-up, which runs no loop
  // afterwards) left to deferred deletion go now, while the application still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return status;
}

}  // namespace vmr::console::ui
