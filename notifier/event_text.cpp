/*
 * Turns a fixed-layout event record into the message text the notifier shows. ArgumentTexts reads
 * each typed argument slot into a bounded string. FormatEventMessage finds the catalogue named by
 * the record's file name under install_dir, looks up the record's message number in it, and
 * FillMessage splices the argument texts into that line. FormatCatalogueMessage does the same
 * lookup without arguments. No state is kept between calls, and the CatalogueTable is only read.
 */
#include "notifier/event_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"

namespace vmr::notifier {
namespace {

// Longer argument texts are truncated, so a 40-character string keeps its first 31 characters.
std::string Cut(std::string text) {
  if (text.size() > kMaxArgumentText) text.resize(kMaxArgumentText);
  return text;
}

std::string StringArgument(const api::ApiEvent& event, uint32_t offset) {
  // An offset at or past the end of the area gives empty text without reading anything.
  if (offset >= api::kEvStringAreaSize) return {};
  const char* start = reinterpret_cast<const char*>(event.data() + api::kEvStringArea + offset);
  const size_t room = api::kEvStringAreaSize - offset;
  // room bounds the scan to the area: offset 80 of an 86-byte area scans at most 6 bytes.
  const size_t length = strnlen(start, room);
  if (length == room) return {};  // no end inside the string area
  return Cut(std::string(start, length));
}

std::string ArgumentText(const api::ApiEvent& event, size_t index) {
  // Each slot is kEvArgSize bytes, starting at kEvArgs, with the type word at byte 0 and the value
  // word at byte 4.
  const uint8_t* arg = event.data() + api::kEvArgs + index * api::kEvArgSize;
  const uint32_t type = platform::LoadU32(arg);
  const uint32_t value = platform::LoadU32(arg + 4);
  char buffer[32];
  switch (type) {
    case api::kArgString:
      return StringArgument(event, value);
    case api::kArgChar:
      // A NUL character ends the text at once, as "%c" into a C string does.
      return value & 0xff ? std::string(1, static_cast<char>(value & 0xff)) : std::string();
    case api::kArgHex:
      // Lowercase and without a prefix, so 0xbeef gives "beef".
      std::snprintf(buffer, sizeof buffer, "%" PRIx32, value);
      return Cut(buffer);
    case api::kArgDecimal:
      // The value is read as signed, so 0xfffffffe prints "-2".
      std::snprintf(buffer, sizeof buffer, "%" PRId32, static_cast<int32_t>(value));
      return Cut(buffer);
    default:
      return {};
  }
}

}  // namespace

std::vector<std::string> ArgumentTexts(const api::ApiEvent& event) {
  const size_t count = event[api::kEvArgCount];
  std::vector<std::string> texts;
  // A count above kEvMaxArgs gives no texts at all, not the first ten.
  if (count > api::kEvMaxArgs) return texts;
  for (size_t i = 0; i < count; ++i) texts.push_back(ArgumentText(event, i));
  return texts;
}

std::string FillMessage(const std::string& text, const std::vector<std::string>& arguments) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only a digit 1 to 9 after '%' is a placeholder, and "%1" names arguments[0]; "%0", "%x" or a
    // trailing '%' are copied as they are. Argument texts are appended and never rescanned, so an
    // argument "%1" stays literal.
    if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const size_t index = static_cast<size_t>(text[i + 1] - '1');
      if (index < arguments.size()) out += arguments[index];
      ++i;
    } else if (c == '\r') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatEventMessage(const api::ApiEvent& event, const std::string& install_dir,
                               const CatalogueTable& catalogues) {
  // This is checked before the lookup, so an oversized count gives an empty text rather than
  // kDescriptionNotAvailable.
  if (event[api::kEvArgCount] > api::kEvMaxArgs) return {};
  const std::vector<std::string> arguments = ArgumentTexts(event);
  const char* name = reinterpret_cast<const char*>(event.data() + api::kEvMessageFile);
  // The name ends at its NUL or at the field's end, so all 16 bytes can become the name.
  const std::string file(name, strnlen(name, api::kEvMessageFileSize));
  const EventCatalogue* catalogue = catalogues.Match(install_dir + file);
  if (catalogue == nullptr) return kDescriptionNotAvailable;
  const auto number = static_cast<int32_t>(platform::LoadU32(event.data() + api::kEvMessageNumber));
  const std::string& text = catalogue->Find(number);
  // An entry whose text is empty, such as one parsed from "12 \n", counts as missing.
  return text.empty() ? std::string(kDescriptionNotAvailable) : FillMessage(text, arguments);
}

std::string FormatCatalogueMessage(const std::string& install_dir, const std::string& file,
                                   int32_t number, const CatalogueTable& catalogues) {
  const EventCatalogue* catalogue = catalogues.Match(install_dir + file);
  // Unlike FormatEventMessage, an unloaded catalogue gives an empty string here, and every
  // placeholder becomes empty.
  return catalogue == nullptr ? std::string() : FillMessage(catalogue->Find(number), {});
}

}  // namespace vmr::notifier
