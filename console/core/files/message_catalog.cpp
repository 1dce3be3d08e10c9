/*
 * Loads message catalogues, which are text files of numbered message templates, and expands an
 * event's message part into text. FormatMessage takes the catalogue name and the message number
 * from the part. It reuses a catalogue already loaded under the same name regardless of case, or
 * loads one from the first folder that has it. It then looks up the number and substitutes up to
 * kEvMaxArgs typed parameters read from the part. A loaded catalogue stays in the set, which holds
 * at most kMaxCatalogs, and each catalogue records its load position as its index.
 */
#include "console/core/files/message_catalog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "api/service_records.h"
#include "console/core/files/string_table.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

bool IsDelimiter(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsNewline(char c) { return c == '\n' || c == '\r'; }

// Reads the next piece of a line from `text` at *pos, as a C library reads lines into
// a 256-byte buffer: at most kMaxCatalogLine characters, the newline included when
// it fits; a NUL ends what the piece holds.
bool ReadPiece(std::string_view text, size_t* pos, std::string* piece) {
  if (*pos >= text.size()) return false;
  size_t length = std::min(kMaxCatalogLine, text.size() - *pos);
  const size_t newline = text.find('\n', *pos);
  // A newline within the first kMaxCatalogLine characters ends the piece just after it. A longer
  // line is split, and its remainder becomes the next piece.
  if (newline != std::string_view::npos && newline - *pos < length) length = newline - *pos + 1;
  std::string_view taken = text.substr(*pos, length);
  *pos += length;
  // Text after a NUL is dropped from the piece, but pos still moves past it.
  piece->assign(taken.substr(0, taken.find('\0')));
  return true;
}

// A piece counts as a line unless it is empty or starts with a newline, so blank lines are not
// counted.
bool Counted(const std::string& piece) { return !piece.empty() && piece[0] != '\n'; }

// A code in decimal, or in hexadecimal after "0x" or "0X"; false for anything else.
bool ParseCode(std::string_view token, int32_t* code) {
  int base = 10;
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    base = 16;
    token.remove_prefix(2);
  }
  // At most 10 digits are allowed after any prefix. The limit below then refuses 4294967296, while
  // 4294967295 or 0xFFFFFFFF is stored as -1 in the signed code.
  if (token.empty() || token.size() > 10) return false;
  uint64_t v = 0;
  for (char c : token) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return false;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (v > 0xFFFFFFFFull) return false;
  *code = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool ParseLine(const std::string& line, RMessageCatalog::Entry* entry) {
  size_t start = 0;
  while (start < line.size() && IsDelimiter(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !IsDelimiter(line[end])) ++end;
  if (end == start) return false;
  if (!ParseCode(std::string_view(line).substr(start, end - start), &entry->code)) return false;
  entry->defined = true;
  if (end >= line.size()) return true;  // only a code: the default text
  // The single delimiter after the code is skipped, and newlines and carriage returns are trimmed
  // from both ends of the rest, so "12 Disk full\n" gives code 12 and "Disk full". Spaces are
  // kept.
  std::string text = line.substr(end + 1);
  size_t a = 0, b = text.size();
  while (a < b && IsNewline(text[a])) ++a;
  while (b > a && IsNewline(text[b - 1])) --b;
  text = text.substr(a, b - a);
  // A text that trims to nothing leaves the entry's default text in place.
  if (!text.empty()) entry->text = std::move(text);
  return true;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The message file a request names: it must end within its 16 bytes and be a plain
// file name (no directory, nothing that leaves the catalogue folder).
bool FileNameOf(const uint8_t* part, std::string* name) {
  const uint8_t* p = part + message_part::kFile;
  const void* nul = std::memchr(p, 0, message_part::kFileSize);
  if (!nul) return false;
  name->assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
  if (name->empty() || *name == "." || *name == "..") return false;
  return name->find_first_of("/\\") == std::string::npos;
}

std::string ParameterValue(const uint8_t* part, size_t i) {
  // Each parameter is a kEvArgSize record that starts with a u32 type and a u32 value.
  const uint8_t* arg = part + message_part::kArgs + i * api::kEvArgSize;
  const uint32_t type = platform::LoadU32(arg);
  const uint32_t value = platform::LoadU32(arg + 4);
  char buffer[16];
  switch (type) {
    case api::kArgString: {
      // The string must start inside the area and end (NUL) there, within the length
      // limit; anything else is substituted as an empty string.
      if (value >= message_part::kStringsSize) return {};
      const uint8_t* s = part + message_part::kStrings + value;
      const size_t room = message_part::kStringsSize - value;
      const void* nul = std::memchr(s, 0, room);
      if (!nul) return {};
      const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - s);
      if (length > kMaxStringParameter) return {};
      return std::string(reinterpret_cast<const char*>(s), length);
    }
    case api::kArgChar: {
      const char c = static_cast<char>(value & 0xFF);
      // Only the value's low byte is used, and a NUL gives an empty string.
      return c ? std::string(1, c) : std::string();
    }
    case api::kArgHex:
      std::snprintf(buffer, sizeof buffer, "%x", value);
      return buffer;
    case api::kArgDecimal:
      // The decimal type prints the value as signed, so 0xFFFFFFFF gives -1, while the hex type
      // prints it as ffffffff.
      std::snprintf(buffer, sizeof buffer, "%d", static_cast<int32_t>(value));
      return buffer;
    default:
      return {};
  }
}

}  // namespace

bool RMessageCatalog::Load(const std::filesystem::path& path, const std::string& name,
                           int32_t load_index) {
  // The name comes from a managed server's event: only a regular file of bounded
  // size is read, so a pipe or a device under it never blocks nor floods the console.
  std::string text;
  if (platform::ReadWholeFile(path, kMaxCatalogFile, &text) != 0) return false;
  std::string piece;
  size_t count = 0;
  // The first pass only counts lines. A file with no counted line makes Load return false and
  // change nothing.
  for (size_t pos = 0; ReadPiece(text, &pos, &piece);) count += Counted(piece) ? 1 : 0;
  if (count == 0) return false;
  // The second reading takes one piece per counted line of the first.
  std::vector<Entry> entries(count);
  size_t pos = 0;
  // The second pass takes the first count pieces in order. A piece that does not parse, such as a
  // blank line, leaves its entry undefined, so Find skips it.
  for (size_t i = 0; i < count && ReadPiece(text, &pos, &piece); ++i) {
    Entry e;
    if (ParseLine(piece, &e)) entries[i] = std::move(e);
  }
  entries_ = std::move(entries);
  file_name_ = name;
  load_index_ = load_index;
  return true;
}

const std::string* RMessageCatalog::Find(uint32_t number) const {
  // Codes are stored signed, so the number is reinterpreted bit for bit. When a code repeats, the
  // first defined entry wins.
  const auto code = static_cast<int32_t>(number);
  for (const Entry& e : entries_) {
    if (e.defined && e.code == code) return &e.text;
  }
  return nullptr;
}

RMessageCatalogSet::RMessageCatalogSet(std::filesystem::path folder) {
  folders_.push_back(std::move(folder));
}

RMessageCatalog* RMessageCatalogSet::Lookup(const std::string& name) {
  for (auto& c : catalogs_) {
    if (SameNoCase(c->FileName(), name)) return c.get();
  }
  return nullptr;
}

RMessageCatalog* RMessageCatalogSet::LoadCatalog(const std::string& name) {
  if (catalogs_.size() >= kMaxCatalogs) return nullptr;
  std::filesystem::path path;
  for (const auto& folder : folders_) {
    // An empty path from FindCatalogueFile is taken as not found in that folder, and the search
    // moves on to the next one.
    if (!(path = api::FindCatalogueFile(folder, name)).empty()) break;
  }
  if (path.empty()) return nullptr;
  auto catalog = std::make_unique<RMessageCatalog>();
  // The load index is the catalogue's position in catalogs_ once it is appended. A failed load
  // appends nothing, so the indices stay dense.
  if (!catalog->Load(path, name, static_cast<int32_t>(catalogs_.size()))) return nullptr;
  catalogs_.push_back(std::move(catalog));
  return catalogs_.back().get();
}

std::string RMessageCatalogSet::FormatMessage(const uint8_t* part) {
  std::string name;
  RMessageCatalog* catalog = nullptr;
  if (FileNameOf(part, &name)) {
    catalog = Lookup(name);
    if (!catalog) catalog = LoadCatalog(name);
  }
  // A bad file name, a missing file, a full set and an unreadable catalogue all give the same
  // console string.
  if (!catalog) return std::string(ConsoleString(kStrMessageFileNotAvailable));
  const std::string* text = catalog->Find(platform::LoadU32(part + message_part::kNumber));
  if (!text) return std::string(ConsoleString(kStrDescriptionNotAvailable));
  // The argument-count byte of the part is capped at kEvMaxArgs.
  const size_t count = std::min<size_t>(part[message_part::kArgCount], api::kEvMaxArgs);
  // With no parameters, or an empty template, the template is returned as it is, with any
  // placeholders left in it.
  if (count == 0 || text->empty()) return *text;
  std::vector<std::string> values;
  values.reserve(count);
  for (size_t i = 0; i < count; ++i) values.push_back(ParameterValue(part, i));
  return SubstituteParameters(*text, values);
}

std::string RMessageCatalogSet::FormatStatus(uint32_t status) {
  uint8_t part[message_part::kSize] = {};
  // A zeroed part with an argument count of 0, so the status text comes back without substitution,
  // or as one of the not-available strings.
  platform::StoreText(part + message_part::kFile, message_part::kFileSize, kStatusCatalogFile);
  platform::StoreU32(part + message_part::kNumber, status);
  return FormatMessage(part);
}

std::string SubstituteParameters(std::string_view text, const std::vector<std::string>& values) {
  struct Claim {
    size_t pos, length, value;
  };
  std::vector<Claim> claims;
  // Each value claims only the first occurrence of its placeholder that no earlier value has
  // already claimed. Later occurrences stay as text.
  auto overlaps = [&claims](size_t pos, size_t length) {
    for (const Claim& c : claims) {
      if (pos < c.pos + c.length && c.pos < pos + length) return true;
    }
    return false;
  };
  // With the text "a %2 b %1 %1" and the values x and y, %1 claims offset 7 and %2 claims offset
  // 2, giving "a y b x %1".
  for (size_t i = 0; i < values.size() && i < api::kEvMaxArgs; ++i) {
    const std::string placeholder = "%" + std::to_string(i + 1);
    for (size_t pos = text.find(placeholder); pos != std::string_view::npos;
         pos = text.find(placeholder, pos + 1)) {
      if (overlaps(pos, placeholder.size())) continue;
      claims.push_back({pos, placeholder.size(), i});
      break;
    }
  }
  // Claims are made in value order but spliced in text order, so they are sorted by position
  // first.
  std::sort(claims.begin(), claims.end(),
            [](const Claim& a, const Claim& b) { return a.pos < b.pos; });
  std::string out;
  size_t at = 0;
  for (const Claim& c : claims) {
    out.append(text.substr(at, c.pos - at));
    out.append(values[c.value]);
    at = c.pos + c.length;
  }
  out.append(text.substr(at));
  return out;
}

RMessageCatalogSet& MessageCatalogs() {
  // Created on the first call and shared by every later caller.
  static RMessageCatalogSet set;
  return set;
}

}  // namespace vmr::console
