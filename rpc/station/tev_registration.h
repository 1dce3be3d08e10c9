// TEV's registration with this host's rpcbind. Several consoles (other machine roots,
// other users) may run their event relays on one host; the managed servers' event
// senders deliver to whichever relay rpcbind names. One relay holds it at a time, as
// PortmapRegistration keeps any program's: a relay takes it only when it is free or
// the relay it names does not answer, and otherwise stands by.
#pragma once

#include <cstdint>

#include "rpc/wire/portmap_registration.h"
#include "rpc/wire/tev_protocol.h"

namespace vmr::rpc {

// The port this host's rpcbind names for TEV version 1 over TCP; 0 when none.
inline uint16_t MappedTevPort() { return MappedPort(kTevProgram, kTevVersion); }

// True when a TEV service on this host answers its null procedure at `port`.
inline bool TevAnswersAt(uint16_t port) { return AnswersAt(kTevProgram, kTevVersion, port); }

class TevRegistration : public PortmapRegistration {
 public:
  explicit TevRegistration(uint16_t own_port)
      : PortmapRegistration(kTevProgram, kTevVersion, own_port) {}
};

}  // namespace vmr::rpc
