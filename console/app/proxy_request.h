// Reading the launcher's request to add a server (the proxy block laid out in
// tools/proxy_block.h).
//
// What a caller may rely on: each name field is read within its own 64 bytes; a
// field not terminated within them makes the request void, and so does an empty
// name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vmr::console {

struct ProxyAddRequest {
  std::string name;       // the server to add
  std::string transport;  // "TCP" or "IPX"
  bool clear_flag = false;  // the launcher asked for the proxy flag 0
};

std::optional<ProxyAddRequest> ParseProxyBlock(const uint8_t* block, size_t size);

}  // namespace vmr::console
