// The service shell of the command server and the event sender: a foreground
// daemon that runs one worker thread and obeys control signals — SIGTERM or SIGINT
// stop it, SIGUSR1 pauses and SIGUSR2 continues it — and writes its messages to
// syslog under the service name (and to standard error).
//
// Call BlockControlSignals() first thing in main, before any thread starts, so that
// only Run() receives the control signals. Run() returns once the worker has been
// asked to stop and has been joined.
#pragma once

#include <functional>
#include <string>

namespace vmr::rpc {

inline constexpr const char* kCommandServiceName = "VMRRAIDManager RPC Command";
inline constexpr const char* kEventServiceName = "VMRRAIDManager RPC Event";

class ServiceShell {
 public:
  enum class State { kStartPending, kRunning, kPaused, kStopped };

  struct Worker {
    std::function<void()> run;     // the worker thread's body; returns when asked to stop
    std::function<void()> stop;    // asks `run` to return, even while paused (any thread)
    std::function<void()> pause;   // optional
    std::function<void()> resume;  // optional
  };

  explicit ServiceShell(std::string name);
  ~ServiceShell();
  ServiceShell(const ServiceShell&) = delete;
  ServiceShell& operator=(const ServiceShell&) = delete;

  // Blocks the control signals in the calling thread (and so in every thread it
  // starts later) and ignores SIGPIPE, which a closed RPC connection would raise.
  static void BlockControlSignals();

  // "<name> Message: <message>" at information level.
  void Information(const std::string& message);
  // "<name> error: <system error text>: <text>" at error level; the system's text is
  // that of the last error (errno) when there is one.
  void Error(const std::string& text);

  void Run(Worker worker);
  State state() const { return state_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  State state_ = State::kStartPending;
};

}  // namespace vmr::rpc
