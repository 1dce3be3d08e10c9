// The screen of a console nobody watches, for tests of the event model: the
// critical-event windows it is asked to run are counted and close at once.
#pragma once

#include <string>

#include "console/core/events/alert_ports.h"

namespace vmr::console {

class CountingAlerts : public AlertPort {
 public:
  bool MainWindowExists() override { return true; }
  bool MainWindowMinimized() override { return false; }
  void Beep() override {}
  void FlashTitleBar() override {}
  void ShowMessage(const std::string&) override {}
  void RunCriticalEventWindow(const std::string&, const std::string&) override { ++windows; }
  void CloseCriticalEventWindow() override {}
  int windows = 0;
};

}  // namespace vmr::console
