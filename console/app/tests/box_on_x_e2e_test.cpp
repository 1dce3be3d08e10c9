// The local console as installed, on a real X server (Xvfb, no window manager) against
// arraysvc, driven by the UI robot: a message box raised inside the Create Array wizard
// is drawn on the screen (its text, not one colour), read back from the screen over the
// box's place; Exit then ends the console with status 0. Skipped where Xvfb is not
// installed; the offscreen tests cover the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "testing/arraysvc_process.h"
#include "testing/robot_program.h"
#include "testing/temp_root.h"
#include "testing/xvfb_display.h"

namespace vmr::console {
namespace {

// Two drives, Next, Next with the name empty: "Array Name Required".
constexpr const char* kScript =
    "trigger Configuration\n"
    "trigger Create Array\n"
    "dialog Create Array\n"
    "pick 2\n"
    "press Add -->\n"
    "press Next >\n"
    "press Next >\n"
    "shot create-array-name-required\n"
    "box OK\n"
    "press Cancel\n"
    "gone\n"
    "trigger Exit\n";

TEST(BoxOnX, ABoxInsideTheCreateArrayWizardIsDrawnOnTheScreen) {
  testing::XvfbDisplay x;
  if (x.display().empty()) GTEST_SKIP() << "no Xvfb here";
  testing::TempRoot root;
  testing::ArraySvcProcess service(testing::ArraySvcProcess::Quiet());
  ASSERT_TRUE(service.running());
  testing::RobotProgram console("vmrlocal", root.path() / "console", kScript, {}, x.display());
  EXPECT_TRUE(console.WaitScript()) << console.Log();
  // Exit ends it cleanly on a display too (also under the leak checker, whose report
  // would make the status non-zero).
  int status = -1;
  EXPECT_TRUE(console.Ended(30000, &status));
  EXPECT_EQ(status, 0);
  const std::string log = console.Log();
  EXPECT_NE(log.find("box Array Name Required"), std::string::npos) << log;
  std::smatch colours;
  ASSERT_TRUE(std::regex_search(log, colours, std::regex("shot create-array-name-required colours (\\d+)"))) << log;
  // Background, text, icon and buttons: many colours; a box never drawn has one.
  EXPECT_GE(std::stoi(colours[1]), 8) << log;
  const std::filesystem::path shot = root.path() / "console" / "shots" / "create-array-name-required.png";
  std::error_code ignored;
  std::filesystem::create_directories(VMR_SHOTS_DIR, ignored);
  std::filesystem::copy_file(shot, std::filesystem::path(VMR_SHOTS_DIR) / "x-create-array-name-required.png",
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

}  // namespace
}  // namespace vmr::console
