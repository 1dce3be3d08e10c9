// Message files and the formatting of event texts: bounds on names, offsets and
// lengths, and each argument type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "snmp/message_file.h"
#include "snmp/tests/fake_service.h"
#include "testing/damaged_file.h"
#include "testing/temp_root.h"

namespace vmr::snmp {
namespace {

using testing::AddArg;
using testing::AddStringArg;
using testing::MakeEvent;

// A message directory holding one file whose records cover each form the reader must handle, and a
// file above that directory that no event name may reach.
class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = root_.path() / "vmrsvc";
    std::filesystem::create_directories(dir_);
    // Records end in CRLF, LF or nothing, are separated by spaces or a tab, one is 400 characters
    // long and one has no number.
    std::ofstream(dir_ / "vxmgr.msg", std::ios::binary)
        << "1 First message\r\n"
        << "12   Drive on channel %1, SCSI ID %2 failed\n"
        << "20\tArray %1 code %3 at %4 (%5)\n"
        << "21 Value %1\n"
        << "30 " << std::string(400, 'x') << "\n"
        << "oops not a record\n"
        << "40 Last without newline";
    // This file has a record 1, so any name that escaped the directory would return text here.
    std::ofstream(root_.path() / "secret.msg") << "1 outside the directory\n";
  }

  vmr::testing::TempRoot root_;
  std::filesystem::path dir_;
};

TEST_F(MessageFileTest, ReadsTheRecordOfANumber) {
  const std::string d = dir_.string();
  EXPECT_EQ(acyc_readmsgfile(d, "vxmgr.msg", 1), "First message");
  EXPECT_EQ(acyc_readmsgfile(d, "vxmgr.msg", 12), "Drive on channel %1, SCSI ID %2 failed");
  EXPECT_EQ(acyc_readmsgfile(d, "vxmgr.msg", 40), "Last without newline");
  // The upper-case name still finds the lower-case file.
  EXPECT_EQ(acyc_readmsgfile(d, "VXMGR.MSG", 1), "First message");  // as events name it
  // The 400-character record comes back cut to the buffer size less one byte.
  EXPECT_EQ(acyc_readmsgfile(d, "vxmgr.msg", 30)->size(), kMessageBufferSize - 1);
  EXPECT_EQ(acyc_readmsgfile(d, "vxmgr.msg", 30, 10), std::string(9, 'x'));
  // Records 20 and 21 begin with 2, yet number 2 is not found: numbers are compared whole.
  EXPECT_FALSE(acyc_readmsgfile(d, "vxmgr.msg", 2));
  EXPECT_FALSE(acyc_readmsgfile(d, "fmm.msg", 1));
  // A name from an event never leaves the directory.
  EXPECT_FALSE(acyc_readmsgfile(d, "../secret.msg", 1));
  EXPECT_FALSE(acyc_readmsgfile(d, "..", 1));
  EXPECT_FALSE(acyc_readmsgfile(d, "", 1));
}

// The file name comes from an event: whatever stands under it (a pipe nobody writes
// to, a device that never ends, a folder) gives no text, at once.
TEST_F(MessageFileTest, WhateverStandsUnderTheNameIsReadSafely) {
  using vmr::testing::Damage;
  // Each kind of damage is made again at the same path before the read.
  for (Damage damage : {Damage::kFifo, Damage::kDevZero, Damage::kFolder, Damage::kUnreadable}) {
    vmr::testing::MakeDamaged(dir_ / "hostile.msg", damage, "1 Sound text\n");
    EXPECT_FALSE(acyc_readmsgfile(dir_.string(), "HOSTILE.MSG", 1)) << static_cast<int>(damage);
  }
}

TEST_F(MessageFileTest, FormatsEachArgumentType) {
  DiagLog log;
  // Record 20 uses %1, %3, %4 and %5, so the char argument in slot 2 never appears.
  auto e = MakeEvent(3, "VXMGR.MSG", 20);
  AddStringArg(e, "DATA");
  AddArg(e, api::kArgChar, 'B');
  AddArg(e, api::kArgHex, 0x1234);
  // The number stored as 0xfffffffb is printed signed, as -5.
  AddArg(e, api::kArgDecimal, static_cast<uint32_t>(-5));
  AddArg(e, api::kArgHex, 0xab);
  EXPECT_EQ(acyc_formattrapmessage(dir_.string(), e, log), "Array DATA code 00001234 at -5 (000000ab)");

  struct HexCase {
    uint32_t value;
    const char* text;
  };
  // The expected widths differ: values of six or more hex digits come out with eight, while a
  // one-digit value and zero come out with seven.
  for (HexCase c : {HexCase{0x12345678, "Value 12345678"}, HexCase{0x123456, "Value 00123456"},
                    HexCase{0x5, "Value 0000005"}, HexCase{0, "Value 0000000"}}) {
    auto h = MakeEvent(3, "VXMGR.MSG", 21);
    AddArg(h, api::kArgHex, c.value);
    EXPECT_EQ(acyc_formattrapmessage(dir_.string(), h, log), c.text);
  }
}

TEST_F(MessageFileTest, FailsOnMissingArgumentsAndMessages) {
  DiagLog log;
  auto e = MakeEvent(3, "VXMGR.MSG", 12);
  AddArg(e, api::kArgChar, 'A');
  EXPECT_FALSE(acyc_formattrapmessage(dir_.string(), e, log));  // %2 is not carried
  AddArg(e, api::kArgDecimal, 3);
  EXPECT_EQ(acyc_formattrapmessage(dir_.string(), e, log), "Drive on channel A, SCSI ID 3 failed");
  // The second argument's slot starts one argument size past kEvArgs; overwriting its type makes
  // it unknown.
  platform::StoreU32(e.data() + api::kEvArgs + api::kEvArgSize, 9);  // unknown type
  EXPECT_FALSE(acyc_formattrapmessage(dir_.string(), e, log));

  // With verbose on, the reason for the failure is printed to stdout, where it is captured.
  log.acyc_setverbose(true);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(acyc_formattrapmessage(dir_.string(), MakeEvent(3, "VXMGR.MSG", 99), log));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "acyc_formattrapmessage: .MSG file problem, not present or message number missing\n");
}

TEST_F(MessageFileTest, AStringPastTheAreaIsLeftOutAndTheTextBounded) {
  DiagLog log;
  auto e = MakeEvent(3, "VXMGR.MSG", 21);
  AddArg(e, api::kArgString, 200);  // outside the 86-byte area
  EXPECT_EQ(acyc_formattrapmessage(dir_.string(), e, log), "Value ");
}

// Without verbose, a write does not even create the file.
TEST(DiagLogTest, AppendsToItsFileOnlyWhenSwitchedOn) {
  vmr::testing::TempRoot root;
  const auto path = root.path() / "vmrmib.log";
  DiagLog log;
  log.acyc_setlogpath(path.string());
  log.acyc_writelog("hidden\n");
  EXPECT_FALSE(std::filesystem::exists(path));
  log.acyc_setverbose(true);
  log.acyc_writelog("one\n");
  log.Printf("%s %d\n", "two", 2);
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "one\ntwo 2\n");
}

// An agent left running with the log on: the file never passes its cap, and what it
// keeps is the newest lines, whole, the last one written at its end.
TEST(DiagLogTest, TheFileStaysWithinItsCapKeepingTheNewestWholeLines) {
  vmr::testing::TempRoot root;
  const auto path = root.path() / "vmrmib.log";
  DiagLog log;
  log.acyc_setlogpath(path.string());
  log.acyc_setverbose(true);
  const std::string filler(110, 'x');
  // Each line is 23 characters of prefix, 110 of filler and a newline, 134 bytes, so dividing by
  // 120 writes more than three times the cap.
  const int lines = static_cast<int>(3 * kDiagLogCapBytes / 120);
  uintmax_t largest = 0;
  for (int i = 0; i < lines; ++i) {
    log.Printf("Event sequence: %06d %s\n", i, filler.c_str());
    // The size is taken after every write, so a moment over the cap would be caught.
    largest = std::max(largest, std::filesystem::file_size(path));
  }
  EXPECT_LE(largest, kDiagLogCapBytes);
  std::ifstream in(path);
  std::string line, first, previous;
  int count = 0;
  while (std::getline(in, line)) {
    if (count++ == 0) first = line;
    EXPECT_EQ(line.size(), 23 + filler.size()) << "a line cut: " << line.substr(0, 40);
    previous = line;
  }
  char newest[8];
  // The last line written has number lines - 1, and the first 22 characters of a line are the
  // 16-character prefix and its 6 digits.
  std::snprintf(newest, sizeof newest, "%06d", lines - 1);
  EXPECT_EQ(previous.substr(0, 22), std::string("Event sequence: ") + newest);
  // The kept lines, at 134 bytes each, must fill at least half the cap.
  EXPECT_GE(uintmax_t(count) * (23 + filler.size() + 1), kDiagLogCapBytes / 2) << "too little kept";
  EXPECT_EQ(first.rfind("Event sequence: ", 0), 0u);
}

}  // namespace
}  // namespace vmr::snmp
