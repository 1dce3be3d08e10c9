/*
 * Starts a suite Qt program with the UI robot loaded through plugin environment variables, then
 * learns how its script went by reading the robot's log file. The constructor writes the script
 * and sets the environment only around the start. Log re-reads the whole log on each call, and
 * WaitScript polls it. Ended remembers once the process has been waited for, so the destructor
 * does not wait a second time.
 */
#include "testing/robot_program.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "testing/scoped_environment.h"
#include "testing/suite_folders.h"

namespace vmr::testing {
namespace fs = std::filesystem;

RobotProgram::RobotProgram(const std::string& program, const fs::path& folder, const std::string& script,
                           const std::vector<std::string>& args, const std::string& display)
    : folder_(folder) {
  fs::create_directories(folder_ / "home");
  std::ofstream(folder_ / "robot.script") << script;
  // The variables are restored when env leaves scope at the end of the constructor, after the
  // child has already inherited them.
  ScopedEnvironment env;
  env.Set("HOME", (folder_ / "home").string());
  env.Set("XDG_DATA_HOME", (folder_ / "data").string());
  env.Set("QT_QPA_PLATFORM", display.empty() ? "offscreen" : "xcb");
  if (!display.empty()) env.Set("DISPLAY", display);
  env.Set("QT_PLUGIN_PATH", VMR_UI_ROBOT_PLUGINS);
  env.Set("QT_QPA_GENERIC_PLUGINS", "vmruirobot");
  env.Set("VMR_UI_ROBOT_SCRIPT", (folder_ / "robot.script").string());
  env.Set("VMR_UI_ROBOT_LOG", (folder_ / "robot.log").string());
  if (platform::StartProgram(SuiteProgram(program).string(), args, platform::ShowMode::kHidden,
                             &pid_) != 0) {
    // With pid_ at -1, WaitScript returns false at once and the destructor does nothing.
    pid_ = -1;
  }
}

RobotProgram::~RobotProgram() {
  if (pid_ > 0 && !Ended(0)) {
    ::kill(pid_, SIGKILL);
    Ended(5000);
  }
}

std::string RobotProgram::Log() const {
  std::ifstream in(folder_ / "robot.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool RobotProgram::WaitScript(std::chrono::milliseconds budget) {
  const auto end = std::chrono::steady_clock::now() + budget;
  for (;;) {
    const std::string log = Log();
    if (log.find("\ndone\n") != std::string::npos) return true;
    // A failed step is a line starting with "fail ", either at the very start of the log or after
    // a newline.
    if (log.rfind("fail ", 0) == 0 || log.find("\nfail ") != std::string::npos || pid_ <= 0 || !platform::IsProcessRunning(pid_) ||
        std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool RobotProgram::Ended(long ms, int* status) {
  if (pid_ <= 0) return false;
  if (reaped_) return true;
  reaped_ = platform::WaitProcess(pid_, ms, status) == platform::WaitResult::kSignaled;
  return reaped_;
}

}  // namespace vmr::testing
