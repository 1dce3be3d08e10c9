// The local console as installed, offscreen against arraysvc, driven by the UI robot
// from the keyboard: a critical event's box closed by Return or by Escape leaves the
// next critical event a box of its own. The keys go the way a keyboard's go, through
// the platform to the window that has the keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/arraysvc_process.h"
#include "testing/robot_program.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

// Each box is waited for, closed from the keyboard, and seen gone.
constexpr const char* kScript =
    "dialog Critical Event Received\n"
    "key Return\n"
    "gone\n"
    "dialog Critical Event Received\n"
    "key Escape\n"
    "gone\n"
    "dialog Critical Event Received\n"
    "key Return\n"
    "gone\n";

// Waits (bounded) until the robot has logged `line` `times` times.
bool WaitLogged(testing::RobotProgram& console, const std::string& line, int times) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string log = console.Log();
    int seen = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++seen;
    if (seen >= times) return true;
    if (log.find("\nfail ") != std::string::npos || log.rfind("fail ", 0) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(AttentionKeysTest, EachCriticalEventHasItsBoxAfterOneClosedByTheKeyboard) {
  testing::TempRoot root;
  testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());
  testing::RobotProgram console("vmrlocal", root.path() / "console", kScript);

  // The console takes the events that come after it has looked at the service: one
  // now and then until the first box shows. Then one critical event at a time, the
  // next once the box before it is closed.
  bool first_box = false;
  for (int tries = 0; tries < 20 && !first_box; ++tries) {
    ASSERT_EQ(service.Control("raise-event 12 1 1").substr(0, 2), "ok");
    for (int i = 0; i < 60 && !first_box; ++i) {
      first_box = console.Log().find("ok dialog Critical Event Received") != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_TRUE(first_box) << console.Log();
  ASSERT_TRUE(WaitLogged(console, "ok gone", 1)) << console.Log();
  ASSERT_EQ(service.Control("raise-event 12 1 1").substr(0, 2), "ok");
  ASSERT_TRUE(WaitLogged(console, "ok gone", 2)) << "no box after one closed by Return, or not closed by Escape:\n" << console.Log();
  ASSERT_EQ(service.Control("raise-event 12 1 1").substr(0, 2), "ok");
  EXPECT_TRUE(console.WaitScript()) << "no box after one closed by Escape, or not closed by Return:\n" << console.Log();
}

}  // namespace
}  // namespace vmr::console
