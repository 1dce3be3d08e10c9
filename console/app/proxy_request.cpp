#include "console/app/proxy_request.h"

#include <cstring>

#include "tools/proxy_block.h"

namespace vmr::console {

namespace {
// The text of a 64-byte field; nullopt when it holds no NUL.
std::optional<std::string> Field(const uint8_t* at) {
  const void* end = std::memchr(at, 0, proxy::kFieldSize);
  if (!end) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(at),
                     static_cast<const uint8_t*>(end) - at);
}
}  // namespace

std::optional<ProxyAddRequest> ParseProxyBlock(const uint8_t* block, size_t size) {
  if (!block || size < proxy::kProxyBlockSize) return std::nullopt;
  const auto first = Field(block + proxy::kServerName);
  const auto second = Field(block + proxy::kFourthWord);
  ProxyAddRequest r;
  if (block[proxy::kTransport] == proxy::kTransportTcpip) {
    // A TCP/IP server is named in the first field, or in the second when that is empty.
    if (!first) return std::nullopt;
    if (!first->empty()) {
      r.name = *first;
    } else {
      if (!second) return std::nullopt;
      r.name = *second;
    }
    r.transport = "TCP";
  } else {
    if (!second) return std::nullopt;
    r.name = *second;
    r.transport = "IPX";
  }
  if (r.name.empty()) return std::nullopt;
  r.clear_flag = block[proxy::kFlag] == 0;
  return r;
}

}  // namespace vmr::console
