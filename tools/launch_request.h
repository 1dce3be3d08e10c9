// The launcher's command line turned into the proxy request block (proxy_block.h).
//
// Words are separated by blanks or tabs: "TCPIP" in any case, the server's name, an
// optional flag "0" or "1", and an optional fourth word. A line that does not begin
// with "TCPIP" (the IPX form the DMI proxy publishes, or an empty line), or one that
// leaves the console no server name, asks for nothing: the block is all zero. A
// server name or fourth word longer than proxy::kMaxWord is refused: the block is all
// zero and the result says so.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tools/proxy_block.h"

namespace vmr::tools {

using ProxyRequest = std::array<uint8_t, proxy::kProxyBlockSize>;

enum class LaunchParse {
  kServer,      // a TCP/IP request naming a server
  kNoRequest,   // not a TCP/IP line, or no server named: the block stays all zero
  kWordTooLong  // refused: the block stays all zero
};

LaunchParse ParseLaunchCommandLine(const std::string& line, ProxyRequest* block);

}  // namespace vmr::tools
