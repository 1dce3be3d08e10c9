// Commands that name any element by its index: the identify light (a drive, the
// members of an array, a spare's drive, or every drive of an adapter) and the
// partition check of an array or a drive.
//
// A view over the shared state; 0 or a service status code. Neither changes the
// configuration stamp.
#pragma once

#include <cstdint>

#include "arraysvc/controller_state.h"

namespace vmr::arraysvc {

class Elements {
 public:
  explicit Elements(ControllerState& state) : s_(state) {}

  uint32_t Blink(uint32_t element, bool on);
  // The partition bits (api::PartitionBit) of an array or a drive, as `kind` says.
  uint32_t CheckPartition(uint32_t element, uint32_t kind, uint32_t* bits);

 private:
  ControllerState& s_;
};

}  // namespace vmr::arraysvc
