/*
 * Tests the help file parser and loader. A topic starts with a bracketed hexadecimal number and a
 * title, and its text lines are trimmed and joined with single spaces. Any error rejects the whole
 * file and reports the first bad line. Further cases bound the file size and topic count and let
 * Load accept only a regular file.
 */
#include "console/core/files/help_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/damaged_file.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

TEST(HelpFileTest, ReadsTopicsJoiningTheirLines) {
  RHelpFile file;
  ASSERT_TRUE(file.Parse("# the console's help\n"
                         "\n"
                         "[2006D] Optimize performance\r\n"
                         "  Chooses the caching setting\n"
                         "for an array.  \n"
                         "\n"
                         "[1801e] Delete Server\n"
                         "Removes the server from the list.\n"))
      << file.ErrorText();
  ASSERT_EQ(file.Topics().size(), 2u);
  const HelpTopic* t = file.Find(0x2006D);
  ASSERT_NE(t, nullptr);
  // The CRLF ending is stripped from the title. For the text, leading and trailing spaces are
  // trimmed and the two lines join with one space.
  EXPECT_EQ(t->title, "Optimize performance");
  EXPECT_EQ(t->text, "Chooses the caching setting for an array.");
  ASSERT_NE(file.Find(0x1801E), nullptr);
  EXPECT_EQ(file.Find(0x1801E)->title, "Delete Server");
  // Lookup is by exact number, so a neighbour of an existing topic finds nothing.
  EXPECT_EQ(file.Find(0x1801F), nullptr);
}

TEST(HelpFileTest, TheFirstBadLineIsReportedAndNothingIsKept) {
  const std::string long_line(kMaxHelpLine + 1, 'x');
  // Each case names the 1-based line the error must report and a word its message must contain. A
  // topic without text is reported at its header's line.
  const struct {
    std::string content;
    size_t line;
    const char* what;
  } cases[] = {
      {"text first\n[10001] A\nx\n", 1, "text before"},
      {"[10001] A\nx\n[1000G] B\ny\n", 3, "header"},
      {"[10001] A\nx\n[] B\ny\n", 3, "header"},
      {"[123456789] A\nx\n", 1, "header"},
      {"[10001]A\nx\n", 1, "header"},
      {"[10001] \nx\n", 1, "header"},
      {"[10001 A\nx\n", 1, "header"},
      {"[10001] A\nx\n[10001] B\ny\n", 3, "twice"},
      {"[10001] A\n\n[10002] B\ny\n", 1, "no text"},
      {"[10001] A\nx\n[10002] B\n", 3, "no text"},
      {"[10001] A\n" + long_line + "\n", 2, "longer"},
      {std::string("[10001] A\nx\0y\n", 14), 2, "NUL"},
  };
  for (const auto& c : cases) {
    RHelpFile file;
    EXPECT_FALSE(file.Parse(c.content)) << c.content;
    EXPECT_EQ(file.Error().line, c.line) << c.content;
    EXPECT_NE(file.Error().message.find(c.what), std::string::npos) << file.ErrorText();
    EXPECT_TRUE(file.Topics().empty());
  }
}

TEST(HelpFileTest, SizeAndTopicCountAreBounded) {
  RHelpFile file;
  std::string many;
  for (size_t i = 0; i <= kMaxHelpTopics; ++i) many += "[" + std::to_string(i + 1) + "] T\nx\n";
  EXPECT_FALSE(file.Parse(many));
  EXPECT_EQ(file.Error().line, 2 * kMaxHelpTopics + 1);
  EXPECT_FALSE(file.Parse(std::string(kMaxHelpFileSize + 1, '#')));
  EXPECT_EQ(file.Error().line, 0u);
}

// Whatever stands under the help file's name is read without blocking and within
// its bound: a pipe, a device or a folder is refused like a missing file.
TEST(HelpFileTest, OnlyARegularFileIsRead) {
  vmr::testing::TempRoot root;
  const auto path = root.path() / std::string(kHelpFileName);
  for (const auto damage : {vmr::testing::Damage::kFifo, vmr::testing::Damage::kDevZero,
                            vmr::testing::Damage::kFolder, vmr::testing::Damage::kUnreadable}) {
    vmr::testing::MakeDamaged(path, damage, "[1] T\nx\n");
    RHelpFile file;
    EXPECT_FALSE(file.Load(path));
    EXPECT_EQ(file.Find(1), nullptr);
  }
  // The same content as a regular file loads, so the refusals above come from the kind of file,
  // not its text.
  vmr::testing::PutFile(path, "[1] T\nx\n");
  RHelpFile file;
  EXPECT_TRUE(file.Load(path));
  EXPECT_NE(file.Find(1), nullptr);
}

}  // namespace
}  // namespace vmr::console
