// The notification manager's settings, recipients and "herald.cfg": exports,
// argument checks, the file's exact bytes, damaged files, and what is shared with
// another process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "herald_fixture.h"
#include "notify/herald.h"
#include "notify/herald_config.h"
#include "platform/bytes.h"
#include "platform/event_log.h"
#include "testing/damaged_file.h"
#include "testing/fake_clock.h"

namespace vmr::notify {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<uint8_t> Scrambled(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) b ^= 0x3C;
  return bytes;
}

template <typename Change>
MailSettingsFields Fields(Change change) {
  MailSettingsFields fields;
  change(fields);
  return fields;
}

// The scrambled header of a file with one record, written out by hand.
const char* kHeaderOneRecordHex =
    "6a716e126c7972127f53525a555b494e5d4855535212785d485d3c3c3c3c3c3d3c3c3c";

class RecordingLog : public platform::EventLogWriter {
 public:
  void Write(const std::string&, int, const std::string& text) override { entries.push_back(text); }
  std::vector<std::string> entries;
};

class NotifyHeraldConfig : public ::testing::Test {
 protected:
  // The manager started itself when this program loaded it, under the machine of
  // that moment; it starts again under this test's.
  void SetUp() override {
    penCloseLibrary();
    ASSERT_EQ(penInitLibrary(), kPenOk);
  }
  void TearDown() override { penCloseLibrary(); }

  uint32_t SetMail(const PenMailSettings& s) {
    return penSetSettings(kPenTypeMail, s.data(), kMailSettingsSize);
  }
  uint32_t SetRecipients(const std::vector<PenMailAbonent>& list) {
    std::vector<uint8_t> bytes;
    for (const auto& r : list) bytes.insert(bytes.end(), r.begin(), r.end());
    if (bytes.empty()) bytes.resize(1);
    return penSetAbonents(bytes.data(), kPenTypeMail, static_cast<uint32_t>(list.size()));
  }
  std::vector<PenMailAbonent> Recipients(uint32_t* status = nullptr) {
    void* array = nullptr;
    uint32_t count = 0;
    uint32_t s = penQueryAbonents(&array, kPenTypeMail, &count);
    if (status) *status = s;
    std::vector<PenMailAbonent> out(count);
    for (uint32_t i = 0; i < count; ++i) {
      std::memcpy(out[i].data(), static_cast<uint8_t*>(array) + i * kMailRecipientSize,
                  kMailRecipientSize);
    }
    std::free(array);
    return out;
  }
  uint32_t QueryMail(PenMailSettings* out) {
    return penQuerySettings(kPenTypeMail, out->data(), kMailSettingsSize);
  }
  fs::path File() const { return root_.path() / "herald.cfg"; }

  testing::TempRoot root_;
  WorkingDirectory cwd_{root_.path()};
};

TEST_F(NotifyHeraldConfig, FileHasTheGoldenBytes) {
  MailSettingsFields fields;
  fields.mode = 2;
  fields.dial_user = "jane";
  fields.dial_password = "s3cret";
  fields.dial_entry = "Office";
  fields.timeout = 30;
  ASSERT_EQ(SetMail(MailSettings(fields)), kPenOk);
  ASSERT_EQ(SetRecipients({MailRecipient("ops@example.org", 1, 5),
                           MailRecipient("a@x.org, b@y.org", 6, 0x01020304)}),
            kPenOk);

  // The record, laid out by hand.
  std::vector<uint8_t> record(3012, 0);
  auto put = [&](size_t at, const std::string& text) { std::memcpy(&record[at], text.data(), text.size()); };
  record[0] = 2;
  put(1, "vmr@example.org");
  put(65, "127.0.0.1");
  put(129, "console.example.org");
  record[193] = 30;
  put(194, "Storage Team");
  put(258, "jane");
  put(290, "s3cret");
  put(322, "Office");
  record[343] = 1;
  put(344, "ops@example.org");
  record[344 + 128] = 1;
  record[344 + 129] = 5;
  put(344 + 133, "a@x.org, b@y.org");
  record[344 + 133 + 128] = 6;
  record[344 + 133 + 129] = 0x04;
  record[344 + 133 + 130] = 0x03;
  record[344 + 133 + 131] = 0x02;
  record[344 + 133 + 132] = 0x01;
  record[3004] = 2;

  std::vector<uint8_t> expected = Hex(kHeaderOneRecordHex);
  std::vector<uint8_t> body = Scrambled(record);
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(ReadFile(File()), expected);
}

TEST_F(NotifyHeraldConfig, FileIsReplacedWholeWithModeForASecret) {
  ASSERT_EQ(SetMail(MailSettings()), kPenOk);
  struct stat first {};
  ASSERT_EQ(::stat(File().c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 0777, 0600u);
  EXPECT_EQ(first.st_size, 35 + 3012);
  ASSERT_EQ(SetMail(MailSettings(Fields([](auto& s) { s.sender = "other@example.org"; }))), kPenOk);
  struct stat second {};
  ASSERT_EQ(::stat(File().c_str(), &second), 0);
  EXPECT_NE(first.st_ino, second.st_ino);  // a new file renamed into place
  EXPECT_EQ(second.st_mode & 0777, 0600u);
  EXPECT_EQ(second.st_size, 35 + 3012);    // still one mail record
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root_.path())) {
    if (e.path().filename().string().rfind("herald.cfg", 0) == 0) ++entries;
  }
  EXPECT_EQ(entries, 1);  // no temporary file left behind
  PenMailSettings read{};
  ASSERT_EQ(QueryMail(&read), kPenOk);
  EXPECT_EQ(platform::LoadText(&read[kMsSender], kMsAddressSize), "other@example.org");
}

// Every damaged form of the file is refused and left byte for byte as it is: the
// settings and recipients it holds are never written over, by a read least of all.
// Every call fails as when the file cannot be read and tries the load again, and
// the event log says once that the file is damaged.
TEST_F(NotifyHeraldConfig, DamagedFileIsRefusedAndLeftAsItIs) {
  MailSettingsFields fields;
  fields.dial_password = "s3cret";
  ASSERT_EQ(SetMail(MailSettings(fields)), kPenOk);
  ASSERT_EQ(SetRecipients({MailRecipient("ops@example.org", 1, 5)}), kPenOk);
  const std::vector<uint8_t> sound = ReadFile(File());
  ASSERT_EQ(sound.size(), 35u + 3012u);
  const std::string sound_text(sound.begin(), sound.end());

  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;  // empty: made by `damage`
    vmr::testing::Damage damage = vmr::testing::Damage::kEmpty;
  };
  std::vector<Case> cases;
  for (const auto& form : vmr::testing::DamagedForms()) {
    if (form.damage == vmr::testing::Damage::kEmpty) continue;  // holds nothing: below
    cases.push_back({form.name, {}, form.damage});
  }
  const auto changed = [&](const std::string& name, size_t offset, uint8_t plain) {
    std::vector<uint8_t> bytes = sound;
    bytes[offset] = plain ^ 0x3C;
    cases.push_back({name, bytes});
  };
  changed("flipped signature byte", 3, 'X');
  changed("reserved byte set", 30, 1);
  changed("record count 0 with a record", 31, 0);
  changed("record count 2 with one record", 31, 2);
  changed("record count 3", 31, 3);
  std::vector<uint8_t> header_only(sound.begin(), sound.begin() + 20);
  cases.push_back({"shorter than a header", header_only});

  RecordingLog log;
  platform::InstallEventLogWriter(&log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes.empty()) {
      vmr::testing::MakeDamaged(File(), c.damage, sound_text);
    } else {
      WriteFile(File(), c.bytes);
    }
    const std::string before = vmr::testing::FileBytes(File());
    log.entries.clear();
    for (int attempt = 0; attempt < 2; ++attempt) {
      PenMailSettings read{};
      EXPECT_EQ(QueryMail(&read), kPenNoData);
      EXPECT_EQ(SetMail(MailSettings()), kPenNoData);
      uint32_t status = 0;
      Recipients(&status);
      EXPECT_EQ(status, kPenFailed);
      PenMailAbonent r = MailRecipient("a@x.org", 1);
      EXPECT_EQ(penSetAbonents(r.data(), kPenTypeMail, 1), kPenFailed);
    }
    EXPECT_EQ(vmr::testing::FileBytes(File()), before);
    EXPECT_EQ(log.entries.size(), 1u);
    std::error_code ec;
    fs::remove_all(File(), ec);
  }
  platform::InstallEventLogWriter(nullptr);

  // The sound file is read again at once, whole.
  WriteFile(File(), sound);
  PenMailSettings read{};
  ASSERT_EQ(QueryMail(&read), kPenOk);
  EXPECT_EQ(read, MailSettings(fields));
  EXPECT_EQ(Recipients().size(), 1u);
}

// A missing or empty file holds nothing yet; reading it writes nothing, the first
// change writes the file.
TEST_F(NotifyHeraldConfig, AnEmptyFileHoldsNothingAndIsNotWrittenByAReading) {
  for (bool empty_file : {false, true}) {
    SCOPED_TRACE(empty_file);
    if (empty_file) WriteFile(File(), {});
    PenMailSettings read{};
    EXPECT_EQ(QueryMail(&read), kPenNoData);
    uint32_t status = 0;
    EXPECT_TRUE(Recipients(&status).empty());
    EXPECT_EQ(status, kPenOk);
    EXPECT_EQ(fs::exists(File()), empty_file);
    if (empty_file) {
      EXPECT_EQ(fs::file_size(File()), 0u);
    }
    ASSERT_EQ(SetMail(MailSettings()), kPenOk);
    EXPECT_EQ(fs::file_size(File()), 35u + 3012u);
    fs::remove(File());
  }
}

// A record that claims more recipients than its 20 slots hold keeps its settings
// (the dial-up password among them) and the 20 recipients it has; the file is left
// as it is until the next change, which writes the count the slots hold.
TEST_F(NotifyHeraldConfig, RecordClaimingMoreThanTwentyRecipientsKeepsWhatItHolds) {
  MailSettingsFields fields;
  fields.mode = 2;
  fields.dial_user = "jane";
  fields.dial_password = "s3cret";
  const PenMailSettings settings = MailSettings(fields);
  for (uint32_t claimed : {21u, 0xffffffffu}) {
    SCOPED_TRACE(claimed);
    std::vector<uint8_t> record(3012, 0);
    std::memcpy(record.data(), settings.data(), settings.size());
    record[343] = 1;
    for (size_t i = 0; i < 20; ++i) {
      const PenMailAbonent r = MailRecipient("r" + std::to_string(i) + "@x.org", 1);
      std::memcpy(&record[344 + i * 133], r.data(), r.size());
    }
    platform::StoreU32(&record[3004], claimed);
    std::vector<uint8_t> bytes = Hex(kHeaderOneRecordHex);
    const std::vector<uint8_t> body = Scrambled(record);
    bytes.insert(bytes.end(), body.begin(), body.end());
    WriteFile(File(), bytes);

    PenMailSettings read{};
    ASSERT_EQ(QueryMail(&read), kPenOk);
    EXPECT_EQ(read, settings);
    auto list = Recipients();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(platform::LoadText(&list[0][kMrAddress], kMrAddressSize), "r0@x.org");
    EXPECT_EQ(platform::LoadText(&list[19][kMrAddress], kMrAddressSize), "r19@x.org");
    EXPECT_EQ(ReadFile(File()), bytes);

    ASSERT_EQ(SetMail(settings), kPenOk);
    std::vector<uint8_t> mended = Scrambled(ReadFile(File()));
    ASSERT_EQ(mended.size(), 35u + 3012u);
    EXPECT_EQ(platform::LoadU32(&mended[35 + 3004]), 20u);
    EXPECT_EQ(Recipients().size(), 20u);
  }
}

TEST_F(NotifyHeraldConfig, RecipientsNeedSettingsOfTheirType) {
  PenMailAbonent r = MailRecipient("a@x.org", 1);
  EXPECT_EQ(penSetAbonents(r.data(), kPenTypeMail, 1), kPenNoData);
  ASSERT_EQ(SetMail(MailSettings()), kPenOk);
  auto before = ReadFile(File());
  EXPECT_EQ(penSetAbonents(r.data(), kPenTypePager, 1), kPenNoData);
  EXPECT_EQ(ReadFile(File()), before);
  void* array = reinterpret_cast<void*>(1);
  uint32_t count = 99;
  EXPECT_EQ(penQueryAbonents(&array, kPenTypePager, &count), kPenOk);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(count, 0u);
  PenPagerSettings pager{};
  EXPECT_EQ(penQuerySettings(kPenTypePager, pager.data(), kPagerSettingsSize), kPenNoData);
}

TEST_F(NotifyHeraldConfig, RecipientListsAreReplacedWholeAndKeptInOrder) {
  ASSERT_EQ(SetMail(MailSettings()), kPenOk);
  std::vector<PenMailAbonent> list = {MailRecipient("a@x.org", 1, 0), MailRecipient("b@y.org", 2, 7),
                                      MailRecipient("c@z.org", 4)};
  ASSERT_EQ(SetRecipients(list), kPenOk);
  EXPECT_EQ(Recipients(), list);
  ASSERT_EQ(SetRecipients({list[1]}), kPenOk);
  EXPECT_EQ(Recipients(), std::vector<PenMailAbonent>{list[1]});
  ASSERT_EQ(SetRecipients({}), kPenOk);
  EXPECT_TRUE(Recipients().empty());
}

TEST_F(NotifyHeraldConfig, ArgumentsAreCheckedBeforeAnythingChanges) {
  ASSERT_EQ(SetMail(MailSettings()), kPenOk);
  auto before = ReadFile(File());
  PenMailSettings big{};
  std::vector<uint8_t> buffer(400, 0);
  EXPECT_EQ(penSetSettings(kPenTypeMail, buffer.data(), 344), kPenBadSize);
  EXPECT_EQ(penSetSettings(kPenTypeMail, buffer.data(), 100), kPenBadSize);
  EXPECT_EQ(penSetSettings(3, buffer.data(), 343), kPenBadType);
  EXPECT_EQ(penSetSettings(kPenTypeMail, nullptr, 343), kPenMissingArgument);
  EXPECT_EQ(penQuerySettings(kPenTypeMail, big.data(), 342), kPenBadSize);
  EXPECT_EQ(penQuerySettings(7, big.data(), 343), kPenBadType);
  std::vector<uint8_t> many(21 * kMailRecipientSize, 0);
  EXPECT_EQ(penSetAbonents(many.data(), kPenTypeMail, 21), kPenBadType);
  EXPECT_EQ(penSetAbonents(nullptr, kPenTypeMail, 1), kPenMissingArgument);
  uint32_t count = 0;
  EXPECT_EQ(penQueryAbonents(nullptr, kPenTypeMail, &count), kPenMissingArgument);
  EXPECT_EQ(ReadFile(File()), before);
  EXPECT_EQ(penCreate_ModifyRASEntry(3, "x"), kPenBadType);
  EXPECT_EQ(penCreate_ModifyRASEntry(2, nullptr), kPenMissingArgument);
  EXPECT_EQ(penIsRASInstalled(), kPenFailed);  // no dial-up on this machine
  EXPECT_EQ(penGetRASEntries(nullptr), kPenMissingArgument);
  EXPECT_EQ(penIsSocketLayerPresent(), kPenOk);
}

TEST_F(NotifyHeraldConfig, EventTextMustEndWithinItsRecord) {
  EXPECT_EQ(penAddEventToQueue(nullptr, 3000), kPenMissingArgument);
  EXPECT_EQ(penAddEventToQueue(EventChain().Event(std::string(511, 'x'), 1).first(), 3000), kPenOk);
  EXPECT_EQ(penAddEventToQueue(EventChain().Event(std::string(512, 'x'), 1).first(), 3000),
            kPenTextTooLong);
  EventChain chain;
  chain.Event("fine", 1).Event(std::string(512, 'y'), 1);
  EXPECT_EQ(penAddEventToQueue(chain.first(), 3000), kPenTextTooLong);
  // A chain that loops is refused, not followed for ever.
  PenEventRecord loop{};
  loop.kind = kEventKindControl;
  loop.next = &loop;
  EXPECT_EQ(penAddEventToQueue(&loop, 3000), kPenFailed);
}

TEST_F(NotifyHeraldConfig, ChangesOfAnotherProcessAreSeen) {
  ASSERT_EQ(SetMail(MailSettings()), kPenOk);
  ASSERT_EQ(SetRecipients({MailRecipient("a@x.org", 1)}), kPenOk);
  ASSERT_EQ(Peer::Run({"init", "add-recipient", "b@y.org", "2", "3", "close"}), 0);
  auto list = Recipients();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(platform::LoadText(&list[1][kMrAddress], kMrAddressSize), "b@y.org");
  // And a change made here now keeps the other process's recipient.
  ASSERT_EQ(SetMail(MailSettings(Fields([](auto& s) { s.organization = "Ops"; }))), kPenOk);
  EXPECT_EQ(Recipients().size(), 2u);
}

TEST_F(NotifyHeraldConfig, FileLockHeldByAnotherProcessTimesOut) {
  ASSERT_EQ(SetMail(MailSettings()), kPenOk);
  testing::FakeClock clock;
  Peer holder;
  ASSERT_TRUE(holder.holding());
  PenMailSettings read{};
  EXPECT_EQ(QueryMail(&read), kPenLockTimeout);
  EXPECT_EQ(SetMail(MailSettings()), kPenLockTimeout);
  uint32_t status = 0;
  Recipients(&status);
  EXPECT_EQ(status, kPenFailed);
}

// A process that loads the manager finds it started: it stores a recipient without
// calling penInitLibrary first.
TEST_F(NotifyHeraldConfig, AProcessThatLoadsTheLibraryFindsItStarted) {
  ASSERT_EQ(SetMail(MailSettings()), kPenOk);
  ASSERT_EQ(Peer::Run({"add-recipient", "b@y.org", "2", "3"}), 0);
  auto list = Recipients();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(platform::LoadText(&list[0][kMrAddress], kMrAddressSize), "b@y.org");
}

// The library started itself when this program loaded it; once closed, every call
// but the start and the close fails until it is started again.
TEST(NotifyHeraldLibrary, CallsOnAClosedLibraryFail) {
  testing::TempRoot root;
  WorkingDirectory cwd(root.path());
  EXPECT_EQ(penCloseLibrary(), kPenOk);
  PenMailSettings s{};
  EXPECT_EQ(penQuerySettings(kPenTypeMail, s.data(), kMailSettingsSize), kPenNoData);
  EXPECT_EQ(penSetSettings(kPenTypeMail, s.data(), kMailSettingsSize), kPenFailed);
  void* array = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(penQueryAbonents(&array, kPenTypeMail, &count), kPenFailed);
  EXPECT_EQ(penSetAbonents(s.data(), kPenTypeMail, 0), kPenFailed);
  EXPECT_EQ(penAddEventToQueue(EventChain().Event("x", 1).first(), 3000), kPenFailed);
  EXPECT_EQ(penCloseLibrary(), kPenOk);
  ASSERT_EQ(penInitLibrary(), kPenOk);
  EXPECT_EQ(penInitLibrary(), kPenOk);  // a second call answers at once
  EXPECT_EQ(penCloseLibrary(), kPenOk);
  EXPECT_FALSE(fs::exists(root.path() / "herald.cfg"));  // read at first use only
}

}  // namespace
}  // namespace vmr::notify
