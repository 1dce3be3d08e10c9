// Enclosure faults from the control socket: a fan or power supply that fails, a
// temperature sensor over its limit, a door left unlocked; and clearing them all.
//
// A view over the shared state; each operation returns 0 or a service status code and
// changes nothing when it fails. Alarms do not change the configuration stamp.
#pragma once

#include <cstdint>
#include <string>

#include "arraysvc/controller_state.h"

namespace vmr::arraysvc {

class EnclosureAlarms {
 public:
  explicit EnclosureAlarms(ControllerState& state) : s_(state) {}

  // what: "fan", "power", "temperature" or "door"; n counts from 1 (the door has none).
  // A unit that is not installed is refused, with the reason in *why.
  uint32_t Raise(uint32_t enclosure, const std::string& what, uint32_t n, std::string* why = nullptr);
  // Undoes what alarms did to the enclosure, each with its event: a unit an alarm failed
  // gets back the state it had before, an alarm's alert bits and temperatures go, a door
  // an alarm unlocked is locked; what the configuration had failed stays (a lost
  // enclosure responds again). kStatusBadState when there was nothing to undo.
  uint32_t Clear(uint32_t enclosure);

 private:
  ControllerState& s_;
};

}  // namespace vmr::arraysvc
