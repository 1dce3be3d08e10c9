// This machine's command server, for the full console's sessions to its own server.
// Such a session runs the array-service client library directly, but what belongs
// to the command server (the consoles it pushes events to, the cehed-access flag
// that remote consoles meet) is this machine's command server's, reached through
// the command relay under the name the console gave the server, one call at a time.
#pragma once

#include <cstdint>

#include "vxmapi/vxmapi.h"

namespace vmr::vxmapi::own {

// Announces the console to this machine's command server for its events, or
// withdraws it (`active` false). Without a relay or a command server here nothing
// pushes events, and the local session is not the worse for it: nothing is answered.
void Announce(const VxmSessionRecord& local, const uint8_t* console_address, bool active);

// The cehed-access flag, as rmGuestManagement answers it. Operation 1 answers the
// command server's flag (1, guests allowed, when no command server is registered
// with this machine's rpcbind: none then restricts them). Operations 2 and 3 change
// it with the access password that this process last found right (none: 0x30012).
// When the relay or a registered command server cannot be reached, every operation
// answers 0x20007 (the command relay could not reach the server for this request)
// and writes no flag: a setting that was not read is never reported.
uint32_t GuestManagement(const VxmSessionRecord& local, uint16_t operation, uint32_t* value);

}  // namespace vmr::vxmapi::own
