// The commands of the Change Priority and cehed-access dialogs: a job's priority
// (command 53) and the server's cehed access (command 28: read, then written back
// when the box changed).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "api/service_records.h"
#include "console/core/model/element_key.h"

namespace vmr::console::config {

using PriorityRequest = std::array<uint8_t, api::priority_request::kWireSize>;
// The dialog's index (0 low, 1 medium, 2 high) as the job priority the service
// takes; nullopt for no choice (-1) or any other index.
std::optional<PriorityRequest> BuildPriorityRequest(uint32_t job, int index);

enum class GuestOutcome { kNotRun, kCancelled, kUnchanged, kSent, kRefused };
// Reads the server's cehed-access flag, runs the dialog with it (it answers the new
// flag, or nothing when cancelled) and writes the flag back when it changed.
GuestOutcome RunGuestAccess(const RElementKey& server,
                            const std::function<std::optional<bool>(bool current)>& dialog);

}  // namespace vmr::console::config
