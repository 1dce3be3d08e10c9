// Where the command relay's station can be reached, as it announces itself to a
// command server, and the resolution of a console address that the console gives for
// the notification list. Only TCP consoles are resolved; the caller checks the
// transport. Host names resolve to IPv4 addresses in dotted form.
//
// The address announced to a server is the local address of the relay's own
// connection to that server: the server has just reached the station there, so it
// can call the station's event relay back at it, whatever other interfaces (and
// whatever loopback or unresolvable host name) the station has.
#pragma once

#include <cstdint>

#include "rpc/wire/console_address.h"

namespace vmr::rpc {

// This station as the server at the other end of `connection` (a connected IPv4
// socket) reaches it: the connection's local address, and this station's host name.
// Without such a connection (-1, or not IPv4): the first IPv4 address the host name
// resolves to, else the address the system gives a TCP socket bound to any address.
// Transport "TCP". 0, or 0x20005 when no address can be had.
uint32_t StationAddress(int connection, ConsoleAddr* station);

// A console address given for the notification list: an empty address becomes this
// station's (as StationAddress gives it for `connection`); a dotted IPv4 address is
// kept; any other text is a host name, which moves to the host field while its first
// IPv4 address fills the address field. 0, 0x20005 (this station unknown) or
// 0x20006 (the host name did not resolve).
uint32_t ResolveConsoleAddress(int connection, ConsoleAddr* console);

}  // namespace vmr::rpc
