// A console program (vmrdesk or vmrlocal) run for a test as an administrator runs it:
// $VMR_BIN_DIR/<program>, offscreen, under the test's machine root (VMR_ROOT is
// inherited), with its data folder below `data_home` (XDG_DATA_HOME), so that its files
// (server list, performance settings) can be prepared and read there.
//
// What a caller may rely on: the program ends with the test process (it is asked to
// by the kernel when the test dies); the destructor kills and reaps a program still
// running. Waits are bounded. Not thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/window_endpoint.h"

namespace vmr::testing {

// Starts the suite's `program` as a console is run for a test: offscreen, with its data
// folder below `data_home`, ending with the test (testing/tied_child.h). With
// `standard_error`, the program's standard error goes into a pipe whose reading end is
// put there (-1 when none could be made). The pid, or -1.
pid_t StartOffscreen(const std::string& program, const std::filesystem::path& data_home,
                     int* standard_error = nullptr);

class ConsoleProcess {
 public:
  ConsoleProcess(const std::string& program, const std::filesystem::path& data_home);
  ~ConsoleProcess();
  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  // -1 when it could not be started.
  pid_t pid() const { return pid_; }
  // The console's own folder (where it keeps its files): <data_home>/vmr.
  std::filesystem::path Folder() const { return data_home_ / "vmr"; }

  // Its main window, once listed (kNoWindow when the program ended or the bound passed).
  platform::WindowHandle WaitForWindow(long budget_ms = 60000);
  void Signal(int sig);
  // Its exit status once it has ended (128 + the signal that ended it), or -1 when it
  // did not end within the bound (it is then killed).
  int WaitExit(long budget_ms);

 private:
  std::filesystem::path data_home_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace vmr::testing
