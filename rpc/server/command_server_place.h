// Where this machine root's command server answers. Several roots on one host share
// one rpcbind, which names one command server for the whole host: whichever holds the
// registration, of any root. So each command server writes its TCP port, with its
// pid and start time, to "cmdserver.port" in its service directory (when it starts,
// unless a live one of the same root wrote it first, and whenever it takes rpcbind's
// registration), and a program of the same root (the API library, for its own
// server) reaches this root's command server there, never through rpcbind's answer.
// The file is the root's, which only its owner and group may write; the pid and
// start time are checked against the kernel, so a server that ended is never taken
// for one that runs.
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
// none, it is damaged, or the process that wrote it has ended (its pid now another's).
uint16_t CommandServerPortOfRoot(const std::string& service_directory);

}  // namespace vmr::rpc
