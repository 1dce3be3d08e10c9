#include "tools/launch_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vmr::tools {
namespace {

// The block a request should give.
ProxyRequest Block(uint8_t transport, const std::string& name, const std::string& fourth,
                   uint8_t flag) {
  ProxyRequest b{};
  b[proxy::kTransport] = transport;
  std::memcpy(b.data() + proxy::kServerName, name.data(), name.size());
  std::memcpy(b.data() + proxy::kFourthWord, fourth.data(), fourth.size());
  b[proxy::kFlag] = flag;
  return b;
}

TEST(LaunchRequestTest, CommandLinesGiveTheirProxyBlocks) {
  const std::string n63(63, 'n'), n64(64, 'n'), w63(63, 'w'), w64(64, 'w');
  const ProxyRequest zero{};
  const struct Case {
    std::string line;
    LaunchParse result;
    ProxyRequest block;
  } cases[] = {
      {"tcpip server1", LaunchParse::kServer, Block(1, "server1", "", 1)},
      {"TCPIP server1:5 1 extra", LaunchParse::kServer, Block(1, "server1", "extra", 1)},
      {"TCPIP server1 0 10.0.0.5", LaunchParse::kServer, Block(1, "", "10.0.0.5", 0)},
      {"TCPIP server1 2", LaunchParse::kServer, Block(1, "server1", "", 0)},
      {"TCPIP server1 2 ignored", LaunchParse::kServer, Block(1, "server1", "", 0)},
      {"", LaunchParse::kNoRequest, zero},
      {"  \t ", LaunchParse::kNoRequest, zero},
      {"TcPiP\tserver1:7  1\t x", LaunchParse::kServer, Block(1, "server1", "x", 1)},
      // Lines that leave the console no server name ask for nothing.
      {"TCPIP", LaunchParse::kNoRequest, zero},
      {"TCPIP a:b:c 1", LaunchParse::kServer, Block(1, "a", "", 1)},
      {"TCPIP a:b 0", LaunchParse::kNoRequest, zero},
      {"TCPIP a:b 0 c", LaunchParse::kServer, Block(1, "", "c", 0)},
      {"TCPIPX server1", LaunchParse::kNoRequest, zero},
      // The form the DMI proxy publishes is no TCP/IP request.
      {"launcher.exe IPX 000000000000000000000000 1 HOST", LaunchParse::kNoRequest, zero},
      {"IPX 00000000000000000000 0000 1 HOST", LaunchParse::kNoRequest, zero},
      // Words of 63 characters fill their field up to the NUL; longer ones are refused
      // rather than run into the next field.
      {"TCPIP " + n63, LaunchParse::kServer, Block(1, n63, "", 1)},
      {"TCPIP " + n63 + " 1 " + w63, LaunchParse::kServer, Block(1, n63, w63, 1)},
      {"TCPIP " + n64, LaunchParse::kWordTooLong, zero},
      {"TCPIP " + n64 + " 0 x", LaunchParse::kWordTooLong, zero},
      {"TCPIP s 1 " + w64, LaunchParse::kWordTooLong, zero},
      {"TCPIP s 0 " + w64, LaunchParse::kWordTooLong, zero},
      {"TCPIP s 2 " + w64, LaunchParse::kServer, Block(1, "s", "", 0)},  // never read
  };
  for (const auto& c : cases) {
    ProxyRequest block;
    block.fill(0xee);  // whatever was there before
    EXPECT_EQ(ParseLaunchCommandLine(c.line, &block), c.result) << c.line;
    EXPECT_EQ(block, c.block) << c.line;
  }
}

}  // namespace
}  // namespace vmr::tools
