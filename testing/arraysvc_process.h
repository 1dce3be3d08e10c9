// A real arraysvc for a test: started from $VMR_BIN_DIR under the current machine
// root (make a TempRoot first), with a configuration file (by default a copy of the
// shipped default.json, found through $VMR_TEST_SOURCE_DIR, in the root). The
// constructor returns once the service serves its clients and its control socket,
// or records a test failure after a bounded wait. Jobs move only through
// Control("advance N") unless a time scale is given. The service's clock is the
// system clock unless a clock start is given: a test whose result depends on the
// shipped configuration's scheduled jobs (a weekly verify of "DATA" on Sunday 02:00,
// for one) starts it at kQuietClockStart, so that it passes on any day at any hour.
//
// Not thread-safe. The destructor asks the service to stop, waits for it (bounded),
// and kills it if it does not go; a test that dies takes the service with it (make
// the object on the thread that lives as long as the service should).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vmr::testing {

class ArraySvcProcess {
 public:
  struct Options {
    std::filesystem::path config;  // empty: a copy of the shipped default.json
    double time_scale = 0;         // simulated job seconds per real second
    // Seconds since 1970 the service's clock starts at (then runs on in real time);
    // none: the system clock.
    std::optional<std::time_t> clock_start;
    std::vector<std::string> extra_args;
  };

  // Monday 2026-01-05 12:00 UTC: a Monday in every time zone, days away from every
  // job the shipped configuration schedules (Saturday 03:00, Sunday 02:00).
  static constexpr std::time_t kQuietClockStart = 1767614400;
  // Options with the service's clock started at kQuietClockStart.
  static Options Quiet();

  ArraySvcProcess();
  explicit ArraySvcProcess(Options options);
  ~ArraySvcProcess();
  ArraySvcProcess(const ArraySvcProcess&) = delete;
  ArraySvcProcess& operator=(const ArraySvcProcess&) = delete;

  // True while the service started and has not been stopped or killed.
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& config() const { return config_; }
  // The service's time now, less what "advance" added: its clock start plus the real
  // time since the start (to within a second), or the system's time.
  std::time_t ServiceTime() const;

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
  std::optional<std::time_t> clock_start_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace vmr::testing
