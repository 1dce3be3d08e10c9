#include "console/core/sessions/server_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace vmr::console {
namespace {

constexpr const char* kPortmapperPort = "111";

// Connects without blocking and waits until `deadline`: true when the host took or
// refused the connection.
bool Answers(const addrinfo& a, std::chrono::steady_clock::time_point deadline) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) return false;
  bool answered = false;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) {
    answered = true;
  } else if (errno == ECONNREFUSED) {
    answered = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        answered = error == 0 || error == ECONNREFUSED;
      }
      break;
    }
  }
  ::close(fd);
  return answered;
}

}  // namespace

bool ServerHostAnswers(const std::string& name, std::chrono::milliseconds bound) {
  if (name.empty()) return false;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the relays reach servers over IPv4
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), kPortmapperPort, &hints, &found) != 0 || !found) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (Answers(*a, deadline)) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  return false;
}

}  // namespace vmr::console
