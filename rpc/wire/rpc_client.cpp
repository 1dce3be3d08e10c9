#include "rpc/wire/rpc_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/pmap_prot.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// The TCP port of `program` from the portmapper at `address` (port 111); 0 when it
// is not registered or the portmapper does not answer.
uint16_t PortmapperPort(sockaddr_in address, uint32_t program, uint32_t version) {
  address.sin_port = htons(PMAPPORT);
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return 0;
  // The same waits as the runtime's own port lookup: 5 s between tries, 60 s in all.
  timeval retry{5, 0};
  CLIENT* client = clntudp_bufcreate(&address, PMAPPROG, PMAPVERS, retry, &sock,
                                     RPCSMALLMSGSIZE, RPCSMALLMSGSIZE);
  if (!client) {
    ::close(sock);
    return 0;
  }
  clnt_control(client, CLSET_FD_CLOSE, nullptr);
  pmap parameters{program, version, IPPROTO_TCP, 0};
  u_short port = 0;
  timeval total{60, 0};
  if (clnt_call(client, PMAPPROC_GETPORT, AsXdrProc(xdr_pmap), reinterpret_cast<char*>(&parameters),
                AsXdrProc(xdr_u_short), reinterpret_cast<char*>(&port), total) != RPC_SUCCESS) {
    port = 0;
  }
  clnt_destroy(client);
  return port;
}

CLIENT* ClientTo(sockaddr_in* address, uint32_t program, uint32_t version,
                 std::chrono::seconds timeout, std::string* error) {
  sockaddr_in target = *address;
  if (target.sin_port == 0) {
    target.sin_port = htons(PortmapperPort(target, program, version));
    if (target.sin_port == 0) {
      if (error) *error = "clnttcp_create: RPC: Program not registered";
      return nullptr;
    }
  }
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    if (error) *error = std::string("clnttcp_create: ") + std::strerror(errno);
    if (sock >= 0) ::close(sock);
    return nullptr;
  }
  CLIENT* client = clnttcp_create(&target, program, version, &sock, 0, 0);
  if (!client) {
    if (error) *error = clnt_spcreateerror("clnttcp_create");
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
                      std::chrono::seconds timeout, std::string* error) {
  if (host.empty()) {
    if (error) *error = "no host";
    return nullptr;
  }
  if (IsClassAbcAddress(host)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return nullptr;
    return ClientTo(&address, program, version, timeout, error);
  }
  CLIENT* client = clnt_create(host.c_str(), program, version, "tcp");
  if (!client) {
    if (error) *error = clnt_spcreateerror(host.c_str());
    return nullptr;
  }
  SetTimeout(client, timeout);
  return client;
}

CLIENT* OpenLoopbackClient(uint16_t port, uint32_t program, uint32_t version,
                           std::chrono::seconds timeout) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ClientTo(&address, program, version, timeout, nullptr);
}

}  // namespace vmr::rpc
