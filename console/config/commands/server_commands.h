// The command of the cehed-access dialog: the server's cehed access (command 28:
// read, then written back when the box changed).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "api/service_records.h"
#include "console/core/model/element_key.h"

namespace vmr::console::config {

enum class GuestOutcome { kNotRun, kCancelled, kUnchanged, kSent, kRefused };
// Reads the server's cehed-access flag, runs the dialog with it (it answers the new
// flag, or nothing when cancelled) and writes the flag back when it changed.
GuestOutcome RunGuestAccess(const RElementKey& server,
                            const std::function<std::optional<bool>(bool current)>& dialog);

}  // namespace vmr::console::config
