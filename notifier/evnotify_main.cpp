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
#include <thread>

#include "notifier/event_notifier.h"
#include "platform/event_log.h"
#include "platform/operator_message_box.h"
#include "platform/program_help.h"
#include "platform/service_shell.h"
#include "platform/stop_request.h"

namespace {

using vmr::notifier::EventNotifier;
using vmr::notifier::kNotifierServiceName;
using vmr::platform::ServiceControl;
using vmr::platform::ServiceShell;
using vmr::platform::ServiceState;
using vmr::platform::ServiceStatus;

constexpr uint32_t kStartWaitHintMs = 15000;

constexpr const char* kUsage =
    "usage: evnotify\n"
    "The event notifier: shows every critical event of this machine's array service to the\n"
    "people at it, as a desktop notification (notify-send, where DISPLAY or WAYLAND_DISPLAY\n"
    "is set and a session bus answers within 5 s) or on every logged-in terminal and in\n"
    "syslog. Runs in the foreground as the service \"VMREventNotifier\" when its service\n"
    "record exists, otherwise as a console program; SIGTERM, SIGHUP or Ctrl-C stops it.\n"
    "Needs: a running arraysvc on the same machine root (it waits up to 20 s for one). Its\n"
    "message catalogues come from the data folder beside the program the service key's\n"
    "\"ImagePath\" names, else from its own (<bin>/../share/vmr). Without syslog (/dev/log)\n"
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
  ServiceShell::BlockControlSignals();
  // Without syslog what the notifier logs (the alerts too) goes to standard error.
  std::optional<vmr::platform::StandardErrorEventLog> no_syslog;
  if (!vmr::platform::SyslogPresent()) no_syslog.emplace();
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
    std::printf("StartServiceCtrlDispatcher failed, initiating as console application.\n");
    std::fflush(stdout);
    return RunAsConsoleProgram(notifier);
  }
  if (ran != 0) {
    std::fprintf(stderr, "evnotify: cannot run the service (%d)\n", ran);
    return 1;
  }
  return result;
}
