// I/O pauses (command 30): a channel, a drive or an array stops its I/O for a number
// of the adapter's pause units, or a channel until it is resumed; the clock ends
// each timed pause with its "resumed" event.
//
// A view over the shared state; Pause returns 0 or a service status code and changes
// nothing when it fails. Pauses do not change the configuration stamp.
#pragma once

#include <cstdint>

#include "arraysvc/controller_state.h"

namespace vmr::arraysvc {

class IoPauses {
 public:
  explicit IoPauses(ControllerState& state) : s_(state) {}

  // `scope` must name the element's kind as a controller reads it: 255 for a channel
  // or a drive (paused as one unit), 0 for an array (paused through its members);
  // any other scope is a bad parameter. `action` 0 resumes a channel; drives and
  // arrays take only pauses of at least one unit, and an array none while a job
  // runs on it.
  uint32_t Pause(uint32_t element, uint8_t scope, uint8_t action, uint8_t period_units);
  // Counts the timed pauses down by `seconds` and ends those that ran out.
  void Expire(double seconds);

 private:
  ControllerState& s_;
};

}  // namespace vmr::arraysvc
