// The console's help file: the topics shown for a help context (a menu item's
// command id + 0x10000, a dialog's id + 0x20000).
//
// The file is plain text, one topic after another:
//   # a comment line (ignored), like blank lines between topics
//   [18012] Preferences
//   One or more lines of text; they are joined with single spaces.
// A header line is "[" + the context in hexadecimal (1 to 8 digits) + "] " + the
// title. Text lines belong to the header above them.
//
// What a caller may rely on:
// - Parsing is strict and bounded: the first bad line (text before any header, a
//   malformed header, a context given twice, a topic without text, a line longer
//   than kMaxHelpLine, too many topics, a file larger than kMaxHelpFileSize) stops
//   it, and Error() names the line number and what is wrong. Nothing is guessed.
// - After a failed Parse or Load the file holds no topics.
// Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::console {

inline constexpr std::string_view kHelpFileName = "vxmgr.help";
inline constexpr size_t kMaxHelpFileSize = 1 << 20;
inline constexpr size_t kMaxHelpLine = 1000;
inline constexpr size_t kMaxHelpTopics = 4096;

struct HelpTopic {
  uint32_t context = 0;
  std::string title;
  std::string text;
};

struct HelpFileError {
  size_t line = 0;  // 1-based; 0 for the file as a whole
  std::string message;
};

class RHelpFile {
 public:
  bool Parse(std::string_view content);
  bool Load(const std::filesystem::path& path);

  // The topic of `context`, or null.
  const HelpTopic* Find(uint32_t context) const;
  const std::vector<HelpTopic>& Topics() const { return topics_; }
  const HelpFileError& Error() const { return error_; }
  // "line N: message" (or the message alone for the whole file).
  std::string ErrorText() const;

 private:
  bool Fail(size_t line, std::string message);

  std::vector<HelpTopic> topics_;  // sorted by context after a successful parse
  HelpFileError error_;
};

// Loads kHelpFileName from the first of `folders` that has it. False when none
// has it or the one found is bad (its error is then in file.Error()).
bool LoadHelpFile(RHelpFile& file, const std::vector<std::filesystem::path>& folders);

}  // namespace vmr::console
