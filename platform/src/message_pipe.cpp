#include "platform/message_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/machine_root.h"
#include "platform/src/bounded_lock.h"
#include "platform/src/deadline.h"
#include "platform/src/socket_place.h"
#include "platform/src/unique_fd.h"

namespace vmr::platform {
namespace {

constexpr const char* kKind = "pipe";
// How often a client looks again for a listener that is not there yet.
constexpr Clock::Duration kConnectRetry{50};

// A listener that finds its name held looks again this often, this many times: a
// presence check holds the name's lock for a moment only.
constexpr useconds_t kHoldRetryUs = 5000;
constexpr int kHoldTries = 20;

using detail::CloseFd;
using detail::SocketPlace;
using detail::UniqueFd;

std::string PipeKey(const std::string& name) { return ObjectKey(kKind, name); }

// The lock beside a pipe's socket that its listener holds for as long as it lives: a
// socket file outlives a listener that died, a lock does not.
std::filesystem::path HoldFile(const SocketPlace& place) { return place.key() + ".lock"; }

// True while the lock file open as `fd` is still the one the place's name gives.
bool StillNamed(int fd, const SocketPlace& place) {
  struct stat by_fd {}, by_name {};
  return ::fstat(fd, &by_fd) == 0 &&
         ::fstatat(place.folder(), HoldFile(place).c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// Takes the lock that holds the pipe's name for a new listener. A listener that ends
// removes its lock file before it lets go of it, so a lock that comes with a file that
// has lost its name meanwhile is let go and the name's new file tried. A presence
// check holds the lock for a moment only; a listener holds it for good, and is named.
bool TakeName(const SocketPlace& place, const std::string& name, UniqueFd* hold) {
  for (int tries = 1;; ++tries) {
    hold->Reset(detail::OpenLockFile(place.folder(), HoldFile(place), true));
    if (hold->get() < 0) return false;
    int rc;
    do {
      rc = ::flock(hold->get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && StillNamed(hold->get(), place)) return true;
    if (rc != 0 && errno != EWOULDBLOCK) return false;
    if (tries == kHoldTries) {
      const std::string holder = detail::DescribeLockHolder(hold->get());
      detail::ReportLockProblem("the pipe \"" + name + "\" is served already" +
                                (holder.empty() ? std::string() : " by " + holder));
      return false;
    }
    if (rc != 0) ::usleep(kHoldRetryUs);
  }
}

// Waits until fd (or wake_fd, when given) is readable. A time-out passes through
// the current clock. kSignaled: fd is readable; kInterrupted: wake_fd is.
WaitResult PollReadable(int fd, int wake_fd, long timeout_ms) {
  const detail::Deadline deadline(timeout_ms);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int rc = ::poll(fds, wake_fd >= 0 ? 2 : 1, deadline.NextPollMs());
    if (rc < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kFailed;
    }
    if (wake_fd >= 0 && (fds[1].revents & POLLIN) != 0) return WaitResult::kInterrupted;
    if (fds[0].revents != 0) return WaitResult::kSignaled;
    if (deadline.Expired()) return WaitResult::kTimedOut;
  }
}

// One connection try. EAGAIN: the listener's queue is full; ECONNREFUSED:
// no listener.
int TryConnect(SocketPlace& place, int* err) {
  if (!place.valid()) {
    *err = ENOENT;  // no folder to publish in yet, or one that may not be used
    return -1;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) {
    *err = errno;
    return -1;
  }
  *err = place.Connect(fd.get());
  if (*err != 0) return -1;
  // Left non-blocking: Send waits for room itself, Receive polls.
  return fd.Release();
}

}  // namespace

// ---------------------------------------------------------------- PipeConnection

PipeConnection::PipeConnection(int fd, PeerCredentials peer) : fd_(fd), peer_(peer) {}
PipeConnection::~PipeConnection() { CloseFd(fd_); }

long PipeConnection::Send(const void* data, size_t size, bool wait) {
  for (;;) {
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait) {
      // The peer's queue is full: wait for room, as a blocking send would.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
      continue;
    }
    return static_cast<long>(n);
  }
}

long PipeConnection::Receive(void* buf, size_t capacity, long timeout_ms, WaitResult* result) {
  // A message that is there already is taken without a wait.
  bool waited_once = false;
  for (;;) {
    // MSG_TRUNC: the whole length of the message, even when it did not fit.
    ssize_t n = ::recv(fd_, buf, capacity, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !waited_once) {
      WaitResult waited = PollReadable(fd_, -1, timeout_ms);
      if (waited != WaitResult::kSignaled) {
        if (result != nullptr) *result = waited;
        return -1;
      }
      waited_once = true;
      continue;
    }
    if (result != nullptr) *result = n < 0 ? WaitResult::kFailed : WaitResult::kSignaled;
    return static_cast<long>(n);
  }
}

// ---------------------------------------------------------------- PipeListener

// What a listener publishes: its socket's place and the lock that holds the name.
struct PipeListener::Published {
  explicit Published(std::string_view key)
      : place(key, SocketPlace::Use::kPublish), owner(::getpid()) {}
  SocketPlace place;
  UniqueFd hold;
  pid_t owner = 0;
};

std::unique_ptr<PipeListener> PipeListener::Create(const std::string& name) {
  auto published = std::make_unique<Published>(PipeKey(name));
  const SocketPlace& place = published->place;
  if (!place.valid()) return nullptr;
  if (!TakeName(place, name, &published->hold)) return nullptr;
  place.Remove();  // what a listener that died left; nobody else may bind the name now
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  if (::bind(fd, place.address(), place.length()) != 0) {
    ::close(fd);
    return nullptr;
  }
  place.AdmitMachine();
  if (::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    place.Remove();
    return nullptr;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    place.Remove();
    return nullptr;
  }
  return std::unique_ptr<PipeListener>(
      new PipeListener(name, fd, wake[0], wake[1], std::move(published)));
}

bool PipeListener::IsPresent(const std::string& name) {
  // A listener holds the lock beside its socket; a look at the lock never reaches the
  // listener (a probing connection would, as a spurious client).
  SocketPlace place(PipeKey(name));
  if (!place.valid()) return false;
  UniqueFd hold(detail::OpenLockFile(place.folder(), HoldFile(place), false));
  // No lock in the folder in hand: it may have been replaced since it was checked.
  if (hold.get() < 0 && errno == ENOENT && place.CheckAgain()) {
    hold.Reset(detail::OpenLockFile(place.folder(), HoldFile(place), false));
  }
  if (hold.get() < 0) return false;
  int rc;
  do {
    rc = ::flock(hold.get(), LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc != 0 && errno == EWOULDBLOCK;
}

PipeListener::PipeListener(std::string name, int fd, int wake_read, int wake_write,
                           std::unique_ptr<Published> published)
    : name_(std::move(name)),
      fd_(fd),
      wake_read_(wake_read),
      wake_write_(wake_write),
      published_(std::move(published)) {}

PipeListener::~PipeListener() {
  // A child made with fork shares the socket but does not own the name. The lock file
  // goes while it is still held (TakeName).
  if (published_->owner == ::getpid()) {
    published_->place.Remove();
    ::unlinkat(published_->place.folder(), HoldFile(published_->place).c_str(), 0);
  }
  CloseFd(fd_);
  CloseFd(wake_read_);
  CloseFd(wake_write_);
}

std::unique_ptr<PipeConnection> PipeListener::Accept(long timeout_ms, WaitResult* result) {
  const detail::Deadline deadline(timeout_ms);
  // A client that is waiting already is taken without a wait.
  bool poll_first = false;
  for (;;) {
    if (interrupted_.load(std::memory_order_relaxed)) {
      if (result != nullptr) *result = WaitResult::kInterrupted;
      return nullptr;
    }
    if (poll_first) {
      const std::optional<Clock::Duration> left = deadline.Left();
      WaitResult waited =
          PollReadable(fd_, wake_read_, left ? static_cast<long>(left->count()) : -1);
      if (waited != WaitResult::kSignaled) {
        if (result != nullptr) *result = waited;
        return nullptr;
      }
    }
    poll_first = true;
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn >= 0) {
      PeerCredentials peer;
      if (!AdmitPeer(conn, "pipe " + name_, &peer)) {
        ::close(conn);  // a stranger: dropped, and the wait goes on
        if (deadline.Expired()) {
          if (result != nullptr) *result = WaitResult::kTimedOut;
          return nullptr;
        }
        continue;
      }
      if (result != nullptr) *result = WaitResult::kSignaled;
      return std::make_unique<PipeConnection>(conn, peer);
    }
    // None waiting (or the client went between poll and accept): wait again.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      if (result != nullptr) *result = WaitResult::kFailed;
      return nullptr;
    }
    if (timeout_ms == 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (result != nullptr) *result = WaitResult::kTimedOut;  // a look, not a wait
      return nullptr;
    }
  }
}

void PipeListener::Interrupt() {
  interrupted_.store(true);
  // Left unread on purpose: every later Accept sees it too.
  const char byte = 1;
  ssize_t ignored = ::write(wake_write_, &byte, 1);
  (void)ignored;
}

// ---------------------------------------------------------------- ConnectPipe

std::unique_ptr<PipeConnection> ConnectPipe(const std::string& name, long timeout_ms) {
  const std::string key = PipeKey(name);
  const detail::Deadline deadline(timeout_ms);
  for (;;) {
    int err = 0;
    SocketPlace place(key);
    int fd = TryConnect(place, &err);
    if (fd >= 0) {
      PeerCredentials peer;
      if (AdmitPeer(fd, "pipe " + name, &peer)) return std::make_unique<PipeConnection>(fd, peer);
      // The name is held by a stranger: as good as no listener.
      ::close(fd);
      err = ECONNREFUSED;
    }
    // EACCES: a socket that its listener has not yet opened to the machine's people.
    if (err != ECONNREFUSED && err != ENOENT && err != EAGAIN && err != EINTR && err != EACCES) {
      return nullptr;
    }
    Clock::Duration pause = kConnectRetry;
    if (const std::optional<Clock::Duration> left = deadline.Left()) {
      if (left->count() == 0) return nullptr;
      pause = deadline.clock().RealWait(std::min(pause, *left));
    }
    ::usleep(static_cast<useconds_t>(pause.count()) * 1000);
  }
}

}  // namespace vmr::platform
