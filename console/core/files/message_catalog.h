// The console's message catalogues: events of the service carry no text, only a
// message file, a message number and up to ten typed parameters. RMessageCatalog is
// one loaded file of numbered texts; RMessageCatalogSet loads each named file once
// (at most ten), looks numbers up and substitutes the parameters for %1 .. %10. The
// same set turns the console's own status codes into text through "vxmgr.ems".
//
// What a caller may rely on:
// - Formatting never fails: a missing file, an unknown number or a bad request give
//   the console's fixed texts ("Message File is not available.", "Description Not
//   Available").
// - Only a regular file of at most kMaxCatalogFile bytes is read as a catalogue: the
//   name comes from a managed server's event, and a pipe, a device or a folder under
//   it is refused without blocking (the event gets the "not available" text).
// - Everything in a message request is bounded: the file name must end (NUL) within
//   its 16 bytes and may not name a path; a string parameter must start inside the
//   86-byte string area and end there; at most ten parameters are read.
// - Substitution is one pass over the catalogue's text: a parameter value that holds
//   "%2" is inserted as it is and never expanded.
// Single-threaded (the console's user-interface thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_records.h"

namespace vmr::console {

// The message part of an event (and of a server log entry), from its file name on.
namespace message_part {
inline constexpr size_t kFile = 0;  // 16 bytes, NUL-terminated
inline constexpr size_t kFileSize = api::kEvMessageFileSize;
inline constexpr size_t kNumber = api::kEvMessageNumber - api::kEvMessageFile;  // u32
inline constexpr size_t kArgCount = api::kEvArgCount - api::kEvMessageFile;     // u8
inline constexpr size_t kArgs = api::kEvArgs - api::kEvMessageFile;             // 10 x (u32, u32)
inline constexpr size_t kStrings = api::kEvStringArea - api::kEvMessageFile;    // 86 bytes
inline constexpr size_t kStringsSize = api::kEvStringAreaSize;
inline constexpr size_t kSize = kStrings + kStringsSize;
static_assert(api::kEvMessageFile + kSize == api::kEventSize);
}  // namespace message_part

// The console's own catalogue of status texts.
inline constexpr std::string_view kStatusCatalogFile = "vxmgr.ems";
// At most this many catalogues are loaded; events naming further files get the
// "not available" text.
inline constexpr size_t kMaxCatalogs = 10;
// A string parameter longer than this is substituted as an empty string.
inline constexpr size_t kMaxStringParameter = 32;
// Lines are read in pieces of at most this many characters.
inline constexpr size_t kMaxCatalogLine = 255;
// A catalogue file longer than this is not read (the service's are a few kilobytes).
inline constexpr size_t kMaxCatalogFile = 1024 * 1024;
inline constexpr std::string_view kCatalogDefaultText = "Description not available";

class RMessageCatalog {
 public:
  struct Entry {
    int32_t code = -1;
    std::string text{kCatalogDefaultText};
    bool defined = false;  // false for an empty line, which still uses up an entry
  };

  // Reads the file; false when it cannot be opened, is not a regular file, is longer
  // than kMaxCatalogFile or has no counted line.
  bool Load(const std::filesystem::path& path, const std::string& name, int32_t load_index);

  int32_t LoadIndex() const { return load_index_; }
  const std::string& FileName() const { return file_name_; }
  size_t EntryCount() const { return entries_.size(); }
  const std::vector<Entry>& Entries() const { return entries_; }
  // The text of the first entry with this code; nullptr when none.
  const std::string* Find(uint32_t number) const;

 private:
  int32_t load_index_ = -1;
  std::string file_name_;
  std::vector<Entry> entries_;
};

class RMessageCatalogSet {
 public:
  // Catalogue files are looked for in `folder` (the console's working directory),
  // then in the further folders added, their names compared without regard to case.
  explicit RMessageCatalogSet(std::filesystem::path folder = ".");

  // The text of a message part (message_part::kSize bytes).
  std::string FormatMessage(const uint8_t* part);
  std::string FormatEvent(const api::ApiEvent& event) {
    return FormatMessage(event.data() + api::kEvMessageFile);
  }
  // The text of a console status code from "vxmgr.ems".
  std::string FormatStatus(uint32_t status);

  void SetFolder(std::filesystem::path folder) { folders_ = {std::move(folder)}; }
  // A further folder to look in (the service's, where its own catalogues lie).
  void AddFolder(std::filesystem::path folder) { folders_.push_back(std::move(folder)); }
  const std::vector<std::filesystem::path>& Folders() const { return folders_; }
  size_t Count() const { return catalogs_.size(); }
  void Clear() { catalogs_.clear(); }

 private:
  RMessageCatalog* Lookup(const std::string& name);
  RMessageCatalog* LoadCatalog(const std::string& name);

  std::vector<std::filesystem::path> folders_;
  std::vector<std::unique_ptr<RMessageCatalog>> catalogs_;
};

// Fills a template: for each parameter i from 1, the first "%i" of the template not
// already taken is replaced by values[i-1]; a placeholder that does not occur is
// skipped. One pass over the template: values are never searched.
std::string SubstituteParameters(std::string_view text, const std::vector<std::string>& values);

// The console's catalogue set (created on first use, emptied at exit).
RMessageCatalogSet& MessageCatalogs();

}  // namespace vmr::console
