// The message catalogues: file format, look-up, parameter substitution, bounds on
// everything a message request carries, and the shipped status catalogue.
#include "console/core/files/message_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "api/api_records.h"
#include "api/service_records.h"
#include "console/core/sessions/console_status.h"
#include "notify/courier.h"
#include "notify/herald.h"
#include "notify/ringup.h"
#include "platform/bytes.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/damaged_file.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

namespace mp = message_part;

struct Arg {
  uint32_t type;
  uint32_t value;
};

// A message part naming `file` and `number` with the given parameters and strings
// (each string at its offset in the string area).
std::array<uint8_t, mp::kSize> Part(const std::string& file, uint32_t number,
                                    std::vector<Arg> args = {},
                                    std::vector<std::pair<size_t, std::string>> strings = {}) {
  // Zero-filled, so unnamed fields, unused parameter slots and unused parts of the string area all
  // hold zero bytes.
  std::array<uint8_t, mp::kSize> p{};
  // A name as long as the field fills it with no terminating zero; FileNamesAreBounded relies on
  // this to build an unterminated name.
  std::memcpy(p.data() + mp::kFile, file.data(), std::min(file.size(), mp::kFileSize));
  platform::StoreU32(p.data() + mp::kNumber, number);
  // The count is stored as given, but the loop below writes at most ten parameter slots of eight
  // bytes each: the type, then the value, so parameter 3 sits at kArgs+16 and kArgs+20.
  p[mp::kArgCount] = static_cast<uint8_t>(args.size());
  for (size_t i = 0; i < args.size() && i < 10; ++i) {
    platform::StoreU32(p.data() + mp::kArgs + i * 8, args[i].type);
    platform::StoreU32(p.data() + mp::kArgs + i * 8 + 4, args[i].value);
  }
  for (auto& [at, s] : strings) {
    // Each string is cut at the end of the string area, so a long string fills the area up to its
    // end.
    std::memcpy(p.data() + mp::kStrings + at, s.data(), std::min(s.size(), mp::kStringsSize - at));
  }
  return p;
}

// Each test gets a fresh temporary folder and a catalogue set that reads from it; root_ is
// declared first so that dir_ and set_ are initialised from an existing root.
class MessageCatalogTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& content) {
    // Binary mode keeps "\r\n" and tabs exactly as written, so the line parser sees them.
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string Format(const std::array<uint8_t, mp::kSize>& p) {
    return set_.FormatMessage(p.data());
  }

  vmr::testing::TempRoot root_;
  std::filesystem::path dir_ = root_.path();
  RMessageCatalogSet set_{root_.path()};
};

TEST_F(MessageCatalogTest, LineFormat) {
  Write("t.msg",
        "0x1A  two blanks\n"
        "\n"
        "27\tWith a tab\r\n"
        "28\n"
        "  30 leading blanks\n"
        "zz not a code\n");
  // The number may be written in hex ("0x1A" is 26); a single blank or tab after it is a
  // separator, so a second blank stays in the text; a bare number gets the default text; leading
  // blanks are skipped; an absent number gives "Description Not Available".
  struct Case {
    uint32_t number;
    std::string text;
  } cases[] = {{26, " two blanks"},
               {27, "With a tab"},
               {28, std::string(kCatalogDefaultText)},
               {30, "leading blanks"},
               {99, "Description Not Available"}};
  for (const auto& c : cases) EXPECT_EQ(Format(Part("t.msg", c.number)), c.text) << c.number;
  // Empty lines use up an entry: six counted lines but the empty one... five counted.
  RMessageCatalog cat;
  ASSERT_TRUE(cat.Load(dir_ / "t.msg", "t.msg", 0));
  EXPECT_EQ(cat.EntryCount(), 5u);
}

TEST_F(MessageCatalogTest, LongLinesAreReadInPieces) {
  Write("long.msg", "1 " + std::string(300, 'a') + "\n2 second\n");
  // The 300-character line gives its entry only 253 characters, and the rest of that line does not
  // disturb entry 2.
  EXPECT_EQ(Format(Part("long.msg", 1)), std::string(253, 'a'));
  EXPECT_EQ(Format(Part("long.msg", 2)), "second");
}

TEST_F(MessageCatalogTest, Placeholders) {
  Write("p.msg",
        "1 %1 and %1\n"
        "2 only %10 here\n"
        "3 %2 before %1\n"
        "4 no placeholders\n"
        "5 %1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n");
  // Ten character parameters 'a' to 'j', so every placeholder %1 to %10 has an argument in case 5.
  std::vector<Arg> ten;
  for (char c = 'a'; c <= 'j'; ++c) ten.push_back({api::kArgChar, static_cast<uint32_t>(c)});
  struct Case {
    uint32_t number;
    std::vector<Arg> args;
    std::vector<std::pair<size_t, std::string>> strings;
    std::string text;
  } cases[] = {
      {1, {{api::kArgDecimal, 5}}, {}, "5 and %1"},
      {2, {{api::kArgDecimal, 7}}, {}, "only 70 here"},
      {3, {{api::kArgString, 0}, {api::kArgString, 10}}, {{0, "%2"}, {10, "B"}}, "B before %2"},
      {4, {{api::kArgDecimal, 1}}, {}, "no placeholders"},
      {5, ten, {}, "a b c d e f g h i j"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(Part("p.msg", c.number, c.args, c.strings)), c.text) << c.number;
  }
}

TEST_F(MessageCatalogTest, ParameterTypes) {
  Write("a.msg", "1 [%1]\n");
  const std::string s32(32, 's'), s33(33, 'x');
  struct Case {
    const char* what;
    Arg arg;
    std::vector<std::pair<size_t, std::string>> strings;
    std::string text;
  } cases[] = {
      {"string", {api::kArgString, 4}, {{4, "disk"}}, "[disk]"},
      {"string of 32", {api::kArgString, 0}, {{0, s32}}, "[" + s32 + "]"},
      {"string of 33", {api::kArgString, 0}, {{0, s33}}, "[]"},
      {"offset 86", {api::kArgString, 86}, {}, "[]"},
      {"no end inside the area", {api::kArgString, 80}, {{80, "abcdef"}}, "[]"},
      {"character", {api::kArgChar, 'B'}, {}, "[B]"},
      {"hexadecimal", {api::kArgHex, 0xBEEF}, {}, "[beef]"},
      {"decimal", {api::kArgDecimal, 1234}, {}, "[1234]"},
      {"negative decimal", {api::kArgDecimal, 0xFFFFFFFF}, {}, "[-1]"},
      {"unknown type", {9, 1}, {}, "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(Part("a.msg", 1, {c.arg}, c.strings)), c.text) << c.what;
  }
  // More than ten parameters: only ten are read.
  auto p = Part("a.msg", 1, {{api::kArgDecimal, 3}});
  // The count byte says 200, but only the first slot holds a parameter, and the output is
  // unchanged.
  p[mp::kArgCount] = 200;
  EXPECT_EQ(Format(p), "[3]");
}

TEST_F(MessageCatalogTest, FileNamesAreBounded) {
  Write("x.msg", "1 found\n");
  // Names match without regard to case: "X.MSG" and "x.msg" load a single catalogue.
  EXPECT_EQ(Format(Part("X.MSG", 1)), "found");
  EXPECT_EQ(set_.Count(), 1u);
  EXPECT_EQ(Format(Part("x.msg", 1)), "found");
  EXPECT_EQ(set_.Count(), 1u);  // one catalogue for both spellings

  std::filesystem::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "y.msg") << "1 outside\n";
  auto unterminated = Part("", 1);
  std::fill(unterminated.begin(), unterminated.begin() + mp::kFileSize, 'x');
  // A name with a path separator of either kind, a parent reference, or no name at all is refused
  // even though sub/y.msg exists, so no file outside the folder is read.
  const char* refused[] = {"sub/y.msg", "..", "../x.msg", "sub\\y.msg", ""};
  for (const char* name : refused) {
    EXPECT_EQ(Format(Part(name, 1)), "Message File is not available.") << name;
  }
  EXPECT_EQ(Format(unterminated), "Message File is not available.");
}

TEST_F(MessageCatalogTest, MissingFilesAndTheLimitOfTen) {
  EXPECT_EQ(Format(Part("none.msg", 1)), "Message File is not available.");
  Write("empty.msg", "\n\n");
  // A file holding only empty lines loads no catalogue.
  EXPECT_EQ(Format(Part("empty.msg", 1)), "Message File is not available.");
  // A missing file is tried again.
  Write("none.msg", "1 now here\n");
  // A failed load is not remembered, so the same name is tried again once the file exists.
  EXPECT_EQ(Format(Part("none.msg", 1)), "now here");
  for (int i = 0; i < 10; ++i) Write("f" + std::to_string(i) + ".msg", "1 f\n");
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Format(Part("f" + std::to_string(i) + ".msg", 1)), "f");
  // none.msg and f0 to f8 make ten loaded catalogues, which is kMaxCatalogs, so f9 is refused
  // although its file exists.
  EXPECT_EQ(set_.Count(), kMaxCatalogs);
  EXPECT_EQ(Format(Part("f9.msg", 1)), "Message File is not available.");
}

// The catalogue's name comes from a managed server's event: whatever stands under it
// (a pipe, a device, a folder, a file cut short or too long) is read without
// blocking and within bounds, and an event naming it gets the text its file can give
// or "not available"; a sound file put there later is read at the next event.
TEST_F(MessageCatalogTest, WhateverStandsUnderAnEventsCatalogueNameIsReadSafely) {
  const std::string sound = "1 first text\n2 second text\n";
  for (const auto& form : vmr::testing::DamagedForms()) {
    SCOPED_TRACE(form.name);
    // A fresh set for each form, so a catalogue loaded for one form cannot answer for the next.
    RMessageCatalogSet set(dir_);
    vmr::testing::MakeDamaged(dir_ / "HOSTILE.MSG", form.damage, sound);
    const std::string text = set.FormatMessage(Part("HOSTILE.MSG", 1).data());
    // Only forms that keep complete lines yield a catalogue; because it is kept, the sound file is
    // not put back in those cases.
    const bool lines = form.damage == vmr::testing::Damage::kCutShort ||
                       form.damage == vmr::testing::Damage::kOneByteShort ||
                       form.damage == vmr::testing::Damage::kOneByteLong;
    // What lines the file holds are a catalogue, kept for the console's lifetime.
    if (lines) {
      EXPECT_EQ(text, "first text");
      continue;
    }
    EXPECT_EQ(text, "Message File is not available.");
    // The same set reads the sound file once it replaces the damaged one, so failures under that
    // name are not remembered.
    vmr::testing::PutFile(dir_ / "HOSTILE.MSG", sound);
    EXPECT_EQ(set.FormatMessage(Part("HOSTILE.MSG", 2).data()), "second text");
  }
  // A file longer than any catalogue is not read.
  vmr::testing::PutFile(dir_ / "BIG.MSG", "1 big\n" + std::string(kMaxCatalogFile, 'x'));
  EXPECT_EQ(Format(Part("BIG.MSG", 1)), "Message File is not available.");
}

TEST(ShippedStatusCatalogTest, ExplainsEveryStatusCode) {
  // The shipped catalogues are read from the source tree named by VMR_TEST_SOURCE_DIR, not from a
  // temporary folder.
  const std::filesystem::path folder =
      std::filesystem::path(std::getenv("VMR_TEST_SOURCE_DIR")) / "console/core/files/data";
  RMessageCatalogSet set(folder);
  using namespace vmr::notify;
  const uint32_t codes[] = {
      // The console's own.
      kStatusBadTransport, kStatusBadRequest, kStatusBusy, kStatusNeverCalled, kStatusCommandRelayDown,
      kStatusNotConnected,
      kStatusPasswordRequired, kStatusUnknownCommand, kStatusPasswordRefused, kStatusEndOfTable,
      kStatusNoNewerEvent, kStatusNoEvents, kStatusNoMemory, kStatusLogEnd, kStatusConnectionLost,
      kStatusWrongApiVersion, kStatusApiNotLoadable, kStatusApiInitFailed, kStatusBadServerList,
      0x10001005, 0x10001006, kStatusServerListNotOpened,
      // The client library and the service.
      api::kStatusNotConnected, api::kStatusSequenceMismatch, api::kStatusEventRegistration,
      api::kStatusUnknownCommand, api::kStatusNoSuchComponent, api::kStatusBadParameter,
      api::kStatusBusy, api::kStatusNoSuchJob, api::kStatusBufferTooSmall, api::kStatusBadState,
      api::kStatusNoResource, api::kStatusMalformedRequest,
      // The command relay, the event relay and the command server.
      0x10005, 0x10006, 0x2001a, 0x2001b, 0x2001c, rpc::kStatusNoFreeSession,
      rpc::kStatusSessionUnknown, rpc::kStatusWrongPassword, rpc::kStatusUnknownUser,
      rpc::kStatusListFileOpen, rpc::kStatusActiveTableFull, rpc::kStatusBlockNotCreated,
      rpc::kStatusBlockNotOpened, rpc::kStatusBlockNotFreed, rpc::kStatusSemaphoreNotCreated,
      rpc::kStatusSemaphoreNotOpened, rpc::kStatusSemaphoreNotReleased,
      rpc::kStatusSemaphoreWaitFailed, rpc::kStatusSemaphoreNotClosed, rpc::kStatusPrivilegeTooLow,
      rpc::kStatusCehedDisabled, rpc::kStatusPasswordFile, 0x30015, 0x30016, 0x30017,
      rpc::kStatusPasswordHasBlank,
      // The mail sender, the notification manager and the dial-up library.
      kCourierBadArgument, kCourierConnectFailed, kCourierNoMemory, kCourierNoThread,
      kCourierCancelled, kCourierStuck, kCourierBadGreeting, kCourierNoSocket, 0xab1d000c,
      kReply500, kReply501, kReply502, kReply503, kReply504, kReply421, kReply450, kReply550,
      kReply451, kReply551, kReply452, kReply552, kReply553, kReply554, kReplyUnexpected,
      kReplyTemporary, kReplyPermanent,
      kPenMissingArgument, kPenBadSize, kPenLockTimeout, kPenBadType, kPenNoData, kPenNoMemory,
      kPenTextTooLong, kPenInitFailed, kPenNoTcpIp, kPenFailed, 0xff510000, 0xff510001, 0xff510002,
      kDialNoMemory, kDialMissingArgument, kDialCannotLoad, kDialStillConnected, kDialNotLoaded,
      kDialAutodialNotSet, kDialAutodialNotRestored, kDialServiceError, 0xfff10000, 0xfff10004,
      0xfff10007,
      // The local access password file.
      2000};
  std::set<std::string> texts;
  for (uint32_t code : codes) {
    // Every listed code must have an entry of its own, and its catalogue file must load.
    const std::string text = set.FormatStatus(code);
    EXPECT_NE(text, "Description Not Available") << std::hex << code;
    EXPECT_NE(text, "Message File is not available.") << std::hex << code;
    texts.insert(text);
  }
  // Every code in each of these two contiguous ranges must have an entry, not just the named ones.
  for (uint32_t code = 0x20000; code <= 0x20014; ++code) {
    EXPECT_NE(set.FormatStatus(code), "Description Not Available") << std::hex << code;
  }
  for (uint32_t code = 0xffd10000; code <= 0xffd10009; ++code) {
    EXPECT_NE(set.FormatStatus(code), "Description Not Available") << std::hex << code;
  }
  EXPECT_GT(texts.size(), 100u);  // each code says what is wrong in words of its own
}

}  // namespace
}  // namespace vmr::console
