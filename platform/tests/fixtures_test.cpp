/*
 * Checks two fixtures that stand in for global state while they live. TempRoot points VMR_ROOT at
 * a fresh directory; on destruction it removes that directory with its contents and restores the
 * earlier value, or unsets the variable when there was none. FakeClock installs itself as the
 * current clock, counts sleeps and real waits, and gives the system clock back when destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::testing {
namespace {

using std::chrono::milliseconds;

TEST(PlatformTempRootTest, GivesAFreshRootAndPutsTheOldOneBack) {
  ::setenv("VMR_ROOT", "/tmp/vmr-outer", 1);
  std::filesystem::path made;
  {
    TempRoot root;
    made = root.path();
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(std::string(std::getenv("VMR_ROOT")), made.string());
    EXPECT_LT(made.string().size(), 32u);
    std::filesystem::create_directories(made / "sem");
  }
  // The root is removed even with a subfolder in it, such as sem here.
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_EQ(std::string(std::getenv("VMR_ROOT")), "/tmp/vmr-outer");
  ::unsetenv("VMR_ROOT");
  { TempRoot root; }
  EXPECT_EQ(std::getenv("VMR_ROOT"), nullptr);
}

TEST(PlatformFakeClockTest, StandsInForTheSystemClockWhileItLives) {
  platform::Clock* system = &platform::CurrentClock();
  {
    FakeClock clock;
    EXPECT_EQ(&platform::CurrentClock(), &clock);
    auto start = clock.Now();
    clock.Sleep(milliseconds(2000));
    clock.Sleep(milliseconds(2000));
    EXPECT_EQ(clock.TotalSlept(), milliseconds(4000));
    EXPECT_EQ(clock.SleepCount(), 2);
    // A long real wait is capped at kRealSlice per call, while a short one is returned as asked.
    EXPECT_EQ(clock.RealWait(milliseconds(5000)), FakeClock::kRealSlice);
    EXPECT_EQ(clock.RealWait(milliseconds(2)), milliseconds(2));
    EXPECT_EQ(clock.TotalWaited(), milliseconds(5002));
    EXPECT_EQ(clock.WaitCount(), 2);
    clock.Advance(milliseconds(10));
    // Virtual time moves with every sleep, wait and Advance: 4000 + 5002 + 10 = 9012 ms.
    // TotalSlept counts only the sleeps.
    EXPECT_EQ(clock.Now() - start, milliseconds(9012));
    EXPECT_EQ(clock.Elapsed(), milliseconds(9012));
    EXPECT_EQ(clock.TotalSlept(), milliseconds(4000));
  }
  EXPECT_EQ(&platform::CurrentClock(), system);
  // Once the fake is gone, the system clock waits the full request.
  EXPECT_EQ(platform::CurrentClock().RealWait(milliseconds(5000)), milliseconds(5000));
}

}  // namespace
}  // namespace vmr::testing
