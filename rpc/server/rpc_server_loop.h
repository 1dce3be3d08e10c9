// The loop that serves RPC calls: waits on every socket of the runtime and hands
// the ready ones to it, which runs the dispatch routines on this thread, one call
// after another. Stop, Pause and Continue may be called from any thread; a paused
// loop takes no calls until it continues (a call in progress finishes first).
#pragma once

#include <condition_variable>
#include <mutex>

namespace vmr::rpc {

class RpcServerLoop {
 public:
  RpcServerLoop();
  ~RpcServerLoop();
  RpcServerLoop(const RpcServerLoop&) = delete;
  RpcServerLoop& operator=(const RpcServerLoop&) = delete;

  // Serves until Stop(). False when waiting on the sockets failed for good.
  bool Run();
  void Stop();
  void Pause();
  void Continue();

 private:
  void Wake();
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool paused_ = false;
};

}  // namespace vmr::rpc
