// Drive faults: a drive that goes down or missing, and one that comes back. Losing an
// array's member fails the utilities running on the array, changes its state, and
// lets a spare take the member's place (a dedicated spare of the array first, then a
// pool spare of its adapter) and be rebuilt; a member that comes back into a
// redundant array is rebuilt in its slot.
//
// A view over the shared state; each operation returns 0 or a service status code,
// changes nothing when it fails, and ends a change with the configuration event.
#pragma once

#include <cstdint>

#include "arraysvc/controller_state.h"

namespace vmr::arraysvc {

class DriveFaults {
 public:
  explicit DriveFaults(ControllerState& state) : s_(state) {}

  uint32_t Fail(uint32_t device);    // the drive goes down
  uint32_t Remove(uint32_t device);  // the drive goes missing
  uint32_t Insert(uint32_t device);  // a down or missing drive comes back
  // Takes down the array's member named by its member drive or its device, so that a
  // spare takes over.
  uint32_t ForceSpare(uint32_t array, uint32_t drive);

 private:
  uint32_t Lose(uint32_t device, uint32_t new_state);
  bool TakeOverWithSpare(Array& array, size_t position);

  ControllerState& s_;
};

}  // namespace vmr::arraysvc
