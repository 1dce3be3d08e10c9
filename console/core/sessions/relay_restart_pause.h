// How long a relay that ended waits before it is started again: at once when it had
// run for kStableRun since its last start, else a second, twice as long each time it
// ends so soon again, at most kLongest. A relay that keeps ending (a broken install,
// a port it cannot take) is so started again without spinning the machine.
#pragma once

#include <algorithm>
#include <chrono>

namespace vmr::console {

class RelayRestartPause {
 public:
  static constexpr std::chrono::seconds kLongest{30};
  static constexpr std::chrono::seconds kFirst{1};
  static constexpr std::chrono::seconds kStableRun{30};

  // The relay ended at `now`: the pause before its next start.
  std::chrono::seconds Ended(std::chrono::steady_clock::time_point now) {
    const bool soon = last_start_ != std::chrono::steady_clock::time_point{} && now - last_start_ < kStableRun;
    pause_ = !soon ? std::chrono::seconds(0)
                   : std::min<std::chrono::seconds>(pause_.count() == 0 ? kFirst : pause_ * 2, kLongest);
    return pause_;
  }
  // It was started again at `now`.
  void Started(std::chrono::steady_clock::time_point now) { last_start_ = now; }

 private:
  std::chrono::steady_clock::time_point last_start_{};
  std::chrono::seconds pause_{0};
};

}  // namespace vmr::console
