// Whether the console can open a screen, asked before Qt is started: Qt ends a
// program that has none with an abort and a text of its own. Without a display the
// console says so in its own words, with what it looked at (DISPLAY,
// WAYLAND_DISPLAY, the platform asked for), and ends with status 1.
//
// What a caller may rely on: a platform that needs no display (offscreen, vnc,
// linuxfb, ...), asked for by QT_QPA_PLATFORM or "-platform", is left to Qt. A
// display that is named but cannot be opened is caught while the application is made
// (ScreenOpenGuard) and answered the same way.
#pragma once

#include <optional>
#include <string>

namespace vmr::console::ui {

// Why no display can be opened ("no display could be opened: DISPLAY is not set and
// WAYLAND_DISPLAY is not set"), or nothing when one may be.
std::optional<std::string> NoDisplayReason(int argc, char** argv);

// What was looked at: "DISPLAY=:0, WAYLAND_DISPLAY is not set, QT_QPA_PLATFORM=xcb".
std::string DisplayPlaces(int argc, char** argv);

// While it lives, Qt's fatal failure to open its platform ends the program with
// "<program>: no display could be opened (<places>)" on standard error and status 1
// instead of an abort. Make it just before the application and drop it right after.
class ScreenOpenGuard {
 public:
  ScreenOpenGuard(int argc, char** argv);
  ~ScreenOpenGuard();
  ScreenOpenGuard(const ScreenOpenGuard&) = delete;
  ScreenOpenGuard& operator=(const ScreenOpenGuard&) = delete;
};

}  // namespace vmr::console::ui
