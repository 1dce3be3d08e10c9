/*
 * Tests the DMI proxy's messages: the fixed registration message, the launcher command line built
 * from an IPX address, the answer BuildAnswer writes in place over a management request, and the
 * bounded receive ring of ProxyWorker. The Request helper lays out a request so that each case can
 * change one field of it. Utf16At reads back the text of an answer. Every rejected input must
 * leave its buffer unchanged.
 */
#include "dmi/proxy_messages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dmi/ipx_address.h"
#include "dmi/proxy_worker.h"
#include "platform/bytes.h"

namespace vmr::dmi {
namespace {

using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;

TEST(DmiProxyMessagesTest, TheRegistrationMessageByteForByte) {
  std::vector<uint8_t> want = {'C', 'P', 'R', 'G', 'B', 'B', 'D', 'R', 0, 0, 0, 0, 0, 0, 0, 0,
                               1,   0,   0,   0,   0,   0,   0,   0,   'B', 'B', 'D', '1',
                               0x00, 0x22, 0x01, 0x00, 'S', 'C', 'S', 'I', 32, 0};
  for (char c : std::string("Corvane VMR Management Software")) {
    want.push_back(static_cast<uint8_t>(c));
    want.push_back(0);
  }
  want.insert(want.end(), {0, 0, 0, 0});  // the name's NUL and the closing 0
  EXPECT_EQ(RegistrationMessage(), want);
  // There are 38 fixed bytes, 62 bytes for the 31-character name and 4 trailing zeros, so the
  // message is 104 bytes, which is 40 + 2 * 32.
  EXPECT_EQ(want.size(), 40u + 2 * 32);
}

TEST(DmiProxyMessagesTest, TheCommandLineNamesThisServer) {
  const std::array<uint8_t, 10> address = {0, 0, 0, 0, 0x02, 0x42, 0xac, 0x11, 0x00, 0x0f};
  // The ten address bytes are shown as 20 uppercase hex digits, two per byte.
  EXPECT_EQ(IpxDigits(address), "000000000242AC11000F");
  const struct {
    uint8_t flag;
    const char* line;
  } cases[] = {
      {0, "launcher.exe IPX 000000000242AC11000F0000 1 HOST7"},
      {1, "launcher.exe IPX 000000000242AC11000F0000 1 HOST7"},
      {2, "launcher.exe IPX 000000000242AC11000F0000 0 HOST7"},
      {255, "launcher.exe IPX 000000000242AC11000F0000 0 HOST7"},
  };
  // The line adds four zero digits to the address digits. A flag of 0 or 1 writes "1", and any
  // flag of 2 or more writes "0".
  for (const auto& c : cases) EXPECT_EQ(LauncherCommandLine(IpxDigits(address), c.flag, "HOST7"), c.line);
  EXPECT_EQ(LauncherCommandLine(kNoIpxAddress, 2, "h"),
            "launcher.exe IPX 000000000000000000000000 0 h");
  // A 400-character host name is cut so that the whole line stays at 255 characters.
  EXPECT_EQ(LauncherCommandLine(kNoIpxAddress, 2, std::string(400, 'h')).size(), 255u);
  // No IPX stack here: the line holds the 20 zeros, whatever network interfaces the
  // machine has.
  EXPECT_EQ(MachineIpxDigits(), kNoIpxAddress);
}

// A request as a management station sends it: header H, body S, section with the
// attribute identifiers at C.
std::vector<uint8_t> Request(const std::vector<uint32_t>& ids, uint8_t flag = 2,
                             uint16_t header = 0, uint16_t section = 30, uint16_t count_at = 8) {
  // The message has these fields: kScsiWord at 0, an identifying word at 4, and the header length
  // at 8, where 0 means the 12-byte default.
  std::vector<uint8_t> m(600, 0);
  StoreU32(m.data(), kScsiWord);
  StoreU32(m.data() + 4, 0x11223344);
  StoreU16(m.data() + 8, header);
  const size_t h = header == 0 ? 12 : header;
  uint8_t* body = m.data() + h;
  // body[1] stays 0, which marks a request; setting it to 1 marks an answer, as the rejected "an
  // answer" case does. body[11] gives the request's kind.
  body[3] = flag;
  body[11] = 2;
  // The section offset counts from the start of the body, and count_at counts from the start of
  // the section. The identifiers begin 4 bytes after the count byte.
  StoreU16(body + 18, section);
  uint8_t* s = m.data() + h + section;
  StoreU16(s + 2, count_at);
  s[count_at] = static_cast<uint8_t>(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) StoreU32(s + count_at + 4 + 4 * i, ids[i]);
  return m;
}

std::string Utf16At(const uint8_t* p, size_t chars) {
  std::string s;
  // Only the low byte of each 16-bit unit is kept, so this reads back ASCII text only.
  for (size_t i = 0; i < chars; ++i) s += static_cast<char>(LoadU16(p + 2 * i));
  return s;
}

TEST(DmiProxyMessagesTest, AnswersNameTheCommandLineOncePerCommandAttribute) {
  const std::string line = "launcher.exe IPX 000000000000000000000000 0 HOST";
  auto lines = [&](uint8_t flag) { return flag < 2 ? std::string("one") : line; };
  std::array<uint8_t, kSlotSize> slot{};
  const std::vector<uint8_t> request = Request({kCommandAttribute, 0x12345678});
  const uint32_t offset = 40;
  // The request is placed 40 bytes into the slot, so the answer must be built at that offset and
  // end at offset + size.
  std::memcpy(slot.data() + offset, request.data(), request.size());
  uint32_t length = 0;
  ASSERT_EQ(BuildAnswer(slot.data(), slot.size(), offset, offset + request.size(), lines, &length),
            AnswerResult::kAnswer);
  const uint8_t* m = slot.data() + offset;
  // The command line has 48 characters, so L = 6 + 96 + 10 = 112 and the answer is 12 + 34 + 112 =
  // 158 bytes long.
  const size_t L = 2 + 2 * 2 + 2 * line.size() + 10;
  EXPECT_EQ(length, 12 + 34 + L);
  // The answer swaps the first two words. Byte 13 set to 1 marks it as an answer, and the
  // request's flag byte is kept.
  EXPECT_EQ(LoadU32(m), 0x11223344u);  // the words swapped
  EXPECT_EQ(LoadU32(m + 4), kScsiWord);
  EXPECT_EQ(m[12], 2);
  EXPECT_EQ(m[13], 1);
  EXPECT_EQ(m[12 + 3], 2);
  const uint8_t* s = m + 12 + 30;
  EXPECT_EQ(LoadU16(s), 0);
  EXPECT_EQ(LoadU16(s + 2), L);
  const uint8_t* block = s + 4;
  EXPECT_EQ(block[0], 2);
  EXPECT_EQ(LoadU16(block + 2), 6);
  EXPECT_EQ(LoadU16(block + 4), 6 + 2 * line.size() + 10);
  EXPECT_EQ(LoadU32(block + 6), kCommandAttribute);
  // The character count includes the closing NUL, which is checked two lines below.
  EXPECT_EQ(LoadU16(block + 10), line.size() + 1);
  EXPECT_EQ(Utf16At(block + 12, line.size()), line);
  EXPECT_EQ(LoadU16(block + 12 + 2 * line.size()), 0);

  // The request's flag byte chooses the line; an explicit header length is taken.
  std::vector<uint8_t> one = Request({0x1, kCommandAttribute}, 1, 16);
  ASSERT_EQ(BuildAnswer(one.data(), one.size(), 0, one.size(), lines, &length), AnswerResult::kAnswer);
  // The header is 16 bytes and the flag 1 picks "one": 16 + 34 + 2 + 4 + 6 + 10 = 72.
  EXPECT_EQ(length, 16 + 34 + 2 + 4 + 2 * 3 + 10);
  EXPECT_EQ(LoadU16(one.data() + 16 + 30 + 4 + 2), 6);
  EXPECT_EQ(LoadU16(one.data() + 16 + 30 + 4 + 4), 6);  // the other attribute has no data
  EXPECT_EQ(Utf16At(one.data() + 16 + 30 + 4 + 12, 3), "one");
}

TEST(DmiProxyMessagesTest, MessagesThatAreNoRequestOrOutOfBoundsAreNotAnswered) {
  // Each command line has 200 characters, so 100 command attributes need far more than the
  // 4096-byte buffer holds.
  auto lines = [](uint8_t) { return std::string(200, 'x'); };
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    size_t capacity;
    AnswerResult result;
  };
  std::vector<Case> cases;
  auto answer = Request({kCommandAttribute});
  answer[12 + 1] = 1;
  cases.push_back({"an answer", answer, 4096, AnswerResult::kNoAnswer});
  auto other_kind = Request({kCommandAttribute});
  other_kind[12 + 11] = 3;
  cases.push_back({"another kind", other_kind, 4096, AnswerResult::kNoAnswer});
  auto other_word = Request({kCommandAttribute});
  other_word[0] = 'X';
  cases.push_back({"not SCSI", other_word, 4096, AnswerResult::kNoAnswer});
  // A good request with one field changed.
  auto with = [](size_t at, uint16_t value) {
    auto m = Request({kCommandAttribute});
    StoreU16(m.data() + at, value);
    return m;
  };
  cases.push_back({"header past the end", with(8, 0xfff0), 4096, AnswerResult::kMalformed});
  cases.push_back({"section past the end", with(12 + 18, 0xff00), 4096, AnswerResult::kMalformed});
  cases.push_back({"count past the end", with(12 + 30 + 2, 0xfff0), 4096, AnswerResult::kMalformed});
  auto many = Request({});
  // 255 identifiers need 1020 bytes after the count, which is past the end of the 600-byte
  // message.
  many[12 + 30 + 8] = 255;  // 255 identifiers in a 600-byte message
  cases.push_back({"identifiers past the end", many, 4096, AnswerResult::kMalformed});
  cases.push_back({"answer larger than the slot",
                   Request(std::vector<uint32_t>(100, kCommandAttribute)), 4096,
                   AnswerResult::kMalformed});
  // Nine bytes cannot hold even the default 12-byte header.
  cases.push_back({"too short", std::vector<uint8_t>(9, 0), 4096, AnswerResult::kMalformed});
  for (auto& c : cases) {
    std::vector<uint8_t> buffer = c.message;
    buffer.resize(c.capacity, 0);
    const std::vector<uint8_t> before = buffer;
    uint32_t length = 0;
    EXPECT_EQ(BuildAnswer(buffer.data(), buffer.size(), 0, c.message.size(), lines, &length), c.result)
        << c.what;
    // A message that is refused, whether as no request or as malformed, must leave the buffer byte
    // for byte as it was.
    EXPECT_EQ(buffer, before) << c.what << ": nothing is written";
  }
  std::vector<uint8_t> m = Request({kCommandAttribute});
  uint32_t length = 0;
  // A start past the end, and an end past the buffer, are both refused.
  EXPECT_EQ(BuildAnswer(m.data(), m.size(), 10, 5, lines, &length), AnswerResult::kMalformed);
  EXPECT_EQ(BuildAnswer(m.data(), m.size(), 0, m.size() + 1, lines, &length), AnswerResult::kMalformed);
}

TEST(DmiProxyRingTest, SevenMessagesWaitAndTheEighthIsDroppedAndCounted) {
  // No worker is started, so the ring only fills: it holds seven messages and counts the eighth as
  // dropped because the ring is full.
  ProxyWorker worker;  // not started: nothing takes messages from the ring
  const std::vector<uint8_t> m = Request({kCommandAttribute});
  for (int i = 0; i < 7; ++i) worker.Receive(1, 2, m.data(), static_cast<uint32_t>(m.size()), 0);
  EXPECT_EQ(worker.dropped_full(), 0u);
  worker.Receive(1, 2, m.data(), static_cast<uint32_t>(m.size()), 0);
  EXPECT_EQ(worker.dropped_full(), 1u);
  const std::vector<uint8_t> big(kMaxReceived, 0);
  // The full-size message, the offset that is not before the length, and the null data are each
  // counted as bad. The full count stays at 1, so these checks come before the ring is looked at.
  worker.Receive(1, 2, big.data(), kMaxReceived, 0);
  worker.Receive(1, 2, m.data(), 10, 10);  // the offset past the message
  worker.Receive(1, 2, nullptr, 10, 0);
  EXPECT_EQ(worker.dropped_bad(), 3u);
  EXPECT_EQ(worker.dropped_full(), 1u);
}

}  // namespace
}  // namespace vmr::dmi
