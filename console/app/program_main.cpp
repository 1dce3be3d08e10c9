#include "console/app/program_main.h"

#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "api/service_records.h"
#include "console/app/main_frame.h"
#include "console/core/files/message_catalog.h"
#include "console/core/model/element_classes.h"
#include "console/monitor/ui/qt_ports.h"

namespace vmr::console::ui {

namespace {

// The console's data folder: $XDG_DATA_HOME/vmr (~/.local/share/vmr), made on
// first run.
std::filesystem::path DataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vmr";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/vmr";
}

}  // namespace

int RunConsole(int argc, char** argv, ConsoleBuild build, RemoteStartPorts& remote) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);

  // A second console only raises the first: checked before any file is touched.
  if (platform::WindowHandle other = FindRunningConsole(); other != platform::kNoWindow) {
    if (uint32_t raise = platform::RegisterWindowMessage(kRaiseMessage)) {
      platform::PostMessage(other, raise, 0, 0);
    }
    return 0;
  }

  const std::filesystem::path folder = DataFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || ::chdir(folder.c_str()) != 0) return 1;
  MessageCatalogs().SetFolder(".");
  if (const char* root = std::getenv("VMR_ROOT")) {
    MessageCatalogs().AddFolder(std::filesystem::path(root) / std::string(api::kServiceDirName));
  }

  ElementClassRegistry classes;
  ConsoleSession session(build, ".");
  QtQuestionPort questions;
  MainFrame frame(session, questions, remote);
  questions.SetParent(&frame);
  if (!session.Start(frame)) return 1;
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
  const int status = app.exec();
  session.Shutdown();
  return status;
}

}  // namespace vmr::console::ui
