#include "platform/clock.h"

#include <atomic>
#include <thread>

namespace vmr::platform {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(Duration d) override {
    if (d.count() > 0) std::this_thread::sleep_for(d);
  }
  Duration RealWait(Duration requested) override { return requested; }
};

// Never destroyed: threads that a library stops from its own unload hook (after
// this library's static objects may already be gone) still ask for the time.
SystemClock& TheSystemClock() {
  static SystemClock* const clock = new SystemClock;
  return *clock;
}

std::atomic<Clock*> g_installed{nullptr};

}  // namespace

Clock& CurrentClock() {
  Clock* c = g_installed.load(std::memory_order_acquire);
  return c != nullptr ? *c : TheSystemClock();
}

void InstallClock(Clock* clock) { g_installed.store(clock, std::memory_order_release); }

}  // namespace vmr::platform
