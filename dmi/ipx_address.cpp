#include "dmi/ipx_address.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <cstdio>
#include <cstring>

namespace vmr::dmi {

std::string IpxDigits(const std::array<uint8_t, 10>& address) {
  std::string digits;
  for (uint8_t b : address) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    digits += hex;
  }
  return digits;
}

std::optional<std::array<uint8_t, 6>> FirstHardwareAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::array<uint8_t, 6>> found;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET ||
        (i->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
    if (link->sll_halen != 6) continue;
    std::array<uint8_t, 6> mac;
    std::memcpy(mac.data(), link->sll_addr, 6);
    if (mac != std::array<uint8_t, 6>{}) found = mac;
  }
  ::freeifaddrs(list);
  return found;
}

std::string MachineIpxDigits() {
  const auto mac = FirstHardwareAddress();
  if (!mac) return kNoIpxAddress;
  std::array<uint8_t, 10> address{};  // network number 0
  std::memcpy(address.data() + 4, mac->data(), 6);
  return IpxDigits(address);
}

}  // namespace vmr::dmi
