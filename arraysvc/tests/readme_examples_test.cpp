// The control lines that README.md gives as examples work, as written and in their
// order, on a real arraysvc with the default configuration, sent the way the README
// says (`arraysvc --control <line>`). The lines are read from the README itself, so
// that the two cannot drift apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

// The paragraph on the control pipe, and the words after which its examples stand.
constexpr const char* kParagraphStart = "`arraysvc` takes faults on its control pipe";
constexpr const char* kExamplesStart = "these lines work, in this order:";

// The code spans that follow kExamplesStart in the README's control-pipe paragraph
// (which ends at the first blank line); empty when either is missing.
std::vector<std::string> ReadmeExamples(const std::string& readme) {
  size_t start = readme.find(kParagraphStart);
  if (start == std::string::npos) return {};
  size_t end = readme.find("\n\n", start);
  std::string paragraph = readme.substr(start, end == std::string::npos ? end : end - start);
  for (char& ch : paragraph)
    if (ch == '\n') ch = ' ';  // sentences and code spans may wrap
  size_t at = paragraph.find(kExamplesStart);
  if (at == std::string::npos) return {};
  std::vector<std::string> lines;
  for (at = paragraph.find('`', at); at != std::string::npos; at = paragraph.find('`', at)) {
    size_t close = paragraph.find('`', at + 1);
    if (close == std::string::npos) break;
    lines.push_back(paragraph.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  return lines;
}

// Runs `arraysvc --control <line>` through the shell, as a reader would type it;
// false with what it printed when it did not answer "ok".
bool RunControl(const std::string& line, std::string* answer) {
  const char* bin = std::getenv("VMR_BIN_DIR");
  std::string command =
      "'" + (std::filesystem::path(bin ? bin : ".") / "arraysvc").string() + "' --control " + line;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char buf[512];
  answer->clear();
  while (std::fgets(buf, sizeof buf, pipe)) *answer += buf;
  int status = ::pclose(pipe);
  return status == 0 && answer->rfind("ok", 0) == 0;
}

TEST(ReadmeExamples, ControlLinesWorkOnTheDefaultConfiguration) {
  const char* src = std::getenv("VMR_TEST_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(src ? src : ".") / "README.md");
  ASSERT_TRUE(in) << "README.md not found";
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> examples = ReadmeExamples(text.str());
  ASSERT_FALSE(examples.empty()) << "no control examples after \"" << kExamplesStart << "\"";

  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());
  for (const auto& line : examples) {
    std::string answer;
    EXPECT_TRUE(RunControl(line, &answer)) << "`" << line << "` answered: " << answer;
  }
}

}  // namespace
}  // namespace vmr::arraysvc::test
