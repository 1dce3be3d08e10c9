// Named pipes in message mode: AF_UNIX SOCK_SEQPACKET sockets in the machine root's
// folder "socket", which only the root's owner and group may enter, so that no other
// user can take a name first; each is named by a short key of the pipe's name
// (ObjectKey), so that a deep root still fits. Every Send is one message and every Receive takes one
// whole message. A name has at most one listener at a time (one instance), and a
// client can ask whether a listener is present, which is how a caller that waits
// for an answer notices that its peer has died.
//
// Only processes of the machine's owner or group get through (peer_access.h): Accept
// drops and logs any other client and goes on waiting, and ConnectPipe never hands
// out a connection to a listener of another user (one that took the name first).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/peer_access.h"
#include "platform/wait_result.h"

namespace vmr::platform {

class PipeConnection {
 public:
  explicit PipeConnection(int fd, PeerCredentials peer = {});
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // Sends one message; the number of bytes sent, or -1. Waits for room while the
  // peer's queue is full, unless `wait` is false (then -1 with errno EAGAIN).
  long Send(const void* data, size_t size, bool wait = true);
  // Receives one message into buf. Returns its full length (which may exceed
  // `capacity`: then only `capacity` bytes were kept), 0 when the peer closed the
  // connection (an empty message reads the same: send none), -1 on error or when
  // the time-out passed (*result tells which).
  long Receive(void* buf, size_t capacity, long timeout_ms, WaitResult* result = nullptr);
  int fd() const { return fd_; }
  // The process at the other end, as the kernel saw it when the connection was made.
  const PeerCredentials& peer() const { return peer_; }

 private:
  int fd_;
  PeerCredentials peer_;
};

class PipeListener {
 public:
  // nullptr when another listener holds the name (written to the event log with the
  // process that holds it) or the socket cannot be made.
  static std::unique_ptr<PipeListener> Create(const std::string& name);
  // True while some process listens on the name.
  static bool IsPresent(const std::string& name);

  ~PipeListener();
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  // Waits for a client. nullptr with *result kTimedOut, kInterrupted or kFailed.
  std::unique_ptr<PipeConnection> Accept(long timeout_ms, WaitResult* result = nullptr);
  // Makes a pending or later Accept return kInterrupted.
  void Interrupt();
  int fd() const { return fd_; }
  // Readable once Interrupt() was called, for callers that poll the listener themselves.
  int interrupt_fd() const { return wake_read_; }
  const std::string& name() const { return name_; }

 private:
  struct Published;
  PipeListener(std::string name, int fd, int wake_read, int wake_write,
               std::unique_ptr<Published> published);
  std::string name_;
  int fd_;
  int wake_read_;
  int wake_write_;
  std::unique_ptr<Published> published_;
  std::atomic<bool> interrupted_{false};
};

// Connects to the listener of `name`, waiting up to timeout_ms for one to appear.
// nullptr when none came.
std::unique_ptr<PipeConnection> ConnectPipe(const std::string& name, long timeout_ms);

}  // namespace vmr::platform
