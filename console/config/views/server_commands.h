// The window's server commands that need no dialog: each runs inside the document's
// command bracket and asks through the console's question box.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

class CScDoc;

// "Are you sure you want to rescan?"; Yes sends command 46 unless the configuration
// changed meanwhile; a refused rescan shows "Rescan failed.". True when sent and
// accepted.
bool RunRescan(CScDoc& doc);

// Stops the blinking of every adapter of the server (in store order; stops at the
// first failure or configuration change) and says how it went. A server without
// adapters reports failure. True on success.
bool RunUnblinkAll(CScDoc& doc);

}  // namespace vmr::console::config
