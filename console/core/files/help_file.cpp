/*
 * Parses the help file's text into topics, each keyed by a hexadecimal context, line by line, and
 * stops at the first bad line. Parse clears the topics and the error first, and Fail clears the
 * topics again, so a failed parse leaves none and records the line and the reason. A successful
 * parse sorts the topics by context, which Find's binary search relies on. LoadHelpFile reads the
 * file from the first folder that has it.
 */
#include "console/core/files/help_file.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/atomic_file.h"

namespace vmr::console {

namespace {

// Accepts hex digits in either case.
bool HexValue(char c, uint32_t* v) {
  if (c >= '0' && c <= '9') *v = static_cast<uint32_t>(c - '0');
  else if (c >= 'a' && c <= 'f') *v = static_cast<uint32_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') *v = static_cast<uint32_t>(c - 'A' + 10);
  else return false;
  return true;
}

// "[hex] title": false for anything else.
bool ParseHeader(std::string_view line, uint32_t* context, std::string_view* title) {
  const size_t close = line.find(']');
  // The position of close limits the context to 1 to 8 digits. For example, "[18012] Preferences"
  // has close at 6, which is five digits, and gives context 0x18012.
  if (line.empty() || line[0] != '[' || close == std::string_view::npos || close < 2 || close > 9) return false;
  uint32_t value = 0;
  for (size_t i = 1; i < close; ++i) {
    uint32_t digit = 0;
    if (!HexValue(line[i], &digit)) return false;
    value = value << 4 | digit;
  }
  // Exactly one space must follow the bracket. A title that is empty once trailing spaces are
  // removed, or that starts with a second space, is refused.
  if (close + 1 >= line.size() || line[close + 1] != ' ') return false;
  std::string_view rest = line.substr(close + 2);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  if (rest.empty() || rest.front() == ' ') return false;
  *context = value;
  *title = rest;
  return true;
}

bool Blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

bool RHelpFile::Fail(size_t line, std::string message) {
  topics_.clear();
  error_ = {line, std::move(message)};
  return false;
}

std::string RHelpFile::ErrorText() const {
  if (error_.line == 0) return error_.message;
  return "line " + std::to_string(error_.line) + ": " + error_.message;
}

bool RHelpFile::Parse(std::string_view content) {
  topics_.clear();
  error_ = {};
  if (content.size() > kMaxHelpFileSize) return Fail(0, "the file is larger than 1 MiB");
  size_t number = 0;
  size_t header_line = 0;
  // True when no topic is open yet or the last one has text. It is checked at each new header and
  // at the end, so a header followed only by blank and comment lines fails on the header's own
  // line number.
  auto topic_done = [&]() { return topics_.empty() || !topics_.back().text.empty(); };
  while (!content.empty()) {
    ++number;
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    // A CRLF ending is accepted: the carriage return is dropped before the length check.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxHelpLine) return Fail(number, "the line is longer than 1000 characters");
    if (line.find('\0') != std::string_view::npos) return Fail(number, "the line holds a NUL character");
    // Blank and comment lines are skipped anywhere, even between text lines of one topic, and do
    // not break the join.
    if (Blank(line) || line[0] == '#') continue;
    if (line[0] == '[') {
      uint32_t context = 0;
      std::string_view title;
      if (!ParseHeader(line, &context, &title)) return Fail(number, "a topic header is \"[hex context] title\"");
      if (!topic_done()) return Fail(header_line, "the topic has no text");
      if (topics_.size() == kMaxHelpTopics) return Fail(number, "more than 4096 topics");
      // A linear scan over the topics read so far; the 4096-topic limit bounds this quadratic
      // check.
      if (std::any_of(topics_.begin(), topics_.end(), [&](const HelpTopic& t) { return t.context == context; })) {
        return Fail(number, "the context is given twice");
      }
      topics_.push_back({context, std::string(title), {}});
      header_line = number;
      continue;
    }
    if (topics_.empty()) return Fail(number, "text before the first topic header");
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::string& into = topics_.back().text;
    // Lines are trimmed and joined with one space, so "Open the" followed by "  file. " gives
    // "Open the file.".
    if (!into.empty()) into += ' ';
    into.append(text);
  }
  if (!topic_done()) return Fail(header_line, "the topic has no text");
  // Sorting happens only after every check passes. Until then topics_.back() is always the topic
  // being filled.
  std::sort(topics_.begin(), topics_.end(), [](const HelpTopic& a, const HelpTopic& b) { return a.context < b.context; });
  return true;
}

bool RHelpFile::Load(const std::filesystem::path& path) {
  // Only a regular file is read, without blocking and within the bound.
  std::string content;
  const int error = platform::ReadWholeFile(path, kMaxHelpFileSize, &content);
  if (error == EFBIG) return Fail(0, "the file is larger than 1 MiB");
  if (error != 0) return Fail(0, "cannot open " + path.string());
  return Parse(content);
}

const HelpTopic* RHelpFile::Find(uint32_t context) const {
  auto it = std::lower_bound(topics_.begin(), topics_.end(), context,
                             [](const HelpTopic& t, uint32_t c) { return t.context < c; });
  // lower_bound returns the first topic whose context is not below the one sought. It is a match
  // only when its context is equal.
  return it != topics_.end() && it->context == context ? &*it : nullptr;
}

bool LoadHelpFile(RHelpFile& file, const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path path = folder / std::string(kHelpFileName);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return file.Load(path);
  }
  // Parsing empty content clears both the topics and the error. So when no folder has the file,
  // the help is empty, the error text is empty, and the result is false.
  file.Parse({});
  return false;
}

}  // namespace vmr::console
