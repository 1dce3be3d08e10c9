/*
 * A test clock that is installed for the whole process while the object lives; its destructor
 * uninstalls it by installing nullptr. Its time is the steady clock at construction plus an offset
 * that never shrinks. Sleep and RealWait add to the offset instead of waiting, and count calls and
 * totals under one mutex.
 */
#include "testing/fake_clock.h"

#include <algorithm>

namespace vmr::testing {

FakeClock::FakeClock() : start_(std::chrono::steady_clock::now()) {
  platform::InstallClock(this);
}

FakeClock::~FakeClock() { platform::InstallClock(nullptr); }

FakeClock::TimePoint FakeClock::Now() {
  std::lock_guard<std::mutex> lock(mu_);
  return start_ + offset_;
}

// A negative or zero sleep moves no time and adds zero to the total, but still counts as a sleep.
void FakeClock::Sleep(Duration d) {
  std::lock_guard<std::mutex> lock(mu_);
  if (d.count() > 0) offset_ += d;
  slept_ += std::max(d, Duration{0});
  ++sleeps_;
}

// The whole request moves the fake time forward, but the caller gets back at most kRealSlice to
// wait for real; a request shorter than the slice is returned as it is.
FakeClock::Duration FakeClock::RealWait(Duration requested) {
  std::lock_guard<std::mutex> lock(mu_);
  Duration d = std::max(requested, Duration{0});
  offset_ += d;
  waited_ += d;
  ++waits_;
  return std::min(d, kRealSlice);
}

// Negative durations are ignored, so the time never goes back.
void FakeClock::Advance(Duration d) {
  std::lock_guard<std::mutex> lock(mu_);
  if (d.count() > 0) offset_ += d;
}

FakeClock::Duration FakeClock::TotalSlept() const {
  std::lock_guard<std::mutex> lock(mu_);
  return slept_;
}

int FakeClock::SleepCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sleeps_;
}

FakeClock::Duration FakeClock::TotalWaited() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waited_;
}

int FakeClock::WaitCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waits_;
}

FakeClock::Duration FakeClock::Elapsed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return offset_;
}

}  // namespace vmr::testing
