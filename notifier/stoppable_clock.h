// A clock whose pauses end at once when the program is stopping. The client
// library pauses 2000 ms between its ten connection tries through the current clock;
// with this one installed a stop during those 20 s takes effect within a moment.
//
// What a caller may rely on: time and kernel waits are those of the clock it wraps;
// Sleep returns early once Stop was called (from any thread), and at once after it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace vmr::notifier {

class StoppableClock final : public platform::Clock {
 public:
  explicit StoppableClock(platform::Clock& inner) : inner_(inner) {}

  TimePoint Now() override { return inner_.Now(); }
  Duration RealWait(Duration requested) override { return inner_.RealWait(requested); }
  void Sleep(Duration d) override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, inner_.RealWait(d), [this] { return stopped_; });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }
  platform::Clock& inner() { return inner_; }

 private:
  platform::Clock& inner_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

}  // namespace vmr::notifier
