/*
 * Runs a relay's single thread. Each pass runs the periodic task when it is due, then polls the
 * RPC runtime's service descriptors together with the wake eventfd written by Quit, the window's
 * descriptor and the optional stop descriptor. It then serves one kind of readiness per pass, in
 * this order: a wake or stop ends Run, window messages come next, and ready service sockets come
 * last.
 */
#include "rpc/station/relay_loop.h"

#include <poll.h>
#include <rpc/rpc.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vmr::rpc {

// A failed eventfd leaves wake_fd_ at -1, and Run then returns false at once.
RelayLoop::RelayLoop() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RelayLoop::~RelayLoop() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void RelayLoop::Quit() {
  const uint64_t one = 1;
  // A Quit made before Run leaves the counter set, so the first poll returns at once.
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void RelayLoop::SetPeriodic(std::chrono::milliseconds interval, std::function<void()> task) {
  interval_ = interval;
  periodic_ = std::move(task);
}

bool RelayLoop::Run(platform::WindowEndpoint& window, int stop_fd) {
  if (wake_fd_ < 0) return false;
  std::vector<pollfd> fds;
  using Clock = std::chrono::steady_clock;
  // With no task or a zero interval, poll waits with no time-out (-1).
  const bool periodic = periodic_ && interval_.count() > 0;
  Clock::time_point next = Clock::now() + interval_;
  for (;;) {
    if (window.destroyed()) return true;
    int timeout_ms = -1;
    if (periodic) {
      const Clock::time_point now = Clock::now();
      if (now >= next) {
        periodic_();
        next = Clock::now() + interval_;
        if (window.destroyed()) return true;
      }
      // Rounding up keeps poll from waking just short of the due time and spinning with time-outs
      // of 0: 1.2 ms left gives 2.
      timeout_ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count());
      if (timeout_ms < 0) timeout_ms = 0;
    }
    // The runtime's table changes as connections come and go: take a fresh copy.
    const int count = svc_max_pollfd;
    fds.assign(svc_pollfd, svc_pollfd + count);
    // The own descriptors follow the runtime's, so first_own, first_own + 1 and first_own + 2 are
    // the wake, window and stop entries.
    const size_t first_own = fds.size();
    fds.push_back(pollfd{wake_fd_, POLLIN, 0});
    fds.push_back(pollfd{window.fd(), POLLIN, 0});
    if (stop_fd >= 0) fds.push_back(pollfd{stop_fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0) {
      // Out of descriptors is passing; the loop goes on.
      if (errno == EINTR || errno == EMFILE) continue;
      return false;
    }
    // A wake is checked before anything else; the read drains the counter.
    if (fds[first_own].revents != 0) {
      uint64_t count_read;
      [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count_read, sizeof count_read);
      return true;
    }
    if (stop_fd >= 0 && fds[first_own + 2].revents != 0) return true;
    if (fds[first_own + 1].revents != 0) {
      // Every message that is complete now, then back to the sockets.
      while (!window.destroyed() && window.DispatchOne()) {
      }
      // The sockets are skipped this pass; poll is level-triggered, so they show up again on the
      // next one.
      continue;
    }
    int svc_ready = 0;
    // svc_getreq_poll takes the number of ready entries, and only the runtime's first count
    // entries are counted.
    for (int i = 0; i < count; ++i) svc_ready += fds[i].revents != 0;
    if (svc_ready > 0) svc_getreq_poll(fds.data(), svc_ready);
  }
}

}  // namespace vmr::rpc
