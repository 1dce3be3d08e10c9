// This machine root's command server, for the full console's sessions to its own
// server. Such a session runs the array-service client library directly, but what
// belongs to the command server (the consoles it pushes events to, the cehed-access
// flag that remote consoles meet) is this root's command server's. It is reached
// straight at the port it wrote under the root (command_server_place.h), one call at
// a time: rpcbind names one command server for the whole host, of whichever root
// holds the registration, and another root's is never called, so neither this
// root's access password nor this console goes to it.
#pragma once

#include <cstdint>

#include "vxmapi/vxmapi.h"

namespace vmr::vxmapi::own {

// Announces the console to this root's command server for its events, or withdraws
// it (`active` false). Without a command server of this root nothing pushes events,
// and the local session is not the worse for it: nothing is answered.
void Announce(const VxmSessionRecord& local, const uint8_t* console_address, bool active);

// The cehed-access flag, as rmGuestManagement answers it. Operation 1 answers this
// root's command server's flag (1, guests allowed, when this root runs no command
// server: none then restricts them). Operations 2 and 3 change it with the access
// password that this process last found right (none: 0x30012). When this root's
// command server cannot be reached (none runs, for a change; it does not answer),
// every operation answers 0x20007 (the server could not be reached for this request)
// and writes no flag: a setting that was not read is never reported.
uint32_t GuestManagement(const VxmSessionRecord& local, uint16_t operation, uint32_t* value);

}  // namespace vmr::vxmapi::own
