// The notifier's message catalogues: text files of numbered messages, one
// "<number> <text>" per line, that the array-management service installs beside
// itself. The notifier loads at most four of them and finds each by the path it was
// loaded from.
//
// What a caller may rely on: loading reads any file without crashing. Every line
// that does not start with a line feed becomes an entry; a line without a number
// word or without text after it becomes a closing entry (-1, empty text); texts are
// cut at kMaxCatalogueLine characters and lose their line feed. Not thread-safe:
// load the table before events are formatted from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vmr::notifier {

inline constexpr size_t kMaxCatalogues = 4;
// A line is read in one piece of at most this many characters; the rest is dropped.
inline constexpr size_t kMaxCatalogueLine = 255;
// A file with more entries is no catalogue: what a catalogue holds stays bounded
// (a line is bounded above, and a damaged line of any length is read past).
inline constexpr size_t kMaxCatalogueEntries = size_t{1} << 16;
inline constexpr int32_t kClosingNumber = -1;

struct CatalogueEntry {
  int32_t number = kClosingNumber;
  std::string text;
};

class EventCatalogue {
 public:
  // Reads `file`; false when it cannot be opened, is no regular file, has more than
  // kMaxCatalogueEntries entries or none; with `no_link`, also when `file` is a link. `path` is what the catalogue is found by afterwards.
  bool Load(const std::filesystem::path& file, std::string path, bool no_link = false);

  const std::string& path() const { return path_; }
  const std::vector<CatalogueEntry>& entries() const { return entries_; }
  // The text of the first entry with `number`; the closing entry's empty text when
  // there is none.
  const std::string& Find(int32_t number) const;

 private:
  std::string path_;
  std::vector<CatalogueEntry> entries_;
};

class CatalogueTable {
 public:
  // Loads `name` from `dir` (dir ends with its separator). The file is looked for by
  // its exact name first, then regardless of case. False when the table is full or
  // the file cannot be loaded (it is then skipped).
  bool Load(const std::string& dir, const std::string& name);
  // As Load, but the catalogue is found afterwards as if it lay in `listed_dir`: a
  // copy read from elsewhere stands in for the one its events name. That copy lies in
  // a folder of the machine root, so a link under its name is not followed.
  bool LoadAs(const std::string& dir, const std::string& name, const std::string& listed_dir);
  // The catalogue loaded from `path`, compared regardless of case; nullptr when none.
  const EventCatalogue* Match(const std::string& path) const;
  size_t size() const { return catalogues_.size(); }
  void Clear() { catalogues_.clear(); }

 private:
  bool LoadFrom(const std::string& dir, const std::string& name, const std::string& listed_dir, bool no_link);
  std::vector<std::unique_ptr<EventCatalogue>> catalogues_;
};

// One catalogue line as it was read (with its line feed, if any) made an entry.
CatalogueEntry ParseCatalogueLine(const std::string& line);

}  // namespace vmr::notifier
