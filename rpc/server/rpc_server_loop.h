// The loop that serves RPC calls: waits on every socket of the runtime and hands
// the ready ones to it, which runs the dispatch routines on this thread, one call
// after another. Stop, Pause and Continue may be called from any thread; a paused
// loop takes no calls until it continues (a call in progress finishes first).
// Periodic tasks (set before Run) run on the loop's thread between calls, also while
// no call comes; not while paused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace vmr::rpc {

class RpcServerLoop {
 public:
  RpcServerLoop();
  ~RpcServerLoop();
  RpcServerLoop(const RpcServerLoop&) = delete;
  RpcServerLoop& operator=(const RpcServerLoop&) = delete;

  // Runs `task` every `period` on the loop's thread once Run has started, beside the
  // tasks set before.
  void SetPeriodic(std::chrono::milliseconds period, std::function<void()> task);
  // Serves until Stop(). False when waiting on the sockets failed for good.
  bool Run();
  void Stop();
  void Pause();
  void Continue();

 private:
  void Wake();
  // Runs the periodic tasks that are due; the milliseconds until the next one is due
  // (-1: none).
  int RunPeriodicWhenDue();
  struct Periodic {
    std::chrono::milliseconds period;
    std::function<void()> task;
    std::chrono::steady_clock::time_point due;
  };
  std::vector<Periodic> periodic_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool paused_ = false;
};

}  // namespace vmr::rpc
