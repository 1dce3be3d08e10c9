/*
 * Turns a 10-byte IPX address into 20 upper-case hexadecimal digits. It finds this machine's
 * address by binding an IPX datagram socket to an all-zero address and reading back the one it
 * got. Any failure yields kNoIpxAddress.
 */
#include "dmi/ipx_address.h"

#include <netipx/ipx.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vmr::dmi {

// Each byte gives two digits in order, e.g. bytes 0x0A, 0xFF begin "0AFF".
std::string IpxDigits(const std::array<uint8_t, 10>& address) {
  std::string digits;
  for (uint8_t b : address) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    digits += hex;
  }
  return digits;
}

std::string MachineIpxDigits() {
  const int fd = ::socket(AF_IPX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoIpxAddress;  // no IPX stack
  sockaddr_ipx bound{};
  bound.sipx_family = AF_IPX;
  socklen_t length = sizeof bound;
  std::string digits = kNoIpxAddress;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    std::array<uint8_t, 10> address{};
    std::memcpy(address.data(), &bound.sipx_network, 4);  // in network order, as sent
    std::memcpy(address.data() + 4, bound.sipx_node, IPX_NODE_LEN);
    digits = IpxDigits(address);
  }
  ::close(fd);
  return digits;
}

}  // namespace vmr::dmi
