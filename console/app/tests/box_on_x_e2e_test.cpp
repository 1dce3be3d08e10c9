// The consoles as installed, on a real X server (Xvfb, no window manager) against
// arraysvc, driven by the UI robot: a message box raised inside the Create Array wizard
// is drawn on the screen (its text, not one colour), read back from the screen over the
// box's place; Exit then ends the console with status 0. Both of the wizard's boxes:
// the one its Next raises (vmrdesk) and the one its Finish raises after the
// configuration changed under it (vmrlocal). Skipped where Xvfb is not installed; the
// offscreen tests cover the rest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "testing/arraysvc_process.h"
#include "testing/robot_program.h"
#include "testing/temp_root.h"
#include "testing/xvfb_display.h"

namespace vmr::console {
namespace {

struct BoxCase {
  const char* program;
  std::string script;
  // Sent to the service once the robot has logged `change_after` (empty: nothing).
  const char* change;
  const char* change_after;
  const char* box;
  const char* shot;
};

// The wizard with two drives chosen, on its Name and Type page.
constexpr const char* kToNamePage =
    "trigger Configuration\n"
    "trigger Create Array\n"
    "dialog Create Array\n"
    "pick 2\n"
    "press Add -->\n"
    "press Next >\n";

// Next with the name empty: "Array Name Required".
const std::string kNameRequired = std::string(kToNamePage) +
                                  "press Next >\n"
                                  "shot create-array-name-required\n"
                                  "box OK\n"
                                  "press Cancel\n"
                                  "gone\n"
                                  "trigger Exit\n";

// The wizard filled; a drive fails, whose critical event's box is closed (which also
// keeps the robot from pressing Finish before the drive failed); Finish finds the
// configuration changed.
const std::string kConfigurationChanged = std::string(kToNamePage) +
                                          "fill ONX\n"
                                          "press Next >\n"
                                          "dialog Critical Event Received\n"
                                          "press OK\n"
                                          "gone\n"
                                          "dialog Create Array\n"
                                          "press Finish\n"
                                          "shot create-array-configuration-changed\n"
                                          "box OK\n"
                                          "press Cancel\n"
                                          "gone\n"
                                          "trigger Exit\n";

const BoxCase kCases[] = {
    {"vmrdesk", kNameRequired, "", "", "Array Name Required", "create-array-name-required"},
    {"vmrlocal", kConfigurationChanged, "fail-drive 9", "ok fill ONX\nok press Next >",
     "The drives chosen for this operation are no longer free.", "create-array-configuration-changed"},
};

// Waits (bounded) until the robot has logged `line`.
bool WaitLogged(const testing::RobotProgram& console, const std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (console.Log().find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(BoxOnX, ABoxInsideTheCreateArrayWizardIsDrawnOnTheScreen) {
  for (const BoxCase& c : kCases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.box);
    testing::XvfbDisplay x;
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb here";
    testing::TempRoot root;
    testing::ArraySvcProcess service(testing::ArraySvcProcess::Quiet());
    ASSERT_TRUE(service.running());
    testing::RobotProgram console(c.program, root.path() / "console", c.script, {}, x.display());
    if (*c.change) {
      ASSERT_TRUE(WaitLogged(console, c.change_after)) << console.Log();
      ASSERT_EQ(service.Control(c.change).substr(0, 2), "ok");
    }
    EXPECT_TRUE(console.WaitScript()) << console.Log();
    // Exit ends it cleanly on a display too (also under the leak checker, whose report
    // would make the status non-zero).
    int status = -1;
    EXPECT_TRUE(console.Ended(30000, &status));
    EXPECT_EQ(status, 0);
    const std::string log = console.Log();
    EXPECT_NE(log.find(std::string("box ") + c.box), std::string::npos) << log;
    std::smatch shot_line;
    const std::regex shot_pattern(std::string("shot ") + c.shot + " colours (\\d+) alike (\\d+)");
    ASSERT_TRUE(std::regex_search(log, shot_line, shot_pattern)) << log;
    // Background, text, icon and buttons: many colours; a box never drawn has one.
    EXPECT_GE(std::stoi(shot_line[1]), 8) << log;
    // And the screen shows the box as it paints itself, not what lay under it.
    EXPECT_GE(std::stoi(shot_line[2]), 95) << log;
    const std::filesystem::path shot = root.path() / "console" / "shots" / (std::string(c.shot) + ".png");
    std::error_code ignored;
    std::filesystem::create_directories(VMR_SHOTS_DIR, ignored);
    std::filesystem::copy_file(shot, std::filesystem::path(VMR_SHOTS_DIR) / ("x-" + std::string(c.shot) + ".png"),
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
}

}  // namespace
}  // namespace vmr::console
