// What the two relay programs share around their window and loop: the control
// signals (SIGTERM and SIGINT end a relay like its close message) and the warnings,
// which go to the message-box port (the event log and standard error on a machine
// without a screen).
#pragma once

#include <string>

namespace vmr::rpc {

// Blocks SIGTERM and SIGINT, ignores SIGPIPE, and answers a signalfd that turns
// readable when one of them arrives (-1 on failure). Call first thing in main.
int RelayStopSignals();

// A warning box with the given caption.
void RelayWarning(const std::string& text, const std::string& caption);

}  // namespace vmr::rpc
