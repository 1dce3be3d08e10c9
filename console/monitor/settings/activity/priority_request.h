// A job's priority as the Change Priority dialog shows it and as the service takes
// it (command 53): the dialog's radio index 0 low, 1 medium, 2 high (-1 none) against
// the job priorities 64, 32 and 8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "api/service_records.h"

namespace vmr::console {

// The radio that shows a job priority: 64 -> 0, 32 -> 1, 8 -> 2; -1 for any other.
int PriorityIndex(uint8_t priority);
// The job priority of a radio index; nullopt for no choice (-1) or any other index.
std::optional<uint8_t> PriorityOfIndex(int index);

using PriorityRequest = std::array<uint8_t, api::priority_request::kWireSize>;
// The request of command 53 for the job `job` (its element index) at the priority of
// the radio `index`; nullopt when the index names none.
std::optional<PriorityRequest> BuildPriorityRequest(uint32_t job, int index);

}  // namespace vmr::console
