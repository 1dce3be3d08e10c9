/*
 * Decides whether a server name stands for this machine without asking any name service. A literal
 * address counts only when it is loopback or held by an interface listed by getifaddrs. Any other
 * name counts when it equals the computer name or "localhost", ignoring letter case, or when the
 * first labels match and at least one of the two names has no dot.
 */
#include "console/app/local_machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstring>

namespace vmr::console {

namespace {

bool SameText(const std::string& a, const std::string& b) {
  // An empty string never matches, so an empty computer name matches no name.
  return !a.empty() && a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string FirstLabel(const std::string& name) { return name.substr(0, name.find('.')); }

bool IsAddress(const std::string& name) {
  in_addr v4{};
  in6_addr v6{};
  return ::inet_pton(AF_INET, name.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

// A literal address of this machine: loopback, or held by one of its interfaces.
bool IsOwnAddress(const std::string& name) {
  in_addr v4{};
  in6_addr v6{};
  const bool is_v4 = ::inet_pton(AF_INET, name.c_str(), &v4) == 1;
  const bool is_v6 = !is_v4 && ::inet_pton(AF_INET6, name.c_str(), &v6) == 1;
  if (!is_v4 && !is_v6) return false;
  // Any 127.x.x.x address counts as loopback, since only the top byte is tested.
  if (is_v4 && (ntohl(v4.s_addr) >> 24) == 127) return true;
  if (is_v6 && IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  ifaddrs* list = nullptr;
  // If the interfaces cannot be listed, the address is taken as not this machine.
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    if (is_v4 && i->ifa_addr->sa_family == AF_INET) {
      found = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == v4.s_addr;
    } else if (is_v6 && i->ifa_addr->sa_family == AF_INET6) {
      found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, &v6, sizeof v6) == 0;
    }
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace

bool IsThisMachine(const std::string& name, const std::string& computer_name) {
  if (IsAddress(name)) return IsOwnAddress(name);
  if (SameText(name, computer_name) || SameText(name, "localhost")) return true;
  // "tower" and "tower.example.net" name one machine.
  const bool one_short = name.find('.') == std::string::npos || computer_name.find('.') == std::string::npos;
  return one_short && SameText(FirstLabel(name), FirstLabel(computer_name));
}

}  // namespace vmr::console
