// The one thread of a relay program: it waits on the relay's hidden window, on the
// RPC runtime's service sockets and on an optional stop descriptor (a signalfd for
// SIGTERM) together, and serves whatever is ready, one message or one call at a
// time, on the calling thread. Run() returns when Quit() was called (from a handler
// or any other thread), when the window is destroyed, or when the stop descriptor
// turns readable. A periodic task, when set, runs between the messages and calls,
// on the same thread, about once per its interval.
#pragma once

#include <chrono>
#include <functional>

#include "platform/window_endpoint.h"

namespace vmr::rpc {

class RelayLoop {
 public:
  RelayLoop();
  ~RelayLoop();
  RelayLoop(const RelayLoop&) = delete;
  RelayLoop& operator=(const RelayLoop&) = delete;

  // False when waiting failed for good (not for a stop).
  bool Run(platform::WindowEndpoint& window, int stop_fd = -1);
  void Quit();
  // Set before Run.
  void SetPeriodic(std::chrono::milliseconds interval, std::function<void()> task);

 private:
  int wake_fd_ = -1;
  std::chrono::milliseconds interval_{0};
  std::function<void()> periodic_;
};

}  // namespace vmr::rpc
