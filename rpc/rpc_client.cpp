/*
 * Opens ONC RPC clients over TCP. A host written as a dotted class A, B or C address is parsed and
 * handed to clnttcp_create with port 0, so the RPC library looks the program up on that host. Any
 * other host name goes through clnt_create. Each client gets the given call time-out through
 * clnt_control.
 */
#include "rpc/rpc_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace vmr::rpc {
namespace {

void SetTimeout(CLIENT* client, std::chrono::seconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count());
  clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv));
}

CLIENT* ClientTo(sockaddr_in* address, uint32_t program, uint32_t version,
                 std::chrono::seconds timeout, std::string* error) {
  int sock = RPC_ANYSOCK;
  CLIENT* client = clnttcp_create(address, program, version, &sock, 0, 0);
  if (!client) {
    if (error) *error = clnt_spcreateerror("clnttcp_create");
    return nullptr;
  }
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

// The port is given by the caller, so no portmapper lookup is made, and a failure here leaves no
// error text.
CLIENT* OpenLoopbackClient(uint16_t port, uint32_t program, uint32_t version,
                           std::chrono::seconds timeout) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ClientTo(&address, program, version, timeout, nullptr);
}

}  // namespace vmr::rpc
