// Servers the console has lost are checked again on their own, not only at the ping
// period (ten minutes by default): a few seconds after the loss, then twice as long
// each time the server still does not answer, at most kLongestPause. A check is made
// only once the server's host answers at all (server_probe.h), so that a server that
// stays silent costs the window a fraction of a second per look. The check that
// finds the server again announces the console to it and reads the events it missed
// (RSystemElement::PingServer).
//
// Registered with the store's tick scheduler (every kLookPeriod, never during a
// server call); user-interface thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "console/core/model/element_key.h"

namespace vmr::console {

class RTimerList;

class LostServerCheck {
 public:
  static constexpr std::chrono::milliseconds kLookPeriod{1000};
  static constexpr std::chrono::seconds kFirstPause{2};
  static constexpr std::chrono::seconds kLongestPause{60};

  // Whether a server's host answers (the probe; tests give their own).
  using Probe = std::function<bool(const std::string& name)>;

  explicit LostServerCheck(Probe probe);
  LostServerCheck(const LostServerCheck&) = delete;
  LostServerCheck& operator=(const LostServerCheck&) = delete;

  // One look over the servers.
  void Look();
  static void Tick(void* object, RTimerList* scheduler);

 private:
  struct Due {
    std::chrono::steady_clock::time_point at;
    std::chrono::seconds pause;
  };
  Probe probe_;
  std::map<RElementKey, Due> due_;
};

}  // namespace vmr::console
