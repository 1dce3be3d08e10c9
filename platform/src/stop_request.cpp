#include "platform/stop_request.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vmr::platform {
namespace {

// Made when the library is loaded, before any handler can run: a handler only
// stores and writes.
std::atomic<int> g_stop_signal{0};
const int g_stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

int PendingStopSignal() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return 0;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    if (sigismember(&pending, s) == 1) return s;
  }
  return 0;
}

}  // namespace

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

void RequestStop(int signal) {
  const int saved = errno;
  int expected = 0;
  g_stop_signal.compare_exchange_strong(expected, signal != 0 ? signal : SIGTERM);
  if (g_stop_fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stop_fd, &one, sizeof one);
  }
  errno = saved;
}

int StopSignalReceived() {
  if (const int noted = g_stop_signal.load()) return noted;
  return PendingStopSignal();
}

StopAwareClock::StopAwareClock() : inner_(CurrentClock()) {
  // Readable while a stop signal is pending (blocked); nothing is taken from it.
  const sigset_t stops = StopSignals();
  signal_fd_ = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  InstallClock(this);
}

StopAwareClock::~StopAwareClock() {
  InstallClock(&inner_ == this ? nullptr : &inner_);
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

void StopAwareClock::Sleep(Duration d) {
  if (d.count() <= 0 || StopRequested()) return;
  const auto until = inner_.Now() + d;
  // The wait ends on the time or on a stop; an interrupted poll waits out the rest.
  for (;;) {
    const auto left = std::chrono::duration_cast<Duration>(until - inner_.Now());
    if (left.count() <= 0 || StopRequested()) return;
    pollfd fds[2] = {{g_stop_fd, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
    const int wait_ms = static_cast<int>(inner_.RealWait(left).count());
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready > 0) return;  // a stop (the eventfd stays readable: later pauses end at once)
    if (ready < 0 && errno != EINTR) return;
  }
}

}  // namespace vmr::platform
