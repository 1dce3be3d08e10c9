// The 592-byte job record that commands 23 and 24 answer: a job's schedule, state and
// parameters, and the trailing word with its percentage.
#pragma once

#include <cstdint>

#include "arraysvc/model.h"

namespace vmr::arraysvc {

// Writes the whole record (api::job::kWireSize bytes) for `job`.
void EncodeJob(const Job& job, uint8_t* record);

}  // namespace vmr::arraysvc
