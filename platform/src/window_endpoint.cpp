#include "platform/window_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/message_pipe.h"
#include "platform/peer_access.h"
#include "platform/stop_request.h"
#include "platform/src/deadline.h"
#include "platform/src/process_identity.h"
#include "platform/src/same_name.h"
#include "platform/src/socket_place.h"
#include "platform/src/unique_fd.h"
#include "platform/src/window_listing.h"

namespace vmr::platform {
namespace {

// One message travels on a connection of its own: a request from the sender, and
// for a sent message one answer back. Little-endian, fixed size.
namespace wire {
inline constexpr uint32_t kMagic = 0x57524d56;  // "VMRW"
inline constexpr uint32_t kPosted = 1;
inline constexpr uint32_t kSent = 2;
inline constexpr uint32_t kAnswer = 3;
// Request.
inline constexpr size_t kMagicAt = 0;    // u32
inline constexpr size_t kKindAt = 4;     // u32: kPosted or kSent
inline constexpr size_t kMessageAt = 8;  // u32
inline constexpr size_t kWparamAt = 16;  // u64 (12..15 reserved, zero)
inline constexpr size_t kLparamAt = 24;  // i64
inline constexpr size_t kRequestSize = 32;
// Answer: magic, kind kAnswer, then the result.
inline constexpr size_t kResultAt = 8;  // i64
inline constexpr size_t kAnswerSize = 16;
}  // namespace wire

// Connections accepted but not yet dispatched that a window holds at most; further
// senders wait in the socket's backlog.
constexpr size_t kMaxQueued = 64;

uint64_t LoadU64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}
void StoreU64(uint8_t* p, uint64_t v) {
  StoreU32(p, static_cast<uint32_t>(v));
  StoreU32(p + 4, static_cast<uint32_t>(v >> 32));
}

using detail::CloseFd;

detail::SocketPlace WindowPlace(WindowHandle window,
                                detail::SocketPlace::Use use = detail::SocketPlace::Use::kReach) {
  return detail::SocketPlace(detail::WindowKey(window), use);
}

// Connects to the window's socket and hands it the request. The connection stays
// non-blocking; -1 with *status set on failure.
int Deliver(WindowHandle window, uint32_t kind, const WindowMessage& m, int* status) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *status = kWindowIoError;
    return -1;
  }
  detail::SocketPlace place = WindowPlace(window);
  const int err = place.Connect(fd);
  if (err != 0) {
    ::close(fd);
    // EACCES: a folder this user may not enter, or a window not yet opened to the
    // machine's people.
    *status = (err == EAGAIN || err == EWOULDBLOCK) ? kWindowQueueFull
              : (err == ECONNREFUSED || err == ENOENT || err == EACCES) ? kWindowNotFound
                                                                         : kWindowIoError;
    return -1;
  }
  // A socket under the window's name made by a stranger is no window of this machine.
  if (!AdmitPeer(fd, "a window endpoint")) {
    ::close(fd);
    *status = kWindowNotFound;
    return -1;
  }
  uint8_t req[wire::kRequestSize] = {};
  StoreU32(req + wire::kMagicAt, wire::kMagic);
  StoreU32(req + wire::kKindAt, kind);
  StoreU32(req + wire::kMessageAt, m.message);
  StoreU64(req + wire::kWparamAt, m.wparam);
  StoreU64(req + wire::kLparamAt, static_cast<uint64_t>(m.lparam));
  ssize_t n;
  do {
    // A new connection's queue is empty, so one small message always fits.
    n = ::send(fd, req, sizeof req, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof req)) {
    ::close(fd);
    *status = kWindowNoAnswer;  // the window went away between connect and send
    return -1;
  }
  *status = kWindowOk;
  return fd;
}

void SendAnswer(int fd, int64_t result) {
  uint8_t answer[wire::kAnswerSize] = {};
  StoreU32(answer + wire::kMagicAt, wire::kMagic);
  StoreU32(answer + wire::kKindAt, wire::kAnswer);
  StoreU64(answer + wire::kResultAt, static_cast<uint64_t>(result));
  // A sender that gave up has closed its end: the answer is dropped.
  ssize_t n;
  do {
    n = ::send(fd, answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
}

// The message the calling thread is handling (innermost, when handlers nest).
struct Dispatch {
  int fd = -1;                    // the sender's connection; -1 when posted or dispatched directly
  bool answered = false;          // posted messages count as answered from the start
  int64_t* direct_result = nullptr;  // a send from the window's own thread
};
thread_local Dispatch* g_current = nullptr;

bool Answer(Dispatch& d, int64_t result) {
  if (d.answered) return false;
  d.answered = true;
  if (d.direct_result != nullptr) {
    *d.direct_result = result;
  } else if (d.fd >= 0) {
    SendAnswer(d.fd, result);
  }
  return true;
}

// Runs the handler with `d` as the current message and answers with its result
// unless the handler answered already.
void RunHandler(const WindowEndpoint::Handler& handler, const WindowMessage& m, Dispatch& d) {
  struct Scope {
    Dispatch* outer;
    explicit Scope(Dispatch* d) : outer(g_current) { g_current = d; }
    ~Scope() { g_current = outer; }
  } scope(&d);
  int64_t result = handler ? handler(m) : 0;
  Answer(d, result);
}

}  // namespace

// ---------------------------------------------------------------- endpoint

struct WindowEndpoint::Impl {
  WindowHandle handle = kNoWindow;
  std::string class_name;
  std::string title;
  std::shared_ptr<const Handler> handler;
  pid_t owner_pid = 0;
  std::thread::id owner_thread;
  int listener = -1;
  int epoll = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::deque<int> queued;  // accepted connections, oldest first
  std::optional<detail::SocketPlace> place;  // where the listener is bound
  bool destroyed = false;

  void AcceptPending();
  void Forget(size_t index);
};

namespace {

// The windows of this process, for sends from a window's own thread.
struct LocalWindow {
  std::thread::id owner_thread;
  std::shared_ptr<const WindowEndpoint::Handler> handler;
};
std::mutex g_local_mu;
std::map<WindowHandle, LocalWindow>& LocalWindows() {
  static auto* windows = new std::map<WindowHandle, LocalWindow>;
  return *windows;
}

}  // namespace

void WindowEndpoint::Impl::AcceptPending() {
  while (queued.size() < kMaxQueued) {
    int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: none left; anything else: try again on the next call
    }
    if (!AdmitPeer(conn, "a window endpoint")) {
      ::close(conn);  // a stranger's message is never dispatched
      continue;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = conn;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, conn, &ev) != 0) {
      ::close(conn);  // its sender sees no answer
      continue;
    }
    queued.push_back(conn);
  }
}

void WindowEndpoint::Impl::Forget(size_t index) {
  int fd = queued[index];
  queued.erase(queued.begin() + static_cast<std::ptrdiff_t>(index));
  ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
}

std::unique_ptr<WindowEndpoint> WindowEndpoint::Create(const std::string& class_name,
                                                       const std::string& title,
                                                       Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->class_name = class_name.substr(0, detail::kMaxWindowClass);
  impl->title = title.substr(0, detail::kMaxWindowTitle);
  impl->handler = std::make_shared<const Handler>(std::move(handler));
  impl->owner_pid = ::getpid();
  impl->owner_thread = std::this_thread::get_id();
  impl->handle = detail::AllocateWindowHandle();
  if (impl->handle == kNoWindow) return nullptr;

  auto fail = [&impl] {
    CloseFd(impl->listener);
    CloseFd(impl->epoll);
    CloseFd(impl->wake_read);
    CloseFd(impl->wake_write);
    return nullptr;
  };
  impl->listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->listener < 0) return fail();
  const detail::SocketPlace& place =
      impl->place.emplace(WindowPlace(impl->handle, detail::SocketPlace::Use::kPublish));
  // Handles are never given twice, so a socket under this one's name is nobody's.
  if (!place.valid() || ::bind(impl->listener, place.address(), place.length()) != 0) {
    return fail();
  }
  place.AdmitMachine();
  if (::listen(impl->listener, SOMAXCONN) != 0) {
    place.Remove();
    return fail();
  }
  impl->epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (impl->epoll < 0) return fail();
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = impl->listener;
  if (::epoll_ctl(impl->epoll, EPOLL_CTL_ADD, impl->listener, &ev) != 0) return fail();
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail();
  impl->wake_read = wake[0];
  impl->wake_write = wake[1];

  detail::WindowEntry entry;
  entry.info.handle = impl->handle;
  entry.info.class_name = impl->class_name;
  entry.info.title = impl->title;
  entry.info.pid = impl->owner_pid;
  entry.start_ticks = detail::ProcessStartTicks(impl->owner_pid);
  entry.key = detail::WindowKey(impl->handle);
  if (entry.start_ticks == 0 || !detail::WriteWindowEntry(entry)) {
    place.Remove();
    return fail();
  }
  {
    std::lock_guard<std::mutex> lock(g_local_mu);
    LocalWindows()[impl->handle] = LocalWindow{impl->owner_thread, impl->handler};
  }
  return std::unique_ptr<WindowEndpoint>(new WindowEndpoint(std::move(impl)));
}

WindowEndpoint::WindowEndpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WindowEndpoint::~WindowEndpoint() {
  Destroy();
  CloseFd(impl_->epoll);
  CloseFd(impl_->wake_read);
  CloseFd(impl_->wake_write);
}

WindowHandle WindowEndpoint::handle() const { return impl_->handle; }
const std::string& WindowEndpoint::class_name() const { return impl_->class_name; }
const std::string& WindowEndpoint::title() const { return impl_->title; }
int WindowEndpoint::fd() const { return impl_->epoll; }
bool WindowEndpoint::destroyed() const { return impl_->destroyed; }

void WindowEndpoint::Destroy() {
  Impl& w = *impl_;
  if (w.destroyed) return;
  w.destroyed = true;
  // A child made with fork shares the socket but not the window: only the process
  // that created it takes it off the listing.
  if (::getpid() == w.owner_pid) {
    detail::RemoveWindowEntry(w.handle);
    w.place->Remove();
    std::lock_guard<std::mutex> lock(g_local_mu);
    LocalWindows().erase(w.handle);
  }
  ::epoll_ctl(w.epoll, EPOLL_CTL_DEL, w.listener, nullptr);
  CloseFd(w.listener);
  w.listener = -1;
  while (!w.queued.empty()) {
    int fd = w.queued.front();
    w.Forget(0);
    ::close(fd);
  }
}

bool WindowEndpoint::DispatchOne() {
  Impl& w = *impl_;
  if (w.destroyed) return false;
  w.AcceptPending();
  for (size_t i = 0; i < w.queued.size();) {
    const int fd = w.queued[i];
    uint8_t req[wire::kRequestSize + 1];
    // MSG_TRUNC: the message's whole length, so that an oversized one is refused.
    ssize_t n = ::recv(fd, req, sizeof req, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ++i;  // connected, message not there yet: serve the next sender meanwhile
      continue;
    }
    w.Forget(i);
    const bool valid = n == static_cast<ssize_t>(wire::kRequestSize) &&
                       LoadU32(req + wire::kMagicAt) == wire::kMagic &&
                       (LoadU32(req + wire::kKindAt) == wire::kPosted ||
                        LoadU32(req + wire::kKindAt) == wire::kSent);
    if (!valid) {
      ::close(fd);  // a sender that closed without a message, or not one of ours
      continue;
    }
    WindowMessage m;
    m.message = LoadU32(req + wire::kMessageAt);
    m.wparam = LoadU64(req + wire::kWparamAt);
    m.lparam = static_cast<int64_t>(LoadU64(req + wire::kLparamAt));
    Dispatch d;
    if (LoadU32(req + wire::kKindAt) == wire::kPosted) {
      ::close(fd);
      d.answered = true;
    } else {
      d.fd = fd;
    }
    struct CloseAfter {
      int fd;
      ~CloseAfter() { CloseFd(fd); }
    } close_after{d.fd};
    // The handler may destroy the window: nothing of it is touched afterwards.
    std::shared_ptr<const Handler> handler = w.handler;
    RunHandler(*handler, m, d);
    return true;
  }
  return false;
}

WaitResult WindowEndpoint::Wait(long timeout_ms) {
  Impl& w = *impl_;
  const detail::Deadline deadline(timeout_ms);
  for (;;) {
    if (w.destroyed) return WaitResult::kFailed;
    pollfd fds[2] = {{w.epoll, POLLIN, 0}, {w.wake_read, POLLIN, 0}};
    int rc = ::poll(fds, 2, deadline.NextPollMs());
    if (rc < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kFailed;
    }
    if ((fds[1].revents & POLLIN) != 0) return WaitResult::kInterrupted;
    if ((fds[0].revents & POLLIN) != 0) return WaitResult::kSignaled;
    if (deadline.Expired()) return WaitResult::kTimedOut;
  }
}

void WindowEndpoint::Interrupt() {
  // Left unread on purpose: every later Wait sees it too.
  const char byte = 1;
  ssize_t ignored = ::write(impl_->wake_write, &byte, 1);
  (void)ignored;
}

// ---------------------------------------------------------------- senders

int PostMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (window == kNoWindow) return kWindowNotFound;
  int status = kWindowOk;
  int fd = Deliver(window, wire::kPosted, WindowMessage{message, wparam, lparam}, &status);
  // Closing at once is safe: the message waits in the window's socket.
  CloseFd(fd);
  return status;
}

namespace {

// How often a wait that a stop ends looks whether one was asked for.
constexpr long kStopLookMs = 100;

// The answer's wait of SendMessage: the whole time-out at once, or, when a stop ends it,
// in slices between which it looks for one.
long ReceiveAnswer(PipeConnection& conn, uint8_t* answer, size_t size, long timeout_ms, bool until_stop,
                   WaitResult* waited) {
  if (!until_stop) return conn.Receive(answer, size, timeout_ms, waited);
  const detail::Deadline deadline(timeout_ms);
  for (;;) {
    if (StopRequested()) {
      *waited = WaitResult::kTimedOut;
      return -1;
    }
    long slice = kStopLookMs;
    if (const auto left = deadline.Left()) slice = std::min<long>(slice, static_cast<long>(left->count()));
    const long n = conn.Receive(answer, size, slice, waited);
    if (n >= 0 || *waited != WaitResult::kTimedOut || deadline.Expired()) return n;
  }
}

int SendAndWait(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam, long timeout_ms,
                bool until_stop, int64_t* result) {
  if (result != nullptr) *result = 0;
  if (window == kNoWindow) return kWindowNotFound;
  const WindowMessage m{message, wparam, lparam};

  std::shared_ptr<const WindowEndpoint::Handler> own_handler;
  {
    std::lock_guard<std::mutex> lock(g_local_mu);
    auto it = LocalWindows().find(window);
    if (it != LocalWindows().end() && it->second.owner_thread == std::this_thread::get_id()) {
      own_handler = it->second.handler;
    }
  }
  if (own_handler) {
    // The thread that would serve the message is this one: call the procedure.
    int64_t answer = 0;
    Dispatch d;
    d.direct_result = &answer;
    RunHandler(*own_handler, m, d);
    if (result != nullptr) *result = answer;
    return kWindowOk;
  }

  int status = kWindowOk;
  int fd = Deliver(window, wire::kSent, m, &status);
  if (fd < 0) return status;
  PipeConnection conn(fd);
  uint8_t answer[wire::kAnswerSize + 1];
  WaitResult waited = WaitResult::kFailed;
  long n = ReceiveAnswer(conn, answer, sizeof answer, timeout_ms, until_stop, &waited);
  if (n < 0) return waited == WaitResult::kTimedOut ? kWindowTimedOut : kWindowNoAnswer;
  if (n != static_cast<long>(wire::kAnswerSize) ||
      LoadU32(answer + wire::kMagicAt) != wire::kMagic ||
      LoadU32(answer + wire::kKindAt) != wire::kAnswer) {
    return kWindowNoAnswer;  // closed without an answer (0), or not an answer
  }
  if (result != nullptr) *result = static_cast<int64_t>(LoadU64(answer + wire::kResultAt));
  return kWindowOk;
}

}  // namespace

int SendMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                long timeout_ms, int64_t* result) {
  return SendAndWait(window, message, wparam, lparam, timeout_ms, false, result);
}

int SendMessageUntilStop(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                         long timeout_ms, int64_t* result) {
  return SendAndWait(window, message, wparam, lparam, timeout_ms, true, result);
}

bool ReplyMessage(int64_t result) {
  if (g_current == nullptr) return false;
  return Answer(*g_current, result);
}

// ---------------------------------------------------------------- listing

std::vector<WindowInfo> ListWindows() {
  std::vector<WindowInfo> windows;
  for (auto& entry : detail::ReadWindowEntries()) windows.push_back(std::move(entry.info));
  return windows;
}

WindowHandle FindWindow(const std::optional<std::string>& class_name,
                        const std::optional<std::string>& title) {
  WindowHandle found = kNoWindow;
  for (const auto& entry : detail::ReadWindowEntries()) {
    if (class_name && !detail::SameName(entry.info.class_name, *class_name)) continue;
    if (title && !detail::SameName(entry.info.title, *title)) continue;
    found = entry.info.handle;  // entries come oldest first: the last match is the newest
  }
  return found;
}

bool IsWindow(WindowHandle window) { return detail::ReadWindowEntry(window).has_value(); }

std::optional<WindowInfo> GetWindowInfo(WindowHandle window) {
  auto entry = detail::ReadWindowEntry(window);
  if (!entry) return std::nullopt;
  return entry->info;
}

}  // namespace vmr::platform
