// evnotify: the event notifier. Runs in the foreground as the service
// "VMREventNotifier" (SIGTERM stops it) and shows every critical event of the
// array-management service to the people at this server: as a desktop notification
// that stays until it is closed, or on every logged-in terminal. Started where it
// cannot be that service (no service record, or from a terminal), it runs as a
// console program until SIGTERM or Ctrl-C.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "notifier/event_notifier.h"
#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/operator_message_box.h"
#include "platform/program_arguments.h"
#include "platform/program_help.h"
#include "platform/service_shell.h"
#include "platform/stop_request.h"
#include "platform/sync_objects.h"

namespace {

using vmr::notifier::EventNotifier;
using vmr::notifier::kNotifierServiceName;
using vmr::platform::ServiceControl;
using vmr::platform::ServiceShell;
using vmr::platform::ServiceState;
using vmr::platform::ServiceStatus;

constexpr uint32_t kStartWaitHintMs = 15000;
// Held by the notifier that runs on the machine root.
constexpr const char* kRunningMutexName = "VMREventNotifier.running";

constexpr const char* kUsage =
    "usage: evnotify\n"
    "The event notifier: shows every critical event of this machine's array service to the\n"
    "people at it, as a desktop notification (notify-send, where DISPLAY or WAYLAND_DISPLAY\n"
    "is set and a session bus answers within 5 s) or on every logged-in terminal and in\n"
    "syslog. Runs in the foreground as the service \"VMREventNotifier\" when its service\n"
    "record exists, otherwise as a console program (said on standard error); SIGTERM,\n"
    "SIGHUP or Ctrl-C stops it. One runs per machine root: a second says so and ends (1).\n"
    "Needs: a running arraysvc on the same machine root (it waits up to 20 s for one). Its\n"
    "message catalogues come from the data folder beside the program the service key's\n"
    "\"ImagePath\" names, else from its own (<bin>/../share/vmr); one missing there is read\n"
    "from the service's folder ($VMR_ROOT/vmrsvc). Without syslog (/dev/log)\n"
    "what it logs goes to standard error.";

// The status reports of the service: no controls while start is pending, stop and
// shutdown otherwise; the checkpoint counts up in the pending states.
class StatusReporter {
 public:
  explicit StatusReporter(ServiceShell& shell) : shell_(shell) {}
  void Report(ServiceState state, uint32_t exit_code = 0, uint32_t wait_hint = 0) {
    std::lock_guard<std::mutex> lock(mu_);
    ReportLocked(state, exit_code, wait_hint);
  }
  // Answers a control the service does not act on with the status it has.
  void Repeat() {
    std::lock_guard<std::mutex> lock(mu_);
    ReportLocked(last_.state, last_.exit_code, last_.wait_hint_ms);
  }

 private:
  void ReportLocked(ServiceState state, uint32_t exit_code, uint32_t wait_hint) {
    ServiceStatus status;
    status.state = state;
    status.controls_accepted = state == ServiceState::kStartPending
                                   ? 0
                                   : vmr::platform::kAcceptStop | vmr::platform::kAcceptShutdown;
    status.exit_code = exit_code;
    status.wait_hint_ms = wait_hint;
    status.checkpoint = state == ServiceState::kRunning || state == ServiceState::kStopped
                            ? 0
                            : ++checkpoint_;
    shell_.ReportStatus(status);
    last_ = status;
  }

  ServiceShell& shell_;
  ServiceStatus last_;
  std::mutex mu_;
  uint32_t checkpoint_ = 0;
};

int RunAsConsoleProgram(EventNotifier& notifier) {
  const sigset_t stops = vmr::platform::StopSignals();
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // The stop is noted for the whole process while its signal is still pending (a
    // wait for the service that saw it then ends as a stop), and taken afterwards.
    const int fd = ::signalfd(-1, &stops, SFD_CLOEXEC);
    if (fd >= 0) {
      pollfd ready{fd, POLLIN, 0};
      while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
      }
    } else {
      // Without a descriptor (none left, no memory) the signal is taken as it comes
      // rather than the program ending at once as if stopped.
      int taken = 0;
      if (::sigwait(&stops, &taken) == 0 && !done.load()) vmr::platform::RequestStop(taken);
    }
    if (const int stop = vmr::platform::StopSignalReceived(); stop != 0 && !done.load()) {
      vmr::platform::RequestStop(stop);
    }
    if (!done.load()) notifier.RequestStop();
    signalfd_siginfo info;
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = ::read(fd, &info, sizeof info);
      ::close(fd);
    }
  });
  const int result = notifier.Run();
  done.store(true);
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (vmr::platform::RefuseArguments(argc, argv, "evnotify", kUsage)) return vmr::platform::kBadArgumentsStatus;
  ServiceShell::BlockControlSignals();
  // Without syslog what the notifier logs (the alerts too) goes to standard error.
  std::optional<vmr::platform::StandardErrorEventLog> no_syslog;
  if (!vmr::platform::SyslogPresent()) no_syslog.emplace();
  // One notifier per machine, as a service or not: a second would show every critical
  // event again. Held until the process ends; one that died leaves it to the next.
  const auto running = vmr::platform::Mutex::Create(kRunningMutexName);
  if (running && running->Lock(0) == vmr::platform::WaitResult::kTimedOut) {
    const std::string said =
        "another evnotify already runs on machine root " + vmr::platform::MachineRoot().string() + "; this one ends";
    vmr::platform::ReportEvent(kNotifierServiceName, vmr::platform::EventType::kError, said);
    // Without syslog the log is standard error already.
    if (!no_syslog) std::fprintf(stderr, "evnotify: %s\n", said.c_str());
    return 1;
  }
  vmr::platform::OperatorMessageBox box({.source = kNotifierServiceName});
  EventNotifier notifier(box, [&box] { box.Close(); });

  ServiceShell shell(kNotifierServiceName, ServiceShell::Options{.console_fallback = true});
  int result = 0;
  const int ran = shell.Run([&](ServiceShell& s) {
    StatusReporter reporter(s);
    s.RegisterControlHandler([&](ServiceControl control) {
      if (control == ServiceControl::kStop) {
        reporter.Report(ServiceState::kStopPending);
        notifier.RequestStop();
      } else {
        reporter.Repeat();  // every control gets a status report
      }
    });
    reporter.Report(ServiceState::kStartPending, 0, kStartWaitHintMs);
    result = notifier.Run([&] { reporter.Report(ServiceState::kRunning); });
    reporter.Report(ServiceState::kStopped, static_cast<uint32_t>(result));
  });
  if (ran == vmr::platform::kSvcNotStartedAsService) {
    std::fprintf(stderr,
                 "evnotify: not started as the service \"%s\" (no service record, or started from a "
                 "terminal); running as a console program until SIGTERM, SIGHUP or Ctrl-C\n",
                 kNotifierServiceName);
    return RunAsConsoleProgram(notifier);
  }
  if (ran != 0) {
    std::fprintf(stderr, "evnotify: cannot run the service (%d)\n", ran);
    return 1;
  }
  return result;
}
