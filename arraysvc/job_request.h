// Checking a job request (command 18) against the controller's state: the schedule,
// the target of each kind of job and what the kind needs of it (a member to rebuild,
// a fault-tolerant array to verify, free drives of the adapter to expand onto, a
// battery to recondition), and that no job of the kind already holds the target.
#pragma once

#include <cstdint>

#include "arraysvc/controller_state.h"

namespace vmr::arraysvc {

// 0 with `job` filled (kind, schedule, target and parameters), or the status that
// refuses the request. Forcing a spare is no job and is refused here.
uint32_t CheckJobRequest(ControllerState& state, const uint8_t* request, Job* job);

}  // namespace vmr::arraysvc
