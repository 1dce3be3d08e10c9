/*
 * Decides, before the Qt application exists, whether a display can be opened, and says what was
 * looked at. NoDisplayReason reads the platform from the arguments or QT_QPA_PLATFORM and splits
 * it into plugin names. It gives no reason as soon as one plugin needs no display; otherwise it
 * checks DISPLAY and WAYLAND_DISPLAY against the plugins that need them. ScreenOpenGuard covers a
 * named display that still fails: it builds the sentence ahead of time and installs a message
 * handler that turns Qt's fatal message into that sentence and status 1. The two globals are
 * shared between the guard and the handler.
 */
#include "console/app/display_check.h"

#include <syslog.h>
#include <unistd.h>

#include <QtGlobal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vmr::console::ui {
namespace {

// An unset variable and one set to the empty string both give "", so callers treat both as not
// set.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The platform asked for: "-platform NAME" (or "--platform"), else QT_QPA_PLATFORM.
std::string AskedPlatform(int argc, char** argv) {
  // The bound `i + 1 < argc` makes sure a value follows the flag, and the first flag wins; a
  // trailing "-platform" with no value is skipped and the environment decides.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return argv[i + 1];
    }
  }
  return Variable("QT_QPA_PLATFORM");
}

// The plugins asked for, in order ("xcb;offscreen" tries both); each without its
// options ("vnc:size=800x600").
std::vector<std::string> Candidates(const std::string& asked) {
  std::vector<std::string> names;
  size_t start = 0;
  // `<=` lets the segment after the last ';' be read. For "vnc:size=800x600;xcb" this gives "vnc",
  // then "xcb". Empty segments and empty input add nothing, so "" gives an empty list.
  while (start <= asked.size()) {
    size_t end = asked.find(';', start);
    if (end == std::string::npos) end = asked.size();
    std::string name = asked.substr(start, end - start);
    name = name.substr(0, name.find(':'));
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

bool NeedsDisplay(const std::string& plugin) {
  // `rfind(..., 0) == 0` is a prefix test, so any plugin whose name starts with "wayland" counts
  // as needing a Wayland display.
  return plugin == "xcb" || plugin.rfind("wayland", 0) == 0;
}

// The handler that was replaced, kept so that non-fatal messages still reach it and the destructor
// can put it back.
QtMessageHandler g_previous = nullptr;
std::string g_said;  // the whole sentence, made before the application

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Only fatal messages are taken over. The message is written with write() and the program ends
  // with _Exit, so no exit handlers run on the way out.
  if (type == QtFatalMsg) {
    // Qt could not open its platform: the program's own words, and status 1.
    const std::string line = g_said + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    ::syslog(LOG_ERR, "%s", g_said.c_str());
    std::_Exit(1);
  }
  if (g_previous) g_previous(type, context, text);
}

}  // namespace

std::string DisplayPlaces(int argc, char** argv) {
  const std::string display = Variable("DISPLAY");
  const std::string wayland = Variable("WAYLAND_DISPLAY");
  // With DISPLAY=":0", no WAYLAND_DISPLAY and "-platform xcb" the result is "DISPLAY=:0,
  // WAYLAND_DISPLAY is not set, platform xcb".
  std::string places = display.empty() ? "DISPLAY is not set" : "DISPLAY=" + display;
  places += wayland.empty() ? ", WAYLAND_DISPLAY is not set" : ", WAYLAND_DISPLAY=" + wayland;
  if (const std::string asked = AskedPlatform(argc, argv); !asked.empty()) {
    places += ", platform " + asked;
  }
  return places;
}

std::optional<std::string> NoDisplayReason(int argc, char** argv) {
  const std::vector<std::string> plugins = Candidates(AskedPlatform(argc, argv));
  for (const std::string& plugin : plugins) {
    // One candidate that needs no display, such as "offscreen", is enough to leave the decision to
    // Qt.
    if (!NeedsDisplay(plugin)) return std::nullopt;  // Qt may open that one
  }
  const bool x = !Variable("DISPLAY").empty();
  const bool wayland = !Variable("WAYLAND_DISPLAY").empty();
  // With no platform asked, either variable will do. Otherwise each plugin needs its own: xcb
  // needs DISPLAY, a wayland plugin needs WAYLAND_DISPLAY. For "wayland;xcb" with only DISPLAY
  // set, the check passes through xcb.
  bool possible = plugins.empty() ? (x || wayland) : false;
  for (const std::string& plugin : plugins) {
    possible = possible || (plugin == "xcb" ? x : wayland);
  }
  if (possible) return std::nullopt;
  return "no display could be opened (" + DisplayPlaces(argc, argv) +
         "); run it on a desktop, or with QT_QPA_PLATFORM=offscreen to run it without a screen";
}

ScreenOpenGuard::ScreenOpenGuard(int argc, char** argv) {
  // The whole sentence is built here, so the fatal handler only has to write it.
  g_said = std::string(program_invocation_short_name) + ": no display could be opened (" +
           DisplayPlaces(argc, argv) + ")";
  g_previous = qInstallMessageHandler(OnQtMessage);
}

// Restores the handler that was active before the guard was made.
ScreenOpenGuard::~ScreenOpenGuard() { qInstallMessageHandler(g_previous); }

}  // namespace vmr::console::ui
