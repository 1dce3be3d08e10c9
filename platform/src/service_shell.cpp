/*
 * Runs a service's main function on its own thread while the thread that called Run turns control
 * signals into ServiceControl values for the registered handler. Run blocks the control signals,
 * reads them through a signalfd, and uses an eventfd to wake its loop when a handler is registered
 * or main returns. Controls that arrive before any handler is registered wait in a queue. Run
 * attaches to ServiceRecords before main starts and detaches after main's thread is joined,
 * passing the exit code of the last status reported as stopped.
 */
#include "platform/service_shell.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <thread>

#include "platform/src/unique_fd.h"
#include "platform/stop_request.h"

namespace vmr::platform {
namespace {

// The stop signals and the two that pause and continue.
sigset_t ControlSignals() {
  sigset_t set = StopSignals();
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  return set;
}

bool ControlOf(uint32_t signal, ServiceControl* control) {
  switch (signal) {
    case SIGTERM:
    case SIGINT:
    case SIGHUP: *control = ServiceControl::kStop; return true;
    case SIGUSR1: *control = ServiceControl::kPause; return true;
    case SIGUSR2: *control = ServiceControl::kContinue; return true;
    default: return false;
  }
}

using detail::UniqueFd;

}  // namespace

void ServiceShell::BlockControlSignals() {
  sigset_t set = ControlSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool ServiceShell::StartedAsService(const std::string& name) {
  // Counts as a service only when a record exists for the name and standard input is not a
  // terminal.
  return ServiceRecords::Query(name, nullptr) == kSvcOk && !::isatty(STDIN_FILENO);
}

ServiceShell::ServiceShell(std::string name) : ServiceShell(std::move(name), Options{}) {}

ServiceShell::ServiceShell(std::string name, Options options)
    : name_(std::move(name)), options_(options) {}

void ServiceShell::Wake() {
  const uint64_t one = 1;
  ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

void ServiceShell::RegisterControlHandler(ControlHandler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handler_ = std::move(handler);
  if (wake_fd_ >= 0) Wake();  // held controls go out on Run()'s thread
}

int ServiceShell::ReportStatus(const ServiceStatus& status) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Outside Run (before it attaches, or after it ends) status is refused with kSvcNotActive.
    if (!running_) return kSvcNotActive;
    last_status_ = status;
  }
  return ServiceRecords::SetStatus(name_, ::getpid(), status);
}

int ServiceShell::Run(ServiceMain main) {
  if (options_.console_fallback && !StartedAsService(name_)) return kSvcNotStartedAsService;
  // The mask is set on this thread before main's thread is made, so that thread inherits it and
  // the signals wait for the signalfd instead of taking their default action.
  BlockControlSignals();
  const sigset_t signals = ControlSignals();
  UniqueFd signal_fd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  UniqueFd wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (signal_fd.get() < 0 || wake_fd.get() < 0) return kSvcIoError;

  int status = ServiceRecords::Attach(name_, ::getpid(), !options_.console_fallback);
  if (status != kSvcOk) return status;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // wake_fd_ is published under the lock, and reset to -1 at the end, so RegisterControlHandler
    // writes to the eventfd only while this loop owns it.
    wake_fd_ = wake_fd.get();
    running_ = true;
    last_status_ = ServiceStatus{ServiceState::kStartPending, 0, 0, 0, 0};
  }

  bool main_done = false;
  // The lambda captures locals by reference; the join below runs before they go out of scope, even
  // when the loop leaves early.
  std::thread main_thread([&] {
    main(*this);
    std::lock_guard<std::mutex> lock(mu_);
    main_done = true;
    Wake();
  });

  std::deque<ServiceControl> held;
  for (;;) {
    pollfd fds[2] = {{signal_fd.get(), POLLIN, 0}, {wake_fd.get(), POLLIN, 0}};
    // An infinite wait; EINTR goes round again, while any other poll error ends the loop, and Run
    // then waits for main to return.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    // A stop is noted for the whole process before its signal is taken, so that a
    // wait that saw it pending never finds it gone before the stop arrives.
    if (fds[0].revents & POLLIN) {
      if (const int stop = StopSignalReceived()) RequestStop(stop);
    }
    signalfd_siginfo info;
    // The descriptor is non-blocking and each read takes one queued signal, so this drains every
    // signal pending now.
    while (::read(signal_fd.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      ServiceControl control;
      if (ControlOf(info.ssi_signo, &control)) held.push_back(control);
    }
    uint64_t count;
    // Resets the eventfd counter; on a non-blocking descriptor with a zero count the read simply
    // fails.
    ssize_t ignored = ::read(wake_fd.get(), &count, sizeof count);
    (void)ignored;
    ControlHandler handler;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (main_done) break;  // controls after the main returned have nobody to go to
      handler = handler_;
    }
    // The handler runs without the lock: it reports status, which takes it.
    while (handler && !held.empty()) {
      ServiceControl control = held.front();
      held.pop_front();
      handler(control);
    }
  }
  main_thread.join();

  uint32_t exit_code = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // For example, a last report of kStopped with exit code 3 gives 3; any other last state gives
    // 0.
    if (last_status_.state == ServiceState::kStopped) exit_code = last_status_.exit_code;
    running_ = false;
    wake_fd_ = -1;
  }
  ServiceRecords::Detach(name_, ::getpid(), exit_code);
  return kSvcOk;
}

}  // namespace vmr::platform
