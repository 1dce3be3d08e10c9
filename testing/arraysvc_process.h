// A real arraysvc for a test: started from $VMR_BIN_DIR under the current machine
// root (make a TempRoot first), with a configuration file (by default a copy of the
// shipped default.json, found through $VMR_TEST_SOURCE_DIR, in the root). The
// constructor returns once the service serves its clients and its control socket,
// or records a test failure after a bounded wait. Jobs move only through
// Control("advance N") unless a time scale is given.
//
// Not thread-safe. The destructor asks the service to stop, waits for it (bounded),
// and kills it if it does not go; a test that dies takes the service with it (make
// the object on the thread that lives as long as the service should).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vmr::testing {

class ArraySvcProcess {
 public:
  struct Options {
    std::filesystem::path config;  // empty: a copy of the shipped default.json
    double time_scale = 0;         // simulated job seconds per real second
    std::vector<std::string> extra_args;
  };

  ArraySvcProcess();
  explicit ArraySvcProcess(Options options);
  ~ArraySvcProcess();
  ArraySvcProcess(const ArraySvcProcess&) = delete;
  ArraySvcProcess& operator=(const ArraySvcProcess&) = delete;

  // True while the service started and has not been stopped or killed.
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& config() const { return config_; }

  // Sends one control line; the answer ("ok ..." or "error ..."), or "error <why>"
  // when the service cannot be reached.
  std::string Control(const std::string& line);

  // Sends a signal to the service.
  void Kill(int sig);
  // Asks the service to stop and waits for it; its exit status (-1 when it had to be
  // killed or was not running).
  int Stop();

 private:
  bool Start(const Options& options);
  int Reap(long budget_ms);

  pid_t pid_ = -1;
  std::filesystem::path config_;
};

}  // namespace vmr::testing
