// Where the command relay's station can be reached, as it announces itself to a
// command server, and the resolution of a console address that the console gives for
// the notification list. Only TCP consoles are resolved; the caller checks the
// transport. Host names resolve to IPv4 addresses in dotted form.
#pragma once

#include <cstdint>

#include "rpc/wire/console_address.h"

namespace vmr::rpc {

// This station: its host name, and the first IPv4 address that name resolves to;
// when it does not resolve, the address the system gives a TCP socket bound to any
// address. Transport "TCP". 0, or 0x20005 when neither can be had.
uint32_t StationAddress(ConsoleAddr* station);

// A console address given for the notification list: an empty address becomes this
// station's; a dotted IPv4 address is kept; any other text is a host name, which
// moves to the host field while its first IPv4 address fills the address field.
// 0, 0x20005 (this station unknown) or 0x20006 (the host name did not resolve).
uint32_t ResolveConsoleAddress(ConsoleAddr* console);

}  // namespace vmr::rpc
