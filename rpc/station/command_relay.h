// The command relay's work on one filled RelayCommandBlock (relay_command_block.h):
// a management command (open or close a session to a server, time-outs, and the
// TCONF procedures 1 to 12) or a client request (rRPCCommand_V1), made on the RPC
// client of the relay session that the block's session record names. Each answers
// the status for the console: the command server's own status unchanged, the
// command's failure code when the call failed in the RPC runtime, or one of the
// relay's codes. Outputs go back into the block. Passwords are scrambled with a new
// seed before they leave. One request at a time, on the relay's one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rpc/station/relay_session_table.h"
#include "rpc/station/tconf_client.h"

namespace vmr::rpc {

// Reaching a server's portmapper and connecting to its command server: a host that
// has not answered within this is taken as unreachable, whatever the call time-out
// (the relay serves one request at a time, so every console of the station waits).
inline constexpr std::chrono::seconds kOpenTimeout{5};

class CommandRelay {
 public:
  // Opens the RPC client to a server's command server; nullptr when none can be made.
  using ClientOpener =
      std::function<std::unique_ptr<TconfClient>(const std::string& server,
                                                 std::chrono::seconds timeout)>;

  // By default clients are opened through each server's portmapper.
  CommandRelay();
  explicit CommandRelay(ClientOpener opener);

  // `block` holds relay::kBlockSize bytes.
  uint32_t Management(uint8_t* block);
  uint32_t ClientRequest(uint8_t* block);

  std::chrono::seconds call_timeout() const { return call_timeout_; }
  const RelaySessionTable& sessions() const { return sessions_; }

 private:
  uint32_t OpenSession(uint8_t* block);
  uint32_t OnSession(uint32_t command, RelaySessionTable::Entry& entry, uint8_t* block);

  ClientOpener opener_;
  RelaySessionTable sessions_;
  std::chrono::seconds call_timeout_{25};
};

}  // namespace vmr::rpc
