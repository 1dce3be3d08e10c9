// One TCP connection to an SMTP server, used by a single sending thread. Every
// blocking step (connect, read, write) also watches a cancel descriptor: once it is
// readable, the step ends at once with kCancelled. There is no time-out here; the
// caller of the mail sender bounds the whole session and cancels it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vmr::notify {

class SmtpConnection {
 public:
  enum class Io { kOk, kCancelled, kFailed, kTooLong };

  // cancel_fd stays owned by the caller and must outlive the connection.
  explicit SmtpConnection(int cancel_fd);
  ~SmtpConnection();
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  // Resolves the server and connects to the first of its addresses that answers.
  // 0, kCourierNoSocket, kCourierConnectFailed or kCourierCancelled.
  uint32_t Connect(const std::string& server, uint16_t port);

  Io Write(std::string_view data);

  // One line without its line end (CR LF or LF). kTooLong when more than max_length
  // characters arrive without a line end; kFailed on a closed or broken connection.
  Io ReadLine(size_t max_length, std::string* line);

 private:
  // Waits until the socket is ready for `events` or the cancel descriptor fires.
  Io WaitFor(short events);

  int cancel_fd_;
  int fd_ = -1;
  std::string buffer_;  // bytes received and not yet returned as lines
};

}  // namespace vmr::notify
