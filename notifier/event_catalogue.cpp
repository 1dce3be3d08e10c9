#include "notifier/event_catalogue.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "api/service_records.h"

namespace vmr::notifier {
namespace {

bool Delimiter(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// The word read as a decimal number, as atoi reads it: leading sign and digits, 0
// when there are none; out of range values are held at the ends.
int32_t DecimalWord(const std::string& word) {
  size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  int64_t value = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    value = value * 10 + (word[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

// The file for reading: a regular file only, opened without waiting (a pipe or a
// device named like a catalogue must not hold the notifier up), and not through a
// link when `no_link`.
FILE* OpenRegularFile(const std::filesystem::path& file, bool no_link) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (no_link ? O_NOFOLLOW : 0));
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* in = ::fdopen(fd, "rb");
  if (in == nullptr) ::close(fd);
  return in;
}

// The next line without its line feed, cut at kMaxCatalogueLine characters: the
// rest of a longer line is read past, never held. False at the end of the file.
bool ReadBoundedLine(FILE* in, std::string* line) {
  line->clear();
  int c = std::getc(in);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(in)) {
    if (line->size() < kMaxCatalogueLine) line->push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

CatalogueEntry ParseCatalogueLine(const std::string& line) {
  CatalogueEntry entry;
  size_t end = 0;
  while (end < line.size() && !Delimiter(line[end])) ++end;
  // No word, or nothing after the word and its delimiter: a closing entry.
  if (end == 0 || end + 1 >= line.size()) return entry;
  if (line[end] == '\n') return entry;
  std::string text = line.substr(end + 1);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  entry.number = DecimalWord(line.substr(0, end));
  entry.text = std::move(text);
  return entry;
}

bool EventCatalogue::Load(const std::filesystem::path& file, std::string path, bool no_link) {
  FILE* in = OpenRegularFile(file, no_link);
  if (in == nullptr) return false;
  std::vector<CatalogueEntry> entries;
  bool within = true;
  for (std::string line; within && ReadBoundedLine(in, &line);) {
    if (line.empty()) continue;  // a blank line is no entry
    within = entries.size() < kMaxCatalogueEntries;
    if (within) entries.push_back(ParseCatalogueLine(line + "\n"));
  }
  std::fclose(in);
  if (!within || entries.empty()) return false;
  entries_ = std::move(entries);
  path_ = std::move(path);
  return true;
}

const std::string& EventCatalogue::Find(int32_t number) const {
  static const std::string kNone;
  for (const auto& entry : entries_) {
    if (entry.number == number) return entry.text;
  }
  return kNone;
}

bool CatalogueTable::Load(const std::string& dir, const std::string& name) {
  return LoadFrom(dir, name, dir, false);
}

bool CatalogueTable::LoadAs(const std::string& dir, const std::string& name, const std::string& listed_dir) {
  return LoadFrom(dir, name, listed_dir, true);
}

bool CatalogueTable::LoadFrom(const std::string& dir, const std::string& name, const std::string& listed_dir,
                              bool no_link) {
  if (catalogues_.size() >= kMaxCatalogues || dir.empty()) return false;
  std::filesystem::path file = std::filesystem::path(dir) / name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    file = api::FindCatalogueFile(dir, name);
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return false;
  }
  auto catalogue = std::make_unique<EventCatalogue>();
  if (!catalogue->Load(file, listed_dir + name, no_link)) return false;
  catalogues_.push_back(std::move(catalogue));
  return true;
}

const EventCatalogue* CatalogueTable::Match(const std::string& path) const {
  for (const auto& catalogue : catalogues_) {
    if (::strcasecmp(catalogue->path().c_str(), path.c_str()) == 0) return catalogue.get();
  }
  return nullptr;
}

}  // namespace vmr::notifier
