#include "vxmapi/local_server.h"

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "platform/bytes.h"

namespace vmr::vxmapi {

bool IsLocalName(const std::string& name) {
  if (name.empty()) return false;
  if (::strcasecmp(name.c_str(), "localhost") == 0) return true;
  // Only the loopback address itself: another address of the loopback range names
  // a server that is reached through the command relay, like any other host.
  in_addr v4;
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return ntohl(v4.s_addr) == INADDR_LOOPBACK;
  in6_addr v6;
  if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && ::strcasecmp(host, name.c_str()) == 0) {
    return true;
  }
  return false;
}

void FillLocalSession(VxmSessionRecord& record, const std::string& transport,
                      const std::string& name) {
  std::memset(record.bytes, 0, sizeof record.bytes);
  platform::StoreText(record.bytes + kSessTransport, kOpenTransportSize, transport);
  platform::StoreText(record.bytes + kSessName, kSessNameSize, name);
  platform::StoreU32(record.bytes + kSessIdentity, kLocalIdentity);
}

bool IsLocalSession(const uint8_t* record) {
  return record && platform::LoadU32(record + kSessIdentity) == kLocalIdentity;
}

}  // namespace vmr::vxmapi
