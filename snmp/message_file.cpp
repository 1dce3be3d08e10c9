/*
 * Looks up numbered message texts in catalogue files and expands an event's message into trap
 * text. acyc_readmsgfile finds the file, read to a bound, and returns the text of the first line
 * that starts with the wanted number. acyc_formattrapmessage fetches the event's message that way
 * and replaces each %k with the event's k-th argument, formatted by its type.
 */
#include "snmp/message_file.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "api/service_records.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"
#include "snmp/trap_translation.h"

namespace vmr::snmp {

namespace {

// A message file is a few hundred short lines; a larger one is not a message file.
constexpr size_t kMessageFileMax = 1 << 20;

bool PlainFileName(const std::string& name) {
  // The name must name a file directly inside the directory: no slash, not "." or "..".
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

// The file as named, or the entry of the directory whose name matches it
// regardless of case (events name their catalogues in upper case).
std::optional<std::filesystem::path> FindFile(const std::string& directory,
                                              const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exact = fs::path(directory) / file;
  // An exact regular-file match wins; only otherwise is the directory searched through
  // FindCatalogueFile.
  if (fs::is_regular_file(exact, ec)) return exact;
  fs::path found = api::FindCatalogueFile(directory, file);
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace

std::optional<std::string> acyc_readmsgfile(const std::string& directory, const std::string& file,
                                            uint32_t number, size_t size) {
  // A zero size leaves no room even for the terminator accounted for at the size - 1 truncation
  // below.
  if (!PlainFileName(file) || size == 0) return std::nullopt;
  auto path = FindFile(directory, file);
  if (!path) return std::nullopt;
  // The name comes from an event: only a regular file is read, without blocking and
  // to a bound, so a pipe or a device under it never stalls the agent.
  std::string contents;
  if (platform::ReadWholeFile(*path, kMessageFileMax, &contents) != 0) return std::nullopt;
  std::istringstream in(contents);
  std::string line;
  while (std::getline(in, line)) {
    const char* p = line.c_str();
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(p, &end, 10);
    if (end == p || errno != 0) continue;
    // Lines whose number is missing, out of range, negative or different are skipped; the first
    // match wins.
    if (n < 0 || static_cast<unsigned long>(n) != number) continue;
    std::string text(end);
    // getline removes only the newline, so a CR-terminated line is cut here.
    size_t cut = text.find_first_of("\r\n");
    if (cut != std::string::npos) text.resize(cut);
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    text.erase(0, start);
    // Example: number 12, line "12   Disk failed", size 6 gives "Disk ".
    if (text.size() > size - 1) text.resize(size - 1);
    return text;
  }
  return std::nullopt;
}

std::optional<std::string> acyc_formattrapmessage(const std::string& directory,
                                                  const api::ApiEvent& event, DiagLog& log) {
  using platform::LoadU32;
  using platform::LoadU8;
  const uint8_t* e = event.data();
  auto text = acyc_readmsgfile(directory, EventMessageFile(event),
                               LoadU32(e + api::kEvMessageNumber));
  if (!text) {
    log.acyc_writelog(
        "acyc_formattrapmessage: .MSG file problem, not present or message number missing\n");
    return std::nullopt;
  }
  uint32_t count = LoadU8(e + api::kEvArgCount);
  // The argument count is capped at the event's fixed argument slots.
  if (count > api::kEvMaxArgs) count = api::kEvMaxArgs;

  std::string out;
  const std::string& in = *text;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    size_t j = i + 1;
    uint64_t k = 0;
    while (j < in.size() && std::isdigit(static_cast<unsigned char>(in[j])) && k <= api::kEvMaxArgs)
      k = k * 10 + static_cast<uint64_t>(in[j++] - '0');
    // A '%' without digits gives k = 0, so it fails the whole message, as does a reference past
    // the argument count.
    if (k < 1 || k > count) return std::nullopt;
    const uint8_t* arg = e + api::kEvArgs + (k - 1) * api::kEvArgSize;
    uint32_t type = LoadU32(arg);
    uint32_t value = LoadU32(arg + 4);
    switch (type) {
      case api::kArgString: {
        auto s = EventStringArgument(event, static_cast<uint32_t>(k));
        if (s) out += *s;
        break;
      }
      case api::kArgChar:
        out += static_cast<char>(value);
        break;
      case api::kArgHex:
        if (value < 0x100) out += "000000";
        else if (value < 0x10000) out += "0000";
        else if (value < 0x1000000) out += "00";
        // Padded to eight digits once the value passes 0xff: 0x1234 gives "0000" followed by
        // "1234".
        out += FormatText("%x", value);
        break;
      case api::kArgDecimal:
        // The value is read as signed, so 0xffffffff prints as -1.
        out += std::to_string(static_cast<int32_t>(value));
        break;
      default:
        return std::nullopt;
    }
    while (j < in.size() && std::isdigit(static_cast<unsigned char>(in[j]))) ++j;
    // Resumes just after the digits; the loop's increment moves past the last one.
    i = j - 1;
    // Stops expanding once the buffer limit is reached; any overshoot is trimmed below.
    if (out.size() >= kMessageBufferSize - 1) break;
  }
  if (out.size() > kMessageBufferSize - 1) out.resize(kMessageBufferSize - 1);
  return out;
}

}  // namespace vmr::snmp
