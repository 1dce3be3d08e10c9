// What the console programs' tests share without a screen: a question box that
// answers as scripted, the guard that ends a console session however a test leaves
// it, and the fixture of a fresh machine root holding the console's data folder.
//
// What a caller may rely on: ScriptedQuestions keeps every question in order and
// answers each with `answer`; ShutdownOnExit calls Shutdown() once more at scope end
// (a second Shutdown() does nothing); ConsoleFolderTest's members are ready when the
// test's own SetUp() runs, and the root is removed after the test's own members are
// gone. Not thread-safe (the root changes the environment).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/app/console_session.h"
#include "console/core/model/element_classes.h"
#include "console/core/sessions/screen_ports.h"
#include "testing/temp_root.h"

namespace vmr::console::test_support {

// Answers every question of the console's box with `answer` and keeps, in order,
// the text and the buttons of each.
class ScriptedQuestions : public QuestionPort {
 public:
  BoxAnswer Ask(const std::string& text, BoxButtons buttons, BoxIcon icon) override;
  void Beep() override {}
  // How many times `text` was asked.
  int Count(const std::string& text) const;

  BoxAnswer answer = BoxAnswer::kOk;
  std::vector<std::string> asked;
  std::vector<BoxButtons> buttons;
  std::vector<BoxIcon> icons;  // beside `asked`
};

// Ends the console session however the test leaves its scope, so that a failed
// check leaves no relay running and no shared block behind.
struct ShutdownOnExit {
  ConsoleSession& session;
  ~ShutdownOnExit() { session.Shutdown(); }
};

// A fresh machine root (VMR_ROOT) for each test, the console's persistent classes
// registered, and the console's data folder, "console" in the root, made.
class ConsoleFolderTest : public ::testing::Test {
 protected:
  ConsoleFolderTest();

  vmr::testing::TempRoot root_;
  ElementClassRegistry classes_;
  std::filesystem::path folder_;
};

}  // namespace vmr::console::test_support
