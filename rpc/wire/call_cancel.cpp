#include "rpc/wire/call_cancel.h"

#include <sys/socket.h>

#include <algorithm>

namespace vmr::rpc {

void CallCancel::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
    // Under the lock, so that no socket is closed (and its number reused) meanwhile.
    for (const int fd : watched_) ::shutdown(fd, SHUT_RDWR);
  }
  woken_.notify_all();
}

bool CallCancel::cancelled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cancelled_;
}

bool CallCancel::Watch(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  if (cancelled_) return false;
  watched_.insert(fd);
  return true;
}

void CallCancel::Unwatch(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  watched_.erase(fd);
}

bool CallCancel::Pause(platform::Clock::Duration d) {
  platform::Clock& clock = platform::CurrentClock();
  const auto deadline = clock.Now() + d;
  std::unique_lock<std::mutex> lock(mu_);
  while (!cancelled_) {
    const auto left = std::chrono::ceil<platform::Clock::Duration>(deadline - clock.Now());
    if (left <= platform::Clock::Duration::zero()) return true;
    // A test's clock answers with a short real slice and moves on its own.
    woken_.wait_for(lock, clock.RealWait(left));
  }
  return false;
}

WatchedSocket::WatchedSocket(CallCancel* cancel, int fd) : cancel_(cancel), fd_(fd) {
  if (cancel_) ok_ = cancel_->Watch(fd_);
}

WatchedSocket::~WatchedSocket() {
  if (cancel_ && ok_) cancel_->Unwatch(fd_);
}

}  // namespace vmr::rpc
