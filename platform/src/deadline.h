// Internal: the time-out of a wait loop, kept on the current clock (platform/clock.h)
// so that a test clock runs it in no real time. Made once per wait; each pass asks
// how much time is left, or how long the next poll may block for real.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>

#include "platform/clock.h"

namespace vmr::platform::detail {

class Deadline {
 public:
  // A negative `timeout_ms` waits without end.
  explicit Deadline(long timeout_ms) : clock_(CurrentClock()), timed_(timeout_ms >= 0) {
    if (timed_) deadline_ = clock_.Now() + Clock::Duration(timeout_ms);
  }

  Clock& clock() const { return clock_; }

  // Nothing without an end; else the time left, rounded up to whole milliseconds, and
  // 0 exactly when the deadline has passed.
  std::optional<Clock::Duration> Left() const {
    if (!timed_) return std::nullopt;
    const Clock::TimePoint now = clock_.Now();
    if (now >= deadline_) return Clock::Duration{0};
    return std::chrono::ceil<Clock::Duration>(deadline_ - now);
  }

  bool Expired() const { return timed_ && clock_.Now() >= deadline_; }

  // The time-out of the next poll: -1 without an end, 0 for a last look once the time
  // is up, else what the clock lets the poll block for real.
  int NextPollMs() const {
    const std::optional<Clock::Duration> left = Left();
    if (!left) return -1;
    const Clock::Duration real = left->count() > 0 ? clock_.RealWait(*left) : *left;
    return static_cast<int>(std::min<long long>(real.count(), INT_MAX));
  }

 private:
  Clock& clock_;
  bool timed_;
  Clock::TimePoint deadline_{};
};

}  // namespace vmr::platform::detail
