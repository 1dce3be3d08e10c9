// A way to end a caller's network waits from another thread: a program that is told
// to stop must not sit out a port lookup, a connection or a call to a host that does
// not answer. Once Cancel() is called, every wait tied to it ends within moments (the
// sockets it watches are shut down, the pauses wake) and no later wait begins.
// Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/clock.h"

namespace vmr::rpc {

class CallCancel {
 public:
  void Cancel();
  bool cancelled() const;

  // While watched, `fd` is shut down on Cancel(); false (nothing watched) when it was
  // cancelled already. Unwatch before the socket is closed.
  bool Watch(int fd);
  void Unwatch(int fd);

  // Pauses up to `d` on the current clock; false when cancelled before or meanwhile.
  bool Pause(platform::Clock::Duration d);

 private:
  mutable std::mutex mu_;
  std::condition_variable woken_;
  std::set<int> watched_;
  bool cancelled_ = false;
};

// Watches a socket for the scope's length (nothing when `cancel` is null).
class WatchedSocket {
 public:
  WatchedSocket(CallCancel* cancel, int fd);
  ~WatchedSocket();
  WatchedSocket(const WatchedSocket&) = delete;
  WatchedSocket& operator=(const WatchedSocket&) = delete;
  // False when the wait it guards must not begin (cancelled).
  bool ok() const { return ok_; }

 private:
  CallCancel* cancel_;
  int fd_;
  bool ok_ = true;
};

}  // namespace vmr::rpc
