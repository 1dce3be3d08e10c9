// A test clock. While it lives it is the process's clock (platform::CurrentClock).
// Sleep() returns at once and moves the clock's time on; RealWait() moves the time
// on by the whole request but lets the kernel wait only a short real slice, so a
// time-out of minutes passes in milliseconds while a wait that is signalled still
// returns as it would. Thread-safe; make one per test, never two at once.
#pragma once

#include <chrono>
#include <mutex>

#include "platform/clock.h"

namespace vmr::testing {

class FakeClock : public platform::Clock {
 public:
  // The real time that RealWait lets a kernel wait block for at most.
  static constexpr Duration kRealSlice{5};

  FakeClock();
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  TimePoint Now() override;
  void Sleep(Duration d) override;
  Duration RealWait(Duration requested) override;

  // Moves the time on without counting it as slept or waited.
  void Advance(Duration d);
  // The sum and the number of Sleep() calls.
  Duration TotalSlept() const;
  int SleepCount() const;
  // The sum and the number of RealWait() requests (kernel waits with a time-out).
  Duration TotalWaited() const;
  int WaitCount() const;
  // Time moved on since the clock was made.
  Duration Elapsed() const;

 private:
  mutable std::mutex mu_;
  TimePoint start_;
  Duration offset_{0};
  Duration slept_{0};
  Duration waited_{0};
  int sleeps_ = 0;
  int waits_ = 0;
};

}  // namespace vmr::testing
