// Battery Management of an adapter: what the dialog shows for the adapter's battery
// state, and whether a recondition can be scheduled.
#pragma once

#include <cstdint>
#include <string>

namespace vmr::console::config {

class RUIAdapter;

struct BatteryView {
  bool known = false;        // a state the dialog knows; else it stays as the template shows
  std::string status;        // beside "Status:"
  int steps = 0;             // progress steps (of 10)
  bool progress = false;     // the progress bar shows the steps
  bool can_schedule = false; // "Schedule next recondition" and its note are enabled
};

BatteryView DescribeBattery(const RUIAdapter* adapter);

}  // namespace vmr::console::config
