// Internal: the AF_UNIX address of a named object in the abstract namespace (pipes,
// window endpoints): a NUL, then the object's key, with no trailing NUL (the length
// counts). Keys come from ObjectKey (machine_root.h) and always fit; a longer one
// would be cut, never overrun the address.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace vmr::platform::detail {

struct AbstractAddress {
  sockaddr_un addr{};
  socklen_t len = 0;

  explicit AbstractAddress(std::string_view key) {
    addr.sun_family = AF_UNIX;
    const size_t n = std::min(key.size(), sizeof(addr.sun_path) - 1);
    std::memcpy(addr.sun_path + 1, key.data(), n);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

}  // namespace vmr::platform::detail
