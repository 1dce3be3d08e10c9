/*
 * Builds the proxy's outgoing messages: a registration message with the product name in 16-bit
 * characters, the launcher command line, and an answer written in place over a request's buffer.
 * Before reading, BuildAnswer checks each step of the chain header, body, section and identifier
 * list against the message size. Before writing, it checks the answer's size against the room
 * after offset. A well-formed message it does not answer gives kNoAnswer; any out-of-range length
 * gives kMalformed.
 */
#include "dmi/proxy_messages.h"

#include <cstring>

#include "platform/bytes.h"

namespace vmr::dmi {
namespace {

using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;

}  // namespace

std::vector<uint8_t> RegistrationMessage() {
  // chars counts the terminator; its two bytes stay zero from the initial fill.
  const size_t chars = std::strlen(kProductName) + 1;
  std::vector<uint8_t> m(40 + 2 * chars, 0);
  using namespace registration;
  StoreU32(m.data() + kWord0, FourCc("CPRG"));
  StoreU32(m.data() + kWord1, FourCc("BBDR"));
  StoreU16(m.data() + kVersion, 1);
  StoreU32(m.data() + kKind, FourCc("BBD1"));
  StoreU32(m.data() + kCode, kCodeValue);
  StoreU32(m.data() + kProduct, kScsiWord);
  StoreU16(m.data() + kNameCount, static_cast<uint16_t>(chars));
  // Each byte is widened as unsigned, so a byte above 0x7F keeps its value instead of
  // sign-extending.
  for (size_t i = 0; i < chars - 1; ++i) StoreU16(m.data() + kName + 2 * i, static_cast<uint8_t>(kProductName[i]));
  return m;
}

std::string LauncherCommandLine(const std::string& ipx_digits, uint8_t flag,
                                const std::string& computer) {
  // A flag of 0 or 1 gives "1", any other "0"; the line is then cut to leave room for a terminator
  // in kCommandLineBuffer.
  std::string line = "launcher.exe IPX " + ipx_digits + "0000 " + (flag < 2 ? "1 " : "0 ") + computer;
  if (line.size() > kCommandLineBuffer - 1) line.resize(kCommandLineBuffer - 1);
  return line;
}

AnswerResult BuildAnswer(uint8_t* buffer, size_t capacity, uint32_t offset, uint32_t length,
                         const std::function<std::string(uint8_t flag)>& line,
                         uint32_t* answer_length) {
  using namespace request;
  // The message must lie inside the buffer and hold at least one byte; e.g. length 100 with offset
  // 100 is rejected.
  if (length > capacity || offset >= length) return AnswerResult::kMalformed;
  uint8_t* m = buffer + offset;
  const size_t size = length - offset;      // the message's bytes
  const size_t room = capacity - offset;    // what the answer may use
  if (size < kHeaderLength + 2) return AnswerResult::kMalformed;
  size_t header = LoadU16(m + kHeaderLength);
  if (header == 0) header = kDefaultHeader;
  if (header + kBodySection + 2 > size) return AnswerResult::kMalformed;
  uint8_t* body = m + header;
  if (LoadU32(m) != kScsiWord || body[kBodyDirection] != 0 || body[kBodyType] != kAnsweredType)
    return AnswerResult::kNoAnswer;
  const size_t section_at = header + LoadU16(body + kBodySection);
  if (section_at + kSectionCount + 2 > size) return AnswerResult::kMalformed;
  uint8_t* section = m + section_at;
  const size_t count_at = LoadU16(section + kSectionCount);
  if (section_at + count_at + 1 > size) return AnswerResult::kMalformed;
  const size_t n = section[count_at];
  if (section_at + count_at + 4 + 4 * n > size) return AnswerResult::kMalformed;
  // Every identifier is read before the answer block overwrites them.
  std::vector<uint32_t> ids(n);
  for (size_t i = 0; i < n; ++i) ids[i] = LoadU32(section + count_at + 4 + 4 * i);

  const std::string text = line(body[kBodyFlag]);
  const size_t chars = text.size() + 1;
  const size_t command_data = 4 + 2 + 2 * chars + 2;  // 2 x length + 10
  // A count word, a 2-byte offset per identifier, and command data for the command attribute only;
  // e.g. text "ab" gives chars 3 and command data 14, so n = 2 with one command attribute gives 2
  // + 4 + 14 = 20.
  size_t block_size = 2 + 2 * n;
  for (uint32_t id : ids) block_size += id == kCommandAttribute ? command_data : 0;
  const size_t total = header + kAnswerExtra + block_size;
  // The block is built at kSectionBuild and then moved to kSectionAnswer, so both places and the
  // whole answer must fit in the room after offset.
  if (block_size > 0xffff || section_at + kSectionBuild + block_size > room || total > room ||
      section_at + kSectionAnswer + block_size > room) {
    return AnswerResult::kMalformed;
  }

  uint8_t* block = section + kSectionBuild;
  block[0] = static_cast<uint8_t>(n);  // byte 1 stays as it is
  size_t at = 2 + 2 * n;
  for (size_t i = 0; i < n; ++i) {
    // Every identifier gets an offset entry; other identifiers get no data, and their entry points
    // where the next command data would start.
    StoreU16(block + 2 + 2 * i, static_cast<uint16_t>(at));
    if (ids[i] != kCommandAttribute) continue;
    StoreU32(block + at, kCommandAttribute);
    StoreU16(block + at + 4, static_cast<uint16_t>(chars));
    for (size_t c = 0; c < chars; ++c)
      StoreU16(block + at + 6 + 2 * c, c < text.size() ? static_cast<uint8_t>(text[c]) : 0);
    StoreU16(block + at + 6 + 2 * chars, 0);
    at += command_data;
  }
  // memmove stays correct if the build and answer places overlap.
  std::memmove(section + kSectionAnswer, block, block_size);
  StoreU16(section, 0);
  StoreU16(section + kSectionCount, static_cast<uint16_t>(block_size));
  // The first two words swap places, and the body is marked as an answer; the answer's length
  // counts from offset.
  const uint32_t first = LoadU32(m), second = LoadU32(m + 4);
  StoreU32(m, second);
  StoreU32(m + 4, first);
  body[kBodyKind] = kAnswerKind;
  body[kBodyDirection] = kAnswerDirection;
  *answer_length = static_cast<uint32_t>(total);
  return AnswerResult::kAnswer;
}

}  // namespace vmr::dmi
