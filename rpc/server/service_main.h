// How the command server and the event sender run as services of this machine, on
// the platform's service shell (platform/service_shell.h): the process attaches to
// its service record, reports start pending, starts its worker thread, reports
// running and waits to be stopped; SIGTERM (or the service manager's stop) reports
// stop pending, asks the worker to stop, joins it, runs its finish and reports
// stopped; SIGUSR1 and SIGUSR2 pause and continue the worker. A worker that ends by
// itself stops the service too. The service log writes event-log entries under the
// service's name.
//
// Call platform::ServiceShell::BlockControlSignals() first thing in main.
#pragma once

#include <functional>
#include <string>

namespace vmr::rpc {

inline constexpr const char* kCommandServiceName = "VMRRAIDManager RPC Command";
inline constexpr const char* kEventServiceName = "VMRRAIDManager RPC Event";

struct ServiceWorker {
  std::function<void()> run;     // the worker thread's body; returns when asked to stop
  std::function<void()> stop;    // asks `run` to return, even while paused (any thread)
  std::function<void()> pause;   // optional
  std::function<void()> resume;  // optional
  // Optional: what the program undoes once the worker has ended (its goodbye to the
  // array service, its registrations). It runs while the service reads stop pending,
  // so that the record says stopped only once nothing is left but the exit.
  std::function<void()> finish;
};

// Runs service `name` until it is stopped. 0 once it ran and stopped; otherwise the
// shell's code (another process runs the service, its record cannot be written).
int RunService(const std::string& name, const ServiceWorker& worker);

class ServiceLog {
 public:
  explicit ServiceLog(std::string name) : name_(std::move(name)) {}
  // "<name> Message: <message>", an information entry.
  void Information(const std::string& message) const;
  // "<name> error: <system text>: <text>", an error entry; the system's text is that
  // of the last error (errno), or "FormatMessage() failed. Unknown error!" when
  // there is none.
  void Error(const std::string& text) const;

 private:
  std::string name_;
};

}  // namespace vmr::rpc
