// What the two relay programs share around their window and loop: the control
// signals (SIGTERM and SIGINT end a relay like its close message), ending with the
// console that started them, and the warnings, which go to the message-box port (the
// event log and standard error on a machine without a screen).
#pragma once

#include <string>

namespace vmr::rpc {

// Blocks SIGTERM and SIGINT, ignores SIGPIPE, and answers a signalfd that turns
// readable when one of them arrives (-1 on failure). Call first thing in main.
int RelayStopSignals();

// The console names itself (its process id) to the relays it starts in this
// environment variable.
inline constexpr const char kRelayParentVariable[] = "VMR_RELAY_PARENT";

// Makes the relay's parent's death a SIGTERM to the relay (so, with the stop signals
// above, the relay ends as on its close message). False when the parent is gone
// already: the process named by kRelayParentVariable (else the parent found at the
// call) is no longer the parent, as happens when the console died before the relay
// got this far. Call right after RelayStopSignals.
bool EndWithParent();

// A warning box with the given caption.
void RelayWarning(const std::string& text, const std::string& caption);

}  // namespace vmr::rpc
