/*
 * Collects the shared formatting helpers and the fixed words the configuration objects show.
 * Format prints printf-style into a std::string of any length. The lookup functions map numeric
 * codes from the service (RAID types, utility jobs, SCSI peripheral types, channel numbers) to
 * their display words, and return an empty or placeholder text for codes they do not know.
 */
#include "console/config/objects/config_texts.h"

#include <cstdio>
#include <vector>

namespace vmr::console::config {

// Measures first and then prints. The first vsnprintf consumes its argument list, so a copy made
// with va_copy feeds the second pass. An empty result or a negative return leaves the output
// empty.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    out.assign(buffer.data(), static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

// Codes outside the listed ones, such as 2 or 16, return an empty view, which a caller can test
// with empty().
std::string_view RaidTypeText(uint32_t code) {
  switch (code) {
    case 1: return "RAID 0";
    case 3: return "RAID 1";
    case 4: return "RAID 3";
    case 5: return "RAID 4";
    case 6: return "RAID 0/1";
    case 7: return "RAID 5";
    case 8: return "Volume set";
    case 9: return "Unsupported type";
    case 10: return "Concatenated mirrors";
    case 11: return "Snapshot";
    case 12: return "Volume of stripes";
    case 13: return "Volume of RAID3";
    case 14: return "Volume of RAID5";
    case 15: return "Snapshotted";
    case 32: return "Mirrored RAID";
    case 33: return "Convertible RAID";
    default: return {};
  }
}

std::string_view UtilityWord(uint32_t code) {
  switch (code) {
    case 1: return "reconstructing";
    case 2: return "formatting";
    case 3: return "initializing";
    case 5: return "converting";
    case 6: return "verifying";
    case 13: return "expanding/converting";
    default: return {};
  }
}

// Only the codes that UtilityWord knows have a sentence; any other code returns an empty string
// without formatting.
std::string UtilitySentence(uint32_t code, const std::string& array_name) {
  const char* format = nullptr;
  switch (code) {
    case 1: format = "reconstructing array '%s'"; break;
    case 2: format = "formatting array '%s'"; break;
    case 3: format = "initializing array '%s'"; break;
    case 5: format = "converting array '%s'"; break;
    case 6: format = "verifying array '%s'"; break;
    case 13: format = "converting/expanding array '%s'"; break;
    default: return {};
  }
  return Format(format, array_name.c_str());
}

std::string ChannelLetter(uint32_t number) {
  // Numbers above 25 fall back to 'A', so 30 reads "A" rather than a character past 'Z'.
  return std::string(1, static_cast<char>('A' + (number > 25 ? 0 : number)));
}

std::string_view DeviceTypeText(uint32_t type) {
  constexpr std::string_view kTexts[] = {
      "Disk Drive", "tape drive", "printer", "processor",      "WORM",       "CD ROM",
      "scanner",    "optical drive", "changer", "communications", "prepress A", "prepress B"};
  // There are twelve entries, for types 0 to 11; type 12 and above read as the shared unknown
  // word.
  return type < std::size(kTexts) ? kTexts[type] : std::string_view(text::kUnknown);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace vmr::console::config
