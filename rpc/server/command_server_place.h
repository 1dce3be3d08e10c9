// Where this machine root's command server answers. Several roots on one host share
// one rpcbind, which names one command server for the whole host: whichever holds the
// registration, of any root. So each command server writes its TCP port, with its
// pid and start time, to "cmdserver.port" in its service directory (when it starts,
// unless a live one of the same root wrote it first, and whenever it takes rpcbind's
// registration), and a program of the same root (the API library, for its own
// server) reaches this root's command server there, never through rpcbind's answer.
// Only a file of the root's owner, the superuser or the reader's own user counts (a
// member of the root's group may write the folder); the pid and start time are checked
// against the kernel, so a server that ended is never taken for one that runs.
#pragma once

#include <cstdint>
#include <string>

namespace vmr::rpc {

inline constexpr const char* kCommandServerPlaceName = "cmdserver.port";

// The command server: writes the file (replaced whole, mode 0640).
void PublishCommandServerPort(const std::string& service_directory, uint16_t port);
// The command server, when it ends: removes the file while it still names this process.
void WithdrawCommandServerPort(const std::string& service_directory);

// The port this root's command server answers at, read from the file; 0 when there is
// none, it is damaged, the process that wrote it has ended (its pid now another's), or
// it does not count: written by another user than the root's owner, the superuser or
// this process's (a member of the root's group may lay one). *refused, when given, is
// set for a file that is there but damaged or does not count (said in the event log).
uint16_t CommandServerPortOfRoot(const std::string& service_directory, bool* refused = nullptr);

}  // namespace vmr::rpc
