// Helpers for tests that talk to an RPC server on the wire: calls whose arguments
// are raw XDR words (to send what no well-behaved client would), and raw sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc::test {

struct RawWords {
  std::vector<uint32_t> words;
};

inline bool_t xdr_RawWords(XDR* xdrs, RawWords* raw) {
  for (uint32_t& w : raw->words) {
    if (!xdr_u_int(xdrs, &w)) return FALSE;
  }
  return TRUE;
}

// Calls `proc` with the words as its arguments; the first result word (the status
// of every procedure but 0) goes to *status. Without `status` no result is read.
inline clnt_stat RawCall(CLIENT* client, uint32_t proc, RawWords args, uint32_t* status) {
  timeval timeout{25, 0};
  uint32_t result = 0;
  clnt_stat stat = clnt_call(client, proc, AsXdrProc(xdr_RawWords), reinterpret_cast<char*>(&args),
                             status ? AsXdrProc(xdr_u_int) : AsXdrProc(xdr_void),
                             status ? reinterpret_cast<char*>(&result) : nullptr, timeout);
  if (status) *status = result;
  return stat;
}

// Appends a text as XDR variable-length data (length, bytes padded to 4).
inline void AppendOpaque(std::vector<uint32_t>* words, const std::string& bytes) {
  words->push_back(static_cast<uint32_t>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t w = 0;
    for (size_t j = 0; j < 4; ++j) {
      w <<= 8;
      if (i + j < bytes.size()) w |= static_cast<uint8_t>(bytes[i + j]);
    }
    words->push_back(w);
  }
}

// A connected TCP socket to this machine's `port`, or -1.
inline int ConnectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vmr::rpc::test
