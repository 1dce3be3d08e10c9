// A Qt program of the suite run as installed, driven by the UI robot
// (testing/ui_robot/ui_robot.h): $VMR_BIN_DIR/<program> started offscreen (or on a
// given X display) with the
// robot loaded and its script, with a home and a data folder ($XDG_DATA_HOME) of its
// own under a test's folder, on the current machine root. A test target that uses it
// calls vmr_use_ui_robot(<target>) in its CMakeLists.txt.
//
// What a caller may rely on: the environment of the test process is what it was once
// the constructor returns; the program is killed by the destructor if it still runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vmr::testing {

// The console's script for a wrong access password: this machine added as another
// server (so that its command server checks the password), its cehed access changed
// (which needs the password), a wrong one given, the error box noted, the second
// Password dialog cancelled, and Exit (offscreen there is no system tray, so the
// console does not offer to stay in the background). The console shows the
// catalogue's text for the refusal (0x30003) in that box.
inline constexpr const char kConsoleWrongPasswordScript[] = R"(trigger Add Server
dialog Add Server
fill 127.0.0.2
press OK
trigger Cehed Access
dialog Cehed Access
press Enable Cehed Access
press OK
dialog Password
fill wrong
press OK
box OK
dialog Password
press Cancel
trigger Exit
)";

class RobotProgram {
 public:
  // `display` empty: offscreen; else on that X display (testing/xvfb_display.h).
  RobotProgram(const std::string& program, const std::filesystem::path& folder, const std::string& script,
               const std::vector<std::string>& args = {}, const std::string& display = "");
  ~RobotProgram();
  RobotProgram(const RobotProgram&) = delete;
  RobotProgram& operator=(const RobotProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until the robot logged "done" or a failed step, or the program ended; true
  // for "done".
  bool WaitScript(std::chrono::milliseconds budget = std::chrono::seconds(180));
  // What the robot logged so far.
  std::string Log() const;
  // True once the program has ended within `ms`; its exit status in *status.
  bool Ended(long ms, int* status = nullptr);
  // The program's data folder ($XDG_DATA_HOME/vmr).
  std::filesystem::path DataFolder() const { return folder_ / "data" / "vmr"; }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace vmr::testing
