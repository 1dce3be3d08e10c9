#include "console/core/sessions/server_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::console {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

timeval Left(Deadline deadline) {
  const auto left = std::max<std::chrono::microseconds>(
      std::chrono::microseconds(1000), std::chrono::duration_cast<std::chrono::microseconds>(
                                           deadline - std::chrono::steady_clock::now()));
  return timeval{static_cast<time_t>(left.count() / 1000000),
                 static_cast<suseconds_t>(left.count() % 1000000)};
}

enum class Connected { kYes, kRefused, kSilent };

// Connects `fd` (non-blocking) to `address`, waiting until `deadline`.
Connected ConnectBy(int fd, const sockaddr* address, socklen_t length, Deadline deadline) {
  if (::connect(fd, address, length) == 0) return Connected::kYes;
  if (errno == ECONNREFUSED) return Connected::kRefused;
  if (errno != EINPROGRESS) return Connected::kSilent;
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Connected::kSilent;
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Connected::kSilent;
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    if (error == 0) return Connected::kYes;
    return error == ECONNREFUSED ? Connected::kRefused : Connected::kSilent;
  }
}

// The TCP port of the command server that the portmapper at `host` gives: 0 when it
// is not registered, -1 when the portmapper did not answer in time.
int CommandServerPort(sockaddr_in host, Deadline deadline) {
  host.sin_port = htons(PMAPPORT);
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  const timeval wait = Left(deadline);
  CLIENT* client = clntudp_bufcreate(&host, PMAPPROG, PMAPVERS, wait, &sock, RPCSMALLMSGSIZE,
                                     RPCSMALLMSGSIZE);
  if (!client) {
    ::close(sock);
    return -1;
  }
  clnt_control(client, CLSET_FD_CLOSE, nullptr);
  pmap parameters{rpc::kTconfProgram, rpc::kTconfVersion, IPPROTO_TCP, 0};
  u_short port = 0;
  const clnt_stat status =
      clnt_call(client, PMAPPROC_GETPORT, rpc::AsXdrProc(xdr_pmap),
                reinterpret_cast<char*>(&parameters), rpc::AsXdrProc(xdr_u_short),
                reinterpret_cast<char*>(&port), wait);
  clnt_destroy(client);
  return status == RPC_SUCCESS ? port : -1;
}

// Whether the command server at `host` answers a null call before `deadline`. One
// that is not registered, or refuses the connection, counts as answering: a check
// finds that out at once, without waiting on it.
bool CommandServerAnswers(const sockaddr_in& host, Deadline deadline) {
  const int port = CommandServerPort(host, deadline);
  if (port < 0) return false;
  if (port == 0) return true;
  sockaddr_in target = host;
  target.sin_port = htons(static_cast<uint16_t>(port));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const Connected connected =
      ConnectBy(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target, deadline);
  if (connected != Connected::kYes) {
    ::close(fd);
    return connected == Connected::kRefused;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  CLIENT* client = clnttcp_create(&target, rpc::kTconfProgram, rpc::kTconfVersion, &fd, 0, 0);
  if (!client) {
    ::close(fd);
    return false;
  }
  clnt_control(client, CLSET_FD_CLOSE, nullptr);
  const clnt_stat status = clnt_call(client, NULLPROC, rpc::AsXdrProc(xdr_void), nullptr,
                                     rpc::AsXdrProc(xdr_void), nullptr, Left(deadline));
  clnt_destroy(client);
  // Any reply, or a connection it drops, is an answer: only one that keeps silent is
  // waited on.
  return status != RPC_TIMEDOUT;
}

// Connects without blocking and waits until `deadline`: true when the host took or
// refused the connection (and, when it took it, its command server answers).
bool Answers(const sockaddr_in& host, Deadline deadline) {
  sockaddr_in portmapper = host;
  portmapper.sin_port = htons(PMAPPORT);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const Connected connected =
      ConnectBy(fd, reinterpret_cast<const sockaddr*>(&portmapper), sizeof portmapper, deadline);
  ::close(fd);
  if (connected == Connected::kRefused) return true;
  return connected == Connected::kYes && CommandServerAnswers(host, deadline);
}

// The IPv4 addresses of `name` (the relays reach servers over IPv4); empty when it
// has none.
std::vector<sockaddr_in> Resolve(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<sockaddr_in> addresses;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address{};
    std::memcpy(&address, a->ai_addr, sizeof address);
    address.sin_port = 0;
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return addresses;
}

// A name's addresses are looked up off the caller's thread (a slow resolver would
// hold the window for its whole time-out) and kept for a while; a look that finds no
// answer yet waits for it only until its deadline, and the next look uses it.
class AddressBook {
 public:
  std::optional<std::vector<sockaddr_in>> Within(const std::string& name, Deadline deadline) {
    sockaddr_in numeric{};
    numeric.sin_family = AF_INET;
    if (::inet_pton(AF_INET, name.c_str(), &numeric.sin_addr) == 1) {
      return std::vector<sockaddr_in>{numeric};
    }
    std::shared_future<std::vector<sockaddr_in>> answer;
    {
      std::lock_guard<std::mutex> lock(mu_);
      const auto now = std::chrono::steady_clock::now();
      auto it = entries_.find(name);
      if (it == entries_.end() || Stale(it->second, now)) {
        std::promise<std::vector<sockaddr_in>> promise;
        Entry entry{promise.get_future().share(), now};
        try {
          // Detached: it touches nothing but its promise, so it may outlive the look.
          std::thread([name, p = std::move(promise)]() mutable { p.set_value(Resolve(name)); })
              .detach();
        } catch (const std::system_error&) {
          return std::nullopt;  // no thread to spare: looked up at the next look
        }
        it = entries_.insert_or_assign(name, std::move(entry)).first;
      }
      answer = it->second.answer;
    }
    if (answer.wait_until(deadline) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

 private:
  struct Entry {
    std::shared_future<std::vector<sockaddr_in>> answer;
    std::chrono::steady_clock::time_point asked;
  };
  // A found name is looked up again after a minute, a name not found after a few
  // seconds; one still being looked up is waited for.
  static bool Stale(const Entry& e, std::chrono::steady_clock::time_point now) {
    if (e.answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    const auto keep = e.answer.get().empty() ? std::chrono::seconds(5) : std::chrono::seconds(60);
    return now - e.asked >= keep;
  }

  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

AddressBook& Addresses() {
  static auto* book = new AddressBook;  // never destroyed: lookups may outlive exit
  return *book;
}

}  // namespace

bool ServerHostAnswers(const std::string& name, std::chrono::milliseconds bound) {
  if (name.empty()) return false;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const auto addresses = Addresses().Within(name, deadline);
  if (!addresses) return false;
  for (const sockaddr_in& address : *addresses) {
    if (Answers(address, deadline)) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  return false;
}

}  // namespace vmr::console
