// Spares made and removed by command: a dedicated spare of a redundant array, or a
// pool spare of an adapter, each within the adapter's limits.
//
// A view over the shared state; each operation returns 0 or a service status code,
// changes nothing when it fails, and ends a change with the configuration event.
#pragma once

#include <cstdint>

#include "arraysvc/controller_state.h"

namespace vmr::arraysvc {

class Spares {
 public:
  explicit Spares(ControllerState& state) : s_(state) {}

  // Makes the free, healthy disk `device` a spare of `array`, or a pool spare when
  // `array` is 0.
  uint32_t Create(uint32_t device, uint32_t array);
  // Removes the pool spare on `device` (`pool`), or the dedicated one (of `array`
  // when it is not 0).
  uint32_t Delete(uint32_t device, uint32_t array, bool pool);

 private:
  ControllerState& s_;
};

}  // namespace vmr::arraysvc
