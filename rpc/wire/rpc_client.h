// Opening an RPC client to a console or a server by the host text its peer gave:
// a dotted IPv4 address of class A, B or C is called by address, anything else by
// host name over TCP (at each IPv4 address the name resolves to, in turn); the port
// comes from that host's portmapper. Opening and destroying clients leaves nothing
// behind, however often it is done. Calls time out
// after `timeout`, and a client by address is made within it too (the port lookup
// and the connection together, give or take a second). The caller owns the client and
// destroys it with clnt_destroy.
#pragma once

#include <rpc/rpc.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vmr::rpc {

class CallCancel;

inline constexpr std::chrono::seconds kCallTimeout{25};

// Exactly four decimal parts of 0 to 255 joined by three dots, nothing else, and a
// first part below 224.
bool IsClassAbcAddress(const std::string& host);

// nullptr when no client can be made (no host, unknown host, program not registered,
// host unreachable, or `cancel` cancelled: the port lookup and the connection end
// within moments of it); *error then holds the runtime's text.
CLIENT* OpenRpcClient(const std::string& host, uint32_t program, uint32_t version,
                      std::chrono::seconds timeout, std::string* error = nullptr,
                      CallCancel* cancel = nullptr);

// A client to a TCP port on this machine, without asking the portmapper; for tests
// and for servers that are not registered.
CLIENT* OpenLoopbackClient(uint16_t port, uint32_t program, uint32_t version,
                           std::chrono::seconds timeout);

}  // namespace vmr::rpc
