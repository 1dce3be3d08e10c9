/*
 * Runs one worker thread under control signals and writes the service's messages to syslog, opened
 * under the service name by the constructor and closed by the destructor. Run starts the worker
 * and then takes the control signals synchronously with sigwait, which only works because
 * BlockControlSignals masked the same set beforehand.
 */
#include "rpc/service_shell.h"

#include <pthread.h>
#include <signal.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vmr::rpc {
namespace {

// BlockControlSignals masks this set and Run waits on it, so a signal added here is both kept from
// every thread and taken by Run; SIGHUP is taken and then changes nothing.
sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

ServiceShell::ServiceShell(std::string name) : name_(std::move(name)) {
  ::openlog(name_.c_str(), LOG_PID | LOG_PERROR, LOG_DAEMON);
}

ServiceShell::~ServiceShell() { ::closelog(); }

void ServiceShell::BlockControlSignals() {
  sigset_t set = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

void ServiceShell::Information(const std::string& message) {
  ::syslog(LOG_INFO, "%s Message: %s", name_.c_str(), message.c_str());
}

void ServiceShell::Error(const std::string& text) {
  // errno is copied first, before the calls below can change it.
  const int error = errno;
  const char* system_text =
      error != 0 ? std::strerror(error) : "FormatMessage() failed. Unknown error!";
  ::syslog(LOG_ERR, "%s error: %s: %s", name_.c_str(), system_text, text.c_str());
}

void ServiceShell::Run(Worker worker) {
  state_ = State::kStartPending;
  std::thread thread(worker.run);
  state_ = State::kRunning;
  const sigset_t set = ControlSignals();
  for (;;) {
    int signal = 0;
    // A failed wait is retried. SIGUSR1 while paused and SIGUSR2 while running are taken and
    // ignored.
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGTERM || signal == SIGINT) break;
    if (signal == SIGUSR1 && state_ == State::kRunning) {
      if (worker.pause) worker.pause();
      state_ = State::kPaused;
    } else if (signal == SIGUSR2 && state_ == State::kPaused) {
      if (worker.resume) worker.resume();
      state_ = State::kRunning;
    }
  }
  // stop is asked for after the loop and before join; a worker that ignored it would keep join
  // waiting.
  state_ = State::kStopped;
  worker.stop();
  thread.join();
}

}  // namespace vmr::rpc
