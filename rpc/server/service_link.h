// The command server's way to the array-management service: one request packet in,
// the reply in the same buffer. The daemon passes packets through the client
// library; tests put a stand-in here.
#pragma once

#include <cstdint>

namespace vmr::rpc {

class ServiceLink {
 public:
  virtual ~ServiceLink() = default;
  // `packet` holds a whole ApiRequest (756 bytes); the reply replaces it. Answers the
  // service's status or a client-library status.
  virtual uint32_t Submit(uint8_t* packet) = 0;
};

}  // namespace vmr::rpc
