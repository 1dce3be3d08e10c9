/*
 * Records each scripted question's text, buttons and icon in parallel vectors before returning the
 * fixed answer, counts exact-text repeats, and creates the fixture's console folder under the
 * temporary root.
 */
#include "console/app/tests/support/console_test_support.h"

#include <algorithm>

namespace vmr::console::test_support {

BoxAnswer ScriptedQuestions::Ask(const std::string& text, BoxButtons shown, BoxIcon icon) {
  asked.push_back(text);
  buttons.push_back(shown);
  icons.push_back(icon);
  return answer;
}

int ScriptedQuestions::Count(const std::string& text) const {
  return static_cast<int>(std::count(asked.begin(), asked.end(), text));
}

ConsoleFolderTest::ConsoleFolderTest() : folder_(root_.path() / "console") {
  std::filesystem::create_directories(folder_);
}

}  // namespace vmr::console::test_support
