#include "rpc/wire/rpc_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "rpc/wire/call_cancel.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc {
namespace {

void SetTimeout(CLIENT* client, std::chrono::seconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count());
  clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv));
}

// The sockets of the clients below are made here, not by the runtime: the runtime
// binds each socket it makes to a reserved port when the program runs as root,
// scanning the reserved range for a free one every time, and the per-event clients
// of the event sender would soon fill that range with connections in TIME_WAIT.

// What the portmapper at an address said about a program: its TCP port, 0 when it
// is not registered; `call` is not RPC_SUCCESS when the portmapper did not answer.
struct PortAnswer {
  uint16_t port = 0;
  clnt_stat call = RPC_SUCCESS;
};

// Asks the portmapper at `address` (port 111) within `timeout`; a caller that may be
// cancelled asks in short slices, so that a cancel is seen between two of them.
PortAnswer PortmapperPort(sockaddr_in address, uint32_t program, uint32_t version,
                          std::chrono::seconds timeout, CallCancel* cancel) {
  address.sin_port = htons(PMAPPORT);
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return {0, RPC_SYSTEMERROR};
  // The runtime's own port lookup waits 5 s between tries and 60 s in all; a
  // client that must be ready sooner asks for no longer than its time-out.
  const time_t total_s = std::max<time_t>(1, std::min<time_t>(60, timeout.count()));
  constexpr suseconds_t kSliceUs = 200000;
  const timeval retry = cancel ? timeval{0, kSliceUs} : timeval{std::min<time_t>(5, total_s), 0};
  CLIENT* client = clntudp_bufcreate(&address, PMAPPROG, PMAPVERS, retry, &sock,
                                     RPCSMALLMSGSIZE, RPCSMALLMSGSIZE);
  if (!client) {
    ::close(sock);
    return {0, RPC_SYSTEMERROR};
  }
  clnt_control(client, CLSET_FD_CLOSE, nullptr);
  pmap parameters{program, version, IPPROTO_TCP, 0};
  PortAnswer answer;
  {
    WatchedSocket watched(cancel, sock);
    platform::Clock& clock = platform::CurrentClock();
    const auto deadline = clock.Now() + std::chrono::seconds(total_s);
    answer.call = RPC_TIMEDOUT;
    while (watched.ok() && !(cancel && cancel->cancelled())) {
      u_short port = 0;
      const timeval total = cancel ? retry : timeval{total_s, 0};
      answer.call = clnt_call(client, PMAPPROC_GETPORT, AsXdrProc(xdr_pmap),
                              reinterpret_cast<char*>(&parameters), AsXdrProc(xdr_u_short),
                              reinterpret_cast<char*>(&port), total);
      if (answer.call == RPC_SUCCESS) answer.port = port;
      if (!cancel || answer.call != RPC_TIMEDOUT || clock.Now() >= deadline) break;
    }
    if (cancel && cancel->cancelled()) answer.call = RPC_INTR;
  }
  clnt_destroy(client);
  return answer;
}

// Connects `sock` within `timeout` (a host that does not answer would otherwise
// hold the caller for the kernel's minutes of retries); false with errno set.
bool ConnectWithin(int sock, const sockaddr_in& target, std::chrono::seconds timeout,
                   CallCancel* cancel) {
  WatchedSocket watched(cancel, sock);
  if (!watched.ok()) {
    errno = EINTR;
    return false;
  }
  const int flags = ::fcntl(sock, F_GETFL);
  if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  bool connected = ::connect(sock, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  if (!connected && errno == EINPROGRESS) {
    platform::Clock& clock = platform::CurrentClock();
    const auto deadline = clock.Now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<platform::Clock::Duration>(deadline - clock.Now());
      if (left.count() <= 0) {
        errno = ETIMEDOUT;
        break;
      }
      if (cancel && cancel->cancelled()) {
        errno = EINTR;
        break;
      }
      // In slices when it may be cancelled (the shut-down socket wakes the poll too).
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(clock.RealWait(left));
      if (cancel) wait = std::min(wait, std::chrono::milliseconds(100));
      pollfd p{sock, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) {
        int failure = 0;
        socklen_t len = sizeof failure;
        if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &failure, &len) != 0) break;
        errno = failure;
        connected = failure == 0;
        break;
      }
    }
  }
  const int saved = errno;
  ::fcntl(sock, F_SETFL, flags);
  errno = saved;
  return connected;
}

// `label` begins the error texts, as the runtime's creation error texts begin with
// what was being made.
CLIENT* ClientTo(const sockaddr_in& address, uint32_t program, uint32_t version,
                 std::chrono::seconds timeout, const std::string& label, std::string* error,
                 CallCancel* cancel) {
  platform::Clock& clock = platform::CurrentClock();
  const auto deadline = clock.Now() + timeout;
  sockaddr_in target = address;
  if (target.sin_port == 0) {
    const PortAnswer answer = PortmapperPort(target, program, version, timeout, cancel);
    if (answer.call != RPC_SUCCESS) {
      if (error) *error = label + ": RPC: Port mapper failure - " + clnt_sperrno(answer.call);
      return nullptr;
    }
    if (answer.port == 0) {
      if (error) *error = label + ": RPC: Program not registered";
      return nullptr;
    }
    target.sin_port = htons(answer.port);
  }
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - clock.Now());
  if (sock < 0 || !ConnectWithin(sock, target, std::max(left, std::chrono::seconds(1)), cancel)) {
    if (error) *error = label + ": " + std::strerror(errno);
    if (sock >= 0) ::close(sock);
    return nullptr;
  }
  CLIENT* client = clnttcp_create(&target, program, version, &sock, 0, 0);
  if (!client) {
    if (error) *error = clnt_spcreateerror(label.c_str());
    ::close(sock);
    return nullptr;
  }
  clnt_control(client, CLSET_FD_CLOSE, nullptr);
  SetTimeout(client, timeout);
  return client;
}

}  // namespace

bool IsClassAbcAddress(const std::string& host) {
  int parts = 0;
  size_t i = 0;
  unsigned first = 0;
  while (parts < 4) {
    size_t start = i;
    unsigned value = 0;
    while (i < host.size() && host[i] >= '0' && host[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(host[i] - '0');
      ++i;
    }
    if (i == start || value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    if (parts < 4) {
      if (i >= host.size() || host[i] != '.') return false;
      ++i;
    }
  }
  return i == host.size() && first < 224;
}

CLIENT* OpenRpcClient(const std::string& host, uint32_t program, uint32_t version,
                      std::chrono::seconds timeout, std::string* error, CallCancel* cancel) {
  if (host.empty()) {
    if (error) *error = "no host";
    return nullptr;
  }
  if (IsClassAbcAddress(host)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return nullptr;
    return ClientTo(address, program, version, timeout, "clnttcp_create", error, cancel);
  }
  // A host name is resolved here and called at its addresses in turn, as the runtime's
  // clnt_create would over "tcp" (IPv4), but without it: each clnt_create leaves a
  // block or two of the runtime's own behind (its address cache, the portmapper's
  // answer), and a relay or an event sender that opens a client per request or per
  // event would grow without end.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    if (error) *error = host + ": RPC: Unknown host";
    return nullptr;
  }
  std::vector<sockaddr_in> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address{};
    std::memcpy(&address, a->ai_addr, sizeof address);
    address.sin_port = 0;
    const bool seen = std::any_of(addresses.begin(), addresses.end(), [&](const sockaddr_in& b) {
      return b.sin_addr.s_addr == address.sin_addr.s_addr;
    });
    if (!seen) addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  if (addresses.empty() && error) *error = host + ": RPC: Unknown host";
  for (const sockaddr_in& address : addresses) {
    if (CLIENT* client = ClientTo(address, program, version, timeout, host, error, cancel)) return client;
    if (cancel && cancel->cancelled()) break;
  }
  return nullptr;
}

CLIENT* OpenLoopbackClient(uint16_t port, uint32_t program, uint32_t version,
                           std::chrono::seconds timeout) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ClientTo(address, program, version, timeout, "clnttcp_create", nullptr, nullptr);
}

}  // namespace vmr::rpc
