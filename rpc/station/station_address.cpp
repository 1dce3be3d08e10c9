/*
 * Works out the dotted IPv4 address under which this station announces itself to a command server.
 * It tries the connection's local address first, then the first address the host name resolves to,
 * then the address of a socket bound to any address. It also rewrites a console address given for
 * the notification list into a dotted address plus a host name. Results are 0 or a relay status
 * code.
 */
#include "rpc/station/station_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rpc/station/relay_command_block.h"

namespace vmr::rpc {
namespace {

constexpr size_t kHostNameMax = 255;

// The first IPv4 address of `host` in dotted form; false when it does not resolve.
bool FirstAddress(const std::string& host, std::string* dotted) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // found is used only when getaddrinfo succeeds, and each entry is still checked for AF_INET and
  // a non-null address.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    if (a->ai_family != AF_INET || !a->ai_addr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    ok = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    if (ok) *dotted = text;
  }
  ::freeaddrinfo(found);
  return ok;
}

// The address a TCP socket bound to any address is given.
bool BoundAddress(std::string* dotted) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof address;
  char text[INET_ADDRSTRLEN] = {};
  // bind, getsockname and inet_ntop run in that order and stop at the first failure; the socket is
  // closed on every path.
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) == 0 &&
                  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr;
  ::close(fd);
  if (ok) *dotted = text;
  return ok;
}

// The local address of a connected IPv4 socket; false for anything else.
bool ConnectionAddress(int connection, std::string* dotted) {
  if (connection < 0) return false;
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (::getsockname(connection, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
      local.ss_family != AF_INET) {
    return false;
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(&local);
  if (in->sin_addr.s_addr == htonl(INADDR_ANY)) return false;  // not connected
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return false;
  *dotted = text;
  return true;
}

bool IsDottedAddress(const std::string& text) {
  in_addr ignored{};
  return ::inet_pton(AF_INET, text.c_str(), &ignored) == 1;
}

}  // namespace

uint32_t StationAddress(int connection, ConsoleAddr* station) {
  // One byte more than gethostname may fill, and zero-filled, so a name cut at 255 bytes still
  // ends in a terminator.
  char host[kHostNameMax + 1] = {};
  if (::gethostname(host, kHostNameMax) != 0) return relay::kStatusStationAddress;
  std::string address;
  // Short-circuit order: a connection's local address wins, the host name is resolved only without
  // one, and the bound socket is the last resort.
  if (!ConnectionAddress(connection, &address) && !FirstAddress(host, &address) &&
      !BoundAddress(&address)) {
    return relay::kStatusStationAddress;
  }
  station->address = address;
  station->host = host;
  station->transport = "TCP";
  return 0;
}

uint32_t ResolveConsoleAddress(int connection, ConsoleAddr* console) {
  // An empty address takes the station's address and host name; the console's transport is left as
  // given.
  if (console->address.empty()) {
    ConsoleAddr station;
    if (uint32_t status = StationAddress(connection, &station)) return status;
    console->address = station.address;
    console->host = station.host;
    return 0;
  }
  // A text already in dotted IPv4 form is kept, and so is the host field.
  if (IsDottedAddress(console->address)) return 0;
  std::string dotted;
  if (!FirstAddress(console->address, &dotted)) return relay::kStatusHostUnknown;
  console->host = console->address;
  console->address = dotted;
  return 0;
}

}  // namespace vmr::rpc
