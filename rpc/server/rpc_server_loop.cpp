/*
 * Serves the RPC runtime from one thread around a single poll on the runtime's descriptor table
 * plus the read end of a self-pipe. Stop and Pause set their flag under the mutex and write a byte
 * to the pipe, so a waiting poll returns at once. Continue only signals the condition variable
 * that a paused loop sleeps on. Due periodic tasks run at the top of each turn, and the time until
 * the next one is due becomes the poll time-out.
 */
#include "rpc/server/rpc_server_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vmr::rpc {

RpcServerLoop::RpcServerLoop() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
}

RpcServerLoop::~RpcServerLoop() {
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

void RpcServerLoop::Wake() {
  if (wake_write_ >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_write_, &c, 1);
  }
}

void RpcServerLoop::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  Wake();
}

void RpcServerLoop::Pause() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
  }
  Wake();
}

void RpcServerLoop::Continue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

void RpcServerLoop::SetPeriodic(std::chrono::milliseconds period, std::function<void()> task) {
  if (period.count() <= 0 || !task) return;
  periodic_.push_back({period, std::move(task), std::chrono::steady_clock::now() + period});
}

int RpcServerLoop::RunPeriodicWhenDue() {
  // -1 makes poll wait without a time-out.
  if (periodic_.empty()) return -1;
  auto next = std::chrono::steady_clock::time_point::max();
  for (Periodic& p : periodic_) {
    if (std::chrono::steady_clock::now() >= p.due) {
      p.task();
      p.due = std::chrono::steady_clock::now() + p.period;
    }
    next = std::min(next, p.due);
  }
  // Rounded up, so a task due in 0.4 ms gives a 1 ms wait rather than a spinning 0; a task already
  // past due gives 0.
  const auto left = next - std::chrono::steady_clock::now();
  return static_cast<int>(
      std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

bool RpcServerLoop::Run() {
  if (wake_read_ < 0) return false;
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !paused_; });
      if (stop_) return true;
    }
    const int wait_ms = RunPeriodicWhenDue();
    // The runtime's table changes as connections come and go: take a fresh copy.
    const int count = svc_max_pollfd;
    fds.assign(svc_pollfd, svc_pollfd + count);
    fds.push_back(pollfd{wake_read_, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0) {
      // Out of descriptors is passing; the loop goes on.
      if (errno == EINTR || errno == EMFILE) continue;
      return false;
    }
    if (fds.back().revents != 0) {
      char buf[64];
      while (::read(wake_read_, buf, sizeof buf) > 0) {
      }
    }
    int svc_ready = 0;
    for (int i = 0; i < count; ++i) svc_ready += fds[i].revents != 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked again after the poll: a Pause or Stop that came while waiting keeps the ready
      // calls unserved, and their sockets are seen again on the next turn.
      if (stop_ || paused_) continue;
    }
    if (svc_ready > 0) svc_getreq_poll(fds.data(), svc_ready);
  }
}

}  // namespace vmr::rpc
