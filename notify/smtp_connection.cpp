/*
 * Opens a non-blocking TCP connection to an SMTP server and reads lines from and writes data to
 * it. Every wait goes through WaitFor, which polls the socket together with the cancel descriptor,
 * so cancellation ends connect, send and receive alike. Connect sets fd_, which Write and ReadLine
 * require. ReadLine keeps received bytes beyond the returned line in buffer_ for the next call.
 */
#include "notify/smtp_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "notify/courier.h"

namespace vmr::notify {

SmtpConnection::SmtpConnection(int cancel_fd) : cancel_fd_(cancel_fd) {}

SmtpConnection::~SmtpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// Waits without a time-out and retries after EINTR. The cancel descriptor is checked first, so it
// wins when both are ready. Error or hang-up events on the socket return kOk, and the following
// send or recv reports the failure.
SmtpConnection::Io SmtpConnection::WaitFor(short events) {
  for (;;) {
    pollfd fds[2] = {{fd_, events, 0}, {cancel_fd_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Io::kFailed;
    }
    if (fds[1].revents != 0) return Io::kCancelled;
    if (fds[0].revents != 0) return Io::kOk;
  }
}

uint32_t SmtpConnection::Connect(const std::string& server, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(server.c_str(), service.c_str(), &hints, &addresses) != 0 ||
      addresses == nullptr) {
    return kCourierConnectFailed;
  }
  uint32_t result = kCourierConnectFailed;
  bool any_socket = false;
  // Each address is tried in turn. fd_ is set before connect so that WaitFor polls this socket. A
  // cancel leaves the loop with fd_ still open, and the destructor closes it.
  for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    any_socket = true;
    fd_ = fd;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      result = kCourierOk;
      break;
    }
    // For a non-blocking connect, writability only ends the wait; SO_ERROR tells whether the
    // connection was made.
    if (errno == EINPROGRESS) {
      Io io = WaitFor(POLLOUT);
      if (io == Io::kCancelled) {
        result = kCourierCancelled;
        break;
      }
      int error = 0;
      socklen_t length = sizeof error;
      if (io == Io::kOk && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
          error == 0) {
        result = kCourierOk;
        break;
      }
    }
    ::close(fd);
    fd_ = -1;
  }
  ::freeaddrinfo(addresses);
  // kCourierNoSocket only when no address gave a socket; otherwise the last attempt's result
  // stands.
  if (!any_socket) return kCourierNoSocket;
  return result;
}

SmtpConnection::Io SmtpConnection::Write(std::string_view data) {
  if (fd_ < 0) return Io::kFailed;
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error rather than raise SIGPIPE.
    ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Io io = WaitFor(POLLOUT);
      if (io != Io::kOk) return io;
      continue;
    }
    return Io::kFailed;
  }
  return Io::kOk;
}

SmtpConnection::Io SmtpConnection::ReadLine(size_t max_length, std::string* line) {
  if (fd_ < 0) return Io::kFailed;
  for (;;) {
    size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      size_t end = lf;
      if (end > 0 && buffer_[end - 1] == '\r') --end;
      // The limit applies to the line without its end: with max_length 512, 512 characters before
      // CR LF pass and 513 fail.
      if (end > max_length) return Io::kTooLong;
      line->assign(buffer_, 0, end);
      buffer_.erase(0, lf + 1);
      return Io::kOk;
    }
    // The line end may still follow a CR; anything longer than that is too long.
    if (buffer_.size() > max_length + 1) return Io::kTooLong;
    Io io = WaitFor(POLLIN);
    if (io != Io::kOk) return io;
    char chunk[1024];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    // A recv of 0 means the server closed the connection and falls through to kFailed.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return Io::kFailed;  // closed by the server, or broken
  }
}

}  // namespace vmr::notify
