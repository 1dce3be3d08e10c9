// Message boxes for the people at this machine, shown by programs that have no
// screen of their own (services). Where a graphical session is reachable (DISPLAY or
// WAYLAND_DISPLAY set and the desktop notification program shows the notification
// within Options::reach_bound), a box is a desktop notification of critical urgency
// and Show waits until it is closed. Otherwise (no session, the program fails, or
// it has not shown the notification in time: a session bus that never answers) its
// text goes to every terminal that a user is logged in on, as wall writes it, a
// critical entry goes to the event log, and Show returns.
//
// What a caller may rely on: Show may be called from any thread and answers
// DefaultAnswer(style) (platform/message_box.h). Close (from any thread, for a
// program that is stopping) closes every notification being shown, whose Show calls
// then return, and makes every later Show return at once without showing anything.
// Control characters of the caption and text other than line feeds and tabs never
// reach a terminal (they are written as '?').
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "platform/message_box.h"

namespace vmr::platform {

inline constexpr std::chrono::milliseconds kDesktopReachBound{5000};

class OperatorMessageBox final : public MessageBoxPort {
 public:
  struct Options {
    std::string source;                       // event-log source and application name
    std::string notifier = "notify-send";     // the desktop notification program
    std::string utmp_file = "/var/run/utmp";  // who is logged in, and on which terminal
    std::string device_dir = "/dev";          // where terminals are named
    // How long the notification program may take to show the notification (it
    // prints the notification's id once shown).
    std::chrono::milliseconds reach_bound = kDesktopReachBound;
  };

  explicit OperatorMessageBox(Options options);

  int Show(const std::string& text, const std::string& caption, uint32_t style) override;
  void Close();

 private:
  // True once the notification was shown and closed (or dismissed); false when it
  // could not be shown in time.
  bool ShowOnDesktop(const std::string& text, const std::string& caption, uint32_t style);
  void WriteToTerminals(const std::string& text, const std::string& caption);

  const Options options_;
  std::mutex mu_;
  std::set<pid_t> showing_;
  std::set<pid_t> dismissed_;
  bool closed_ = false;
};

// The message as written to terminals: a wall-style banner naming `source`, `host`
// and `when`, then the caption and the text, lines ended by CR LF.
std::string TerminalMessage(const std::string& source, const std::string& host,
                            const std::string& when, const std::string& caption,
                            const std::string& text);

}  // namespace vmr::platform
