// Waiting on a condition variable for at most a time measured by the process's
// clock (platform/clock.h), so that time-outs and pauses follow a test clock too.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace vmr::notify {

// Waits until ready() holds or `timeout` has passed on the current clock; returns
// ready(). The wait is made in pieces of at most `slice`: a test clock lets the whole
// of each piece pass at once, so a short slice keeps a time-out that guards real
// network traffic from running out before the traffic could have happened.
template <typename Lock, typename Ready>
bool WaitWithClock(std::condition_variable_any& cv, Lock& lock,
                   platform::Clock::Duration timeout, Ready ready,
                   platform::Clock::Duration slice = platform::Clock::Duration::max()) {
  // The clock is asked anew each time: a test may put its own in place meanwhile.
  const auto deadline = platform::CurrentClock().Now() + timeout;
  while (!ready()) {
    auto now = platform::CurrentClock().Now();
    if (now >= deadline) return false;
    // Rounded up: a remainder below one unit must still wait, not spin.
    auto remaining = std::chrono::ceil<platform::Clock::Duration>(deadline - now);
    auto real = platform::CurrentClock().RealWait(std::min(remaining, slice));
    cv.wait_for(lock, real, ready);
  }
  return true;
}

}  // namespace vmr::notify
