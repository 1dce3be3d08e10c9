// Time as the programs see it. Every pause and every time-out of the system goes
// through a Clock, so that tests can run minutes of retries in milliseconds.
#pragma once

#include <chrono>

namespace vmr::platform {

class Clock {
 public:
  using Duration = std::chrono::milliseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time; never goes back.
  virtual TimePoint Now() = 0;

  // A pause of d (the 2000 ms between connection tries, for instance).
  virtual void Sleep(Duration d) = 0;

  // A kernel wait with a time-out (an event wait of 5000 ms, for instance) asks
  // the clock how long to block for real; the system clock answers `requested`,
  // a test clock a short slice while it advances its own time by `requested`.
  virtual Duration RealWait(Duration requested) = 0;
};

// The process-wide clock: the system clock unless a test installed another.
Clock& CurrentClock();

// Installs `clock` for the whole process (nullptr restores the system clock).
// The caller keeps ownership and must keep it alive while it is installed.
void InstallClock(Clock* clock);

// Monotonic milliseconds of the current clock, for deadlines that fit in a word.
inline std::chrono::milliseconds MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      CurrentClock().Now().time_since_epoch());
}

}  // namespace vmr::platform
