/*
 * A test SMTP server on a loopback port that answers each line through a function. The constructor
 * opens the listener and an eventfd, then starts a thread running Serve, which takes one
 * connection at a time and passes it to Handle. Handle sends the greeting, cuts incoming bytes
 * into CR LF lines, records each one under mutex_ and sends the responder's answer; between DATA
 * accepted with 354 and a lone "." it records lines with "D:" and answers nothing. The destructor
 * makes the eventfd readable, which ends any poll in Serve or Handle so the thread returns before
 * the descriptors close.
 */
#include "scripted_smtp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vmr::notify {
namespace {

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back; any failure
// closes the socket and returns -1.
int LoopbackListener(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 8) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// send may write only part, hence the loop; MSG_NOSIGNAL turns a closed peer into an error instead
// of SIGPIPE, and any error ends the send silently.
void SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// Takes a port the kernel just handed out and closes its listener, so nothing listens there at
// that moment; 0 when no listener could be made.
uint16_t ClosedLoopbackPort() {
  uint16_t port = 0;
  int fd = LoopbackListener(&port);
  if (fd >= 0) ::close(fd);
  return port;
}

ScriptedSmtpPeer::Responder ScriptedSmtpPeer::Standard(std::map<std::string, std::string> overrides) {
  std::map<std::string, std::string> replies = {
      {"HELO", "250 peer\r\n"}, {"MAIL", "250 OK\r\n"}, {"RCPT", "250 OK\r\n"},
      {"DATA", "354 go ahead\r\n"}, {kEndOfData, "250 queued\r\n"}, {"QUIT", "221 bye\r\n"}};
  for (auto& [word, reply] : overrides) replies[word] = reply;
  return [replies](const std::string& line) -> std::string {
    // The command word is the text before the first blank or colon, so "MAIL FROM:<a>" gives
    // "MAIL"; kEndOfData is matched whole, and an unknown word gets 500.
    std::string word = line == kEndOfData ? line : line.substr(0, line.find_first_of(" :"));
    auto it = replies.find(word);
    return it != replies.end() ? it->second : "500 unknown\r\n";
  };
}

ScriptedSmtpPeer::ScriptedSmtpPeer(std::string greeting, Responder responder)
    : greeting_(std::move(greeting)), responder_(std::move(responder)) {
  listener_ = LoopbackListener(&port_);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The thread starts last, so Serve sees listener_ and stop_fd_ already set.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedSmtpPeer::~ScriptedSmtpPeer() {
  uint64_t one = 1;
  // Nothing reads the eventfd, so it stays readable and every later poll returns at once; join
  // comes before close so the thread never polls a closed descriptor.
  [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(listener_);
  ::close(stop_fd_);
}

std::vector<std::string> ScriptedSmtpPeer::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

int ScriptedSmtpPeer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void ScriptedSmtpPeer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    // An interrupted poll leaves revents at zero, so the loop simply polls again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // Stop is checked before accept, so destruction wins over a waiting client.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    // Connections are served one after another; a second client waits in the backlog of 8 until
    // the first closes.
    Handle(fd);
    ::close(fd);
  }
}

void ScriptedSmtpPeer::Handle(int fd) {
  if (!greeting_.empty()) SendAll(fd, greeting_);
  std::string buffer;
  bool in_data = false;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    // 0 from recv means the client closed.
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t lf;
    // Only CR LF ends a line; a partial line stays in `buffer` for the next recv.
    while ((lf = buffer.find("\r\n")) != std::string::npos) {
      std::string line = buffer.substr(0, lf);
      buffer.erase(0, lf + 2);
      std::string reply;
      if (in_data) {
        // Message lines are recorded exactly as received, with the doubled full stops still in
        // place, and get no answer; only a lone "." ends the message and asks the responder about
        // kEndOfData.
        if (line != ".") {
          std::lock_guard lock(mutex_);
          lines_.push_back("D:" + line);
          continue;
        }
        in_data = false;
        reply = responder_(kEndOfData);
      } else {
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }
        reply = responder_(line);
        // Only a 354 answer to exactly "DATA" switches to message mode; after any other answer the
        // next lines are still commands.
        if (line == "DATA" && reply.rfind("354", 0) == 0) in_data = true;
      }
      // kClose ends the connection, which Serve then closes. kNoReply is empty, so SendAll sends
      // nothing and the peer keeps listening.
      if (reply == kClose) return;
      SendAll(fd, reply);
    }
  }
}

}  // namespace vmr::notify
