// The e-mail setup pages over the real notification manager library, loaded by
// name through the console's binding: what reaches the manager's file, what Cancel
// puts back, and what the forms refuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/core/events/herald_link.h"
#include "console/monitor/settings/mail/connection_model.h"
#include "console/monitor/settings/mail/recipients_model.h"
#include "console/monitor/settings/texts/settings_texts.h"
#include "notify/herald.h"
#include "notify/tests/fake_dialup_backend.h"
#include "platform/bytes.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

using namespace notify;

// Same scoped working-directory switch as above. The restore ignores errors so that the destructor
// cannot throw.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

// Members initialise in declaration order, so the temp root exists before cwd_ moves into it.
// SetUp then binds the link inside that directory, so the manager's files, such as herald.cfg,
// land in the temp root. On teardown link_ goes first, then the directory is restored, then the
// root.
class MailPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = std::make_unique<RHeraldLink>();
    ASSERT_TRUE(link_->IsUsable());
  }
  // The manager keeps recipients only beside stored settings.
  void StoreSettings(const char* server = "smtp0") {
    // The record starts zeroed. Sender and server are written through StoreText, bounded by
    // kMsAddressSize.
    PenMailSettings s{};
    platform::StoreText(&s[kMsSender], kMsAddressSize, "console@example.org");
    platform::StoreText(&s[kMsServer], kMsAddressSize, server);
    ASSERT_TRUE(link_->SetSettings(s.data(), nullptr));
  }
  // What the manager holds. (A second binding would close the library the first
  // one uses when it goes.)
  std::vector<std::string> Stored() {
    // Reads through the fixture's own link and returns addresses in the page's row order, which is
    // sorted (see ListShowsImmediateAndDetails), not the manager's order.
    HeraldRecipientBook book(link_.get());
    RecipientsModel m(&book);
    std::vector<std::string> out;
    for (const auto& r : m.Rows()) out.push_back(RecipientAddress(r));
    return out;
  }
  std::vector<std::string> StoredInOrder() {
    uint32_t count = 0;
    EXPECT_TRUE(link_->GetRecipientCount(&count, nullptr));
    // One extra byte keeps the buffer non-empty when the count is 0. With 3 recipients it holds 3
    // * kMailRecipientSize + 1 bytes.
    std::vector<uint8_t> buffer(count * kMailRecipientSize + 1);
    EXPECT_TRUE(link_->GetRecipients(buffer.data(), buffer.size(), nullptr));
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
      // Record i starts at i * kMailRecipientSize. Only its address field, up to
      // kMrConsoleAddressSize, is read.
      out.push_back(platform::LoadText(&buffer[i * kMailRecipientSize], kMrConsoleAddressSize));
    }
    return out;
  }
  void Seed(std::initializer_list<const char*> addresses) {
    // Settings are stored first because the manager keeps recipients only beside stored settings.
    // Each address doubles as its nickname, with the critical mask and no delay.
    StoreSettings();
    for (const char* a : addresses) {
      ASSERT_TRUE(link_->AddRecipient(MakeRecipient(a, a, kRecipientCritical, 0).data(), nullptr));
    }
  }

  testing::TempRoot root_;
  WorkingDirectory cwd_{root_.path()};
  std::unique_ptr<RHeraldLink> link_;
};

TEST_F(MailPagesTest, RecipientChangesReachTheManagerAndCancelPutsTheOldListBack) {
  // The seeded order is deliberately unsorted so that the raw order after Cancel can be checked.
  Seed({"b@x.org", "a@x.org", "c@x.org"});
  {
    HeraldRecipientBook book(link_.get());
    RecipientsModel page(&book);
    ASSERT_EQ(page.Rows().size(), 3u);
    EXPECT_EQ(page.Add(MakeRecipient("Dora", "d@x.org", kRecipientWarning, 0)), 0u);
    // Selects the row holding the given address and asserts that the selection landed on it.
    auto select = [&page](const char* address) {
      for (size_t i = 0; i < page.Rows().size(); ++i) {
        if (RecipientAddress(page.Rows()[i]) == address) page.Select(static_cast<int>(i));
      }
      ASSERT_EQ(RecipientAddress(page.Rows()[page.Selected()]), address);
    };
    select("a@x.org");
    EXPECT_EQ(page.Remove(), 0u);
    select("b@x.org");
    // The modified recipient ends up last in the stored list: after the seed and the other changes
    // the order is c, d, bert.
    EXPECT_EQ(page.Modify(MakeRecipient("Bert", "bert@x.org", kRecipientCritical, 5)), 0u);
    // The manager holds every change at once (OK has nothing left to write).
    EXPECT_EQ(StoredInOrder(), (std::vector<std::string>{"c@x.org", "d@x.org", "bert@x.org"}));
    page.Cancel();
  }
  // Cancel puts back the original three in their original order, not just the original set.
  EXPECT_EQ(StoredInOrder(), (std::vector<std::string>{"b@x.org", "a@x.org", "c@x.org"}));
}

// The manager's list, refusing one address when asked to add it.
class RefusingBook : public HeraldRecipientBook {
 public:
  using HeraldRecipientBook::HeraldRecipientBook;
  // The address this book refuses to add. Any other address goes through to the real manager.
  std::string refused;
  // Every call overwrites refusing_, so it reflects only the latest Add.
  bool Add(const Recipient& r) override {
    refusing_ = RecipientAddress(r) == refused;
    return !refusing_ && HeraldRecipientBook::Add(r);
  }
  // Reports the refusal only while no later Add has run. The check in the test therefore shows the
  // page keeps the failure reason from the refused add.
  std::string LastFailure() const override { return refusing_ ? "refused here" : HeraldRecipientBook::LastFailure(); }

 private:
  bool refusing_ = false;
};

TEST_F(MailPagesTest, ModifyThatCannotAddPutsTheOldRecipientBack) {
  Seed({"keep@x.org", "old@x.org"});
  RefusingBook book(link_.get());
  book.refused = "new@x.org";
  RecipientsModel page(&book);
  // Seed order is keep, old, so row 1 is the old recipient.
  page.Select(1);
  ASSERT_EQ(RecipientAddress(page.Rows()[1]), "old@x.org");
  Recipient bad = MakeRecipient("Bad", "new@x.org", kRecipientCritical, 0);
  EXPECT_EQ(page.Modify(bad), kSsRecipientNotAdded);
  // The reason is the refused one's, not that of the old one put back.
  EXPECT_EQ(page.FailureReason(), "refused here");
  ASSERT_EQ(page.Rows().size(), 2u);
  // After the refused modify, the stored list and its order are what was seeded.
  EXPECT_EQ(StoredInOrder(), (std::vector<std::string>{"keep@x.org", "old@x.org"}));
  ASSERT_GE(page.Selected(), 0);
  // The selection stays on the recipient that was put back.
  EXPECT_EQ(RecipientAddress(page.Rows()[page.Selected()]), "old@x.org");
}

TEST_F(MailPagesTest, ModifyingNothingWritesNothing) {
  Seed({"a@x.org"});
  HeraldRecipientBook book(link_.get());
  RecipientsModel page(&book);
  page.Select(0);
  // Uses herald.cfg's modification time in the temp root as evidence of whether the manager wrote
  // anything.
  auto before = std::filesystem::last_write_time(root_.path() / "herald.cfg");
  // Modifying the selected row with an identical record succeeds and leaves the file's time
  // unchanged.
  EXPECT_EQ(page.Modify(page.Rows()[0]), 0u);
  EXPECT_EQ(std::filesystem::last_write_time(root_.path() / "herald.cfg"), before);
}

TEST_F(MailPagesTest, TheTwentiethRecipientIsTheLast) {
  StoreSettings();
  HeraldRecipientBook book(link_.get());
  RecipientsModel page(&book);
  // Exactly kRecipientLimit additions succeed.
  for (int i = 0; i < kRecipientLimit; ++i) {
    std::string a = "r" + std::to_string(i) + "@x.org";
    ASSERT_EQ(page.Add(MakeRecipient(a, a, kRecipientCritical, 0)), 0u) << i;
  }
  EXPECT_FALSE(page.CanAdd());
  EXPECT_EQ(page.Add(MakeRecipient("x", "one-more@x.org", kRecipientCritical, 0)),
            kSsRecipientLimit);
  // The refused add leaves the stored count at the limit.
  EXPECT_EQ(Stored().size(), static_cast<size_t>(kRecipientLimit));
}

TEST_F(MailPagesTest, ListShowsImmediateAndDetails) {
  StoreSettings();
  // Recipients are added out of nickname order. The rows come back as Amy, Boss, Ops.
  ASSERT_TRUE(link_->AddRecipient(MakeRecipient("Boss", "boss@x.org", kRecipientCritical, 5).data(), nullptr));
  ASSERT_TRUE(link_->AddRecipient(MakeRecipient("Ops", "ops@x.org", 7, 0).data(), nullptr));
  ASSERT_TRUE(link_->AddRecipient(MakeRecipient("Amy", "amy@x.org", 1, 1).data(), nullptr));
  HeraldRecipientBook book(link_.get());
  RecipientsModel page(&book);
  ASSERT_EQ(page.Rows().size(), 3u);
  EXPECT_EQ(RecipientNickname(page.Rows()[0]), "Amy");
  // Column 1 is "No" for Boss (delay 5) and "Yes" for Ops (delay 0), so "Immediate?" means a zero
  // delay.
  EXPECT_EQ(RecipientsModel::ColumnText(page.Rows()[1], 1), "No");
  EXPECT_EQ(RecipientsModel::ColumnText(page.Rows()[2], 1), "Yes");
  page.Select(1);
  RecipientDetails d = page.Details();
  EXPECT_EQ(d.nickname, "Boss");
  EXPECT_EQ(d.delay, "5 minutes");
  EXPECT_TRUE(d.critical);
  EXPECT_FALSE(d.warning);
  page.Select(0);
  // A delay of 1 uses the singular "minute"; 0 reads "None".
  EXPECT_EQ(page.Details().delay, "1 minute");
  page.Select(2);
  EXPECT_EQ(page.Details().delay, "None");
  // Select(-1) clears the selection, which disables the severity boxes.
  page.Select(-1);
  EXPECT_FALSE(page.Details().boxes_enabled);
  // Nothing selected: the nickname, address and delay statics are empty (no "0").
  EXPECT_EQ(page.Details().nickname + page.Details().address + page.Details().delay, "");
  // "Immediate?" does not reorder; the e-mail column does.
  page.SortBy(1);
  EXPECT_EQ(RecipientNickname(page.Rows()[0]), "Amy");
  // Sorting by the e-mail column gives amy, boss, ops.
  page.SortBy(2);
  EXPECT_EQ(RecipientAddress(page.Rows()[1]), "boss@x.org");
  EXPECT_EQ(RecipientAddress(page.Rows()[2]), "ops@x.org");
}

// The dial-up half over a scripted phonebook: a stored entry the phonebook lost is
// said (61431) and leaves none selected, so OK asks for one; "Create New" reads the
// phonebook again and keeps the entry that was selected.
TEST_F(MailPagesTest, DialUpEntriesFollowThePhonebook) {
  // The fake phonebook lists Office and Home, and creating a new entry adds "Backup line". The
  // stored dial-up entry "Gone" is not in it.
  FakeDialupBackend::Script script;
  script.entries = {"Office", "Home"};
  script.created_entry = "Backup line";
  auto phonebook = std::make_shared<FakeDialupBackend>(script);
  InstallDialupBackend(phonebook);
  PenMailSettings s{};
  s[kMsMode] = kMailModeDialUp;
  platform::StoreText(&s[kMsSender], kMsAddressSize, "console@example.org");
  platform::StoreText(&s[kMsServer], kMsAddressSize, "smtp0");
  platform::StoreText(&s[kMsDialEntry], kMsDialEntrySize, "Gone");
  platform::StoreText(&s[kMsDialUser], kMsDialUserSize, "dialer");
  platform::StoreText(&s[kMsDialPassword], kMsDialPasswordSize, "secret");
  ASSERT_TRUE(link_->SetSettings(s.data(), nullptr));
  {
    ConnectionModel page(link_.get());
    EXPECT_EQ(page.Activate(), kSsDunEntryRemoved);
    EXPECT_EQ(page.Entries(), (std::vector<std::string>{"Office", "Home"}));
    EXPECT_EQ(page.EntryIndex(), -1);
    ConnectionField field;
    // With no entry selected, validation names the entry field.
    EXPECT_EQ(page.Validate(&field), kSsDunEntryRequired);
    EXPECT_EQ(field, ConnectionField::kEntry);
    page.SelectEntry(1);
    EXPECT_EQ(page.Values().entry, "Home");
    EXPECT_EQ(page.Validate(&field), 0u);
    page.CreateEntry();
    EXPECT_EQ(page.Entries(), (std::vector<std::string>{"Office", "Home", "Backup line"}));
    // After "Create New" the list is reread and still selects Home at index 1.
    EXPECT_EQ(page.EntryIndex(), 1);
    page.SelectEntry(-1);
    page.CreateEntry();  // nothing was selected: nothing is selected after
    EXPECT_EQ(page.EntryIndex(), -1);
  }
  // The entry still in the phonebook: no message, selected.
  platform::StoreText(&s[kMsDialEntry], kMsDialEntrySize, "Office");
  ASSERT_TRUE(link_->SetSettings(s.data(), nullptr));
  ConnectionModel page(link_.get());
  EXPECT_EQ(page.Activate(), 0u);
  // "Office" is first in the phonebook, so it is selected at index 0, and the stored user name is
  // loaded with it.
  EXPECT_EQ(page.EntryIndex(), 0);
  EXPECT_EQ(page.Values().user, "dialer");
  // Removes the fake phonebook so later tests do not use it.
  InstallDialupBackend(nullptr);
}

TEST(RecipientFormTest, RefusesWhatTheManagerCouldNotUse) {
  // The stored address has mixed case so that the duplicate case below tests a case-insensitive
  // match.
  const std::vector<Recipient> stored = {MakeRecipient("A", "Admin@X.org", 1, 0)};
  struct Case {
    const char* nickname;
    const char* address;
    bool delay_on;
    const char* delay;
    bool critical, warning;
    uint32_t message;
    RecipientField field;
  } cases[] = {
      {"n", "", false, "0", true, false, kSsAddressMissing, RecipientField::kAddress},
      {"n", "no-at-sign", false, "0", true, false, kSsAddressIncorrect, RecipientField::kAddress},
      {"n", "a@x.org\r\nDATA", false, "0", true, false, kSsAddressControlCharacters,
       RecipientField::kAddress},
      {"n", "a@x.org\tb", false, "0", true, false, kSsAddressControlCharacters,
       RecipientField::kAddress},
      {"n", "admin@x.ORG", false, "0", true, false, kSsRecipientExists, RecipientField::kNickname},
      {"n", "b@x.org", true, "1000", true, false, kSsDelayTooLong, RecipientField::kDelay},
      {"n", "b@x.org", true, "0", true, false, kSsDelayZero, RecipientField::kDelay},
      {"n", "b@x.org", false, "0", false, false, kSsSeverityMissing, RecipientField::kCritical},
      {"n", "b@x.org", true, "7", true, false, 0, RecipientField::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    RecipientFormModel f(RecipientFormMode::kAdd, Recipient{});
    f.nickname = c.nickname;
    f.address = c.address;
    f.SetDelayEnabled(c.delay_on);
    f.delay = c.delay;
    // Severity boxes are set only with the delay off, because enabling the delay forces critical
    // (see the next test).
    if (!c.delay_on) {
      f.SetSeverity(kRecipientCritical, c.critical);
      f.SetSeverity(kRecipientWarning, c.warning);
    }
    RecipientField field;
    EXPECT_EQ(f.Validate(stored, &field), c.message);
    EXPECT_EQ(field, c.field);
  }
  // 60 letters plus "@x.org" make a 66-character address, which is refused as too long.
  std::string long_address = std::string(60, 'a') + "@x.org";
  RecipientFormModel f(RecipientFormMode::kAdd, Recipient{});
  f.address = long_address;
  f.SetSeverity(kRecipientCritical, true);
  RecipientField field;
  EXPECT_EQ(f.Validate(stored, &field), kSsAddressTooLong);
  EXPECT_EQ(RecipientFormModel::Message(kSsDelayTooLong),
            "Notification delay is limited to 999 minutes. Please enter a valid value.");
}

TEST(RecipientFormTest, DelaySendsCriticalOnlyAndGivesTheBoxesBack) {
  // Starts from a recipient with warning and informational events and no delay, so the delay field
  // begins hidden.
  RecipientFormModel f(RecipientFormMode::kModify,
                       MakeRecipient("Ops", "ops@x.org", kRecipientWarning | kRecipientInformational, 0));
  EXPECT_EQ(f.Title(), "Modify Recipient");
  EXPECT_FALSE(f.DelayShown());
  // Turning the delay on fills in 5, forces critical alone and disables the other boxes.
  // Unchecking critical is then ignored.
  f.SetDelayEnabled(true);
  EXPECT_EQ(f.delay, "5");
  EXPECT_TRUE(f.critical);
  EXPECT_FALSE(f.warning || f.informational);
  EXPECT_FALSE(f.SeverityEnabled(kRecipientWarning));
  f.SetSeverity(kRecipientCritical, false);
  EXPECT_TRUE(f.critical);
  // Turning the delay off clears critical and restores the boxes held before it was enabled.
  f.SetDelayEnabled(false);
  EXPECT_FALSE(f.critical);
  EXPECT_TRUE(f.warning && f.informational);
  RecipientField field;
  ASSERT_EQ(f.Validate({}, &field), 0u);
  Recipient r = f.Result();
  // The resulting record has the restored mask and a zero delay.
  EXPECT_EQ(RecipientMask(r), kRecipientWarning | kRecipientInformational);
  EXPECT_EQ(RecipientDelay(r), 0u);
  // Modifying into another recipient's address (in any case) is refused; keeping
  // one's own is not.
  const std::vector<Recipient> stored = {MakeRecipient("Ops", "ops@x.org", 2, 0),
                                         MakeRecipient("Amy", "amy@x.org", 1, 0)};
  RecipientFormModel edit(RecipientFormMode::kModify, stored[0]);
  edit.nickname = "Operations";
  // Keeping one's own address while renaming passes, because the record being modified does not
  // count as a duplicate.
  EXPECT_EQ(edit.Validate(stored, &field), 0u);
  edit.address = "AMY@x.org";
  // Another recipient's address in different case is refused.
  EXPECT_EQ(edit.Validate(stored, &field), kSsRecipientExists);
  RecipientFormModel remove(RecipientFormMode::kRemove, r);
  EXPECT_FALSE(remove.Editable());
  EXPECT_EQ(remove.Title(), "Remove Recipient");
}

TEST_F(MailPagesTest, ConnectionRecordAndCancelAfterANothingStoredRead) {
  ConnectionModel page(link_.get());
  // With nothing stored, Activate reports no message and leaves no snapshot for Cancel.
  EXPECT_EQ(page.Activate(), 0u);
  page.Values().sender = "console@example.org";
  page.Values().server = "mail.example.org";
  page.Values().organization = "Storage";
  ConnectionField field;
  ASSERT_EQ(page.Validate(&field), 0u);
  // Moving to the recipients page stores at once while nothing is stored.
  page.Leave();
  PenMailSettings s{};
  ASSERT_TRUE(link_->QuerySettings(s.data(), nullptr));
  // The stored record has mode 1, the server copied into the HELO domain, a timeout of 60 and
  // blank dial-up fields.
  EXPECT_EQ(s[kMsMode], 1);
  EXPECT_EQ(platform::LoadText(&s[kMsHeloDomain], kMsAddressSize), "mail.example.org");
  EXPECT_EQ(s[kMsTimeout], 60);
  EXPECT_EQ(platform::LoadText(&s[kMsDialUser], kMsDialUserSize), "");
  // The snapshot was never read: Cancel does not blank the stored settings.
  page.Cancel();
  ASSERT_TRUE(link_->QuerySettings(s.data(), nullptr));
  EXPECT_EQ(platform::LoadText(&s[kMsServer], kMsAddressSize), "mail.example.org");
}

TEST_F(MailPagesTest, ConnectionCancelRestoresWhatWasRead) {
  ConnectionModel first(link_.get());
  first.Activate();
  // Positional values for the whole record: dial-up off, sender, server, organization, and three
  // empty strings for the remaining fields.
  first.Values() = {false, "a@x.org", "smtp1", "Org", "", "", ""};
  ASSERT_TRUE(first.Store());
  ConnectionModel page(link_.get());
  page.Activate();
  EXPECT_EQ(page.Values().server, "smtp1");
  EXPECT_EQ(page.Values().organization, "Org");
  page.Values().server = "smtp2";
  ASSERT_TRUE(page.Store());
  // Cancel writes back the snapshot read by Activate, undoing the stored smtp2. A third model
  // confirms this by reading smtp1.
  page.Cancel();
  ConnectionModel again(link_.get());
  again.Activate();
  EXPECT_EQ(again.Values().server, "smtp1");
}

TEST(ConnectionValidationTest, RefusesMissingAndLongFields) {
  struct Case {
    const char* sender;
    const char* server;
    uint32_t message;
    ConnectionField field;
  } cases[] = {
      {"", "s", kSsAddressMissing, ConnectionField::kSender},
      {"nobody", "s", kSsAddressIncorrect, ConnectionField::kSender},
      {"a@b\nc", "s", kSsAddressControlCharacters, ConnectionField::kSender},
      {"a@b", "", kSsSmtpMissing, ConnectionField::kServer},
      {"a@b", "0123456789012345678901234567890123456789012345678901234567890123", kSsSmtpTooLong,
       ConnectionField::kServer},
  };
  for (const auto& c : cases) {
    // Validation works with a null link, so it needs no manager.
    ConnectionModel page(nullptr);
    page.Values().sender = c.sender;
    page.Values().server = c.server;
    ConnectionField field;
    EXPECT_EQ(page.Validate(&field), c.message) << c.sender;
    EXPECT_EQ(field, c.field);
  }
}

}  // namespace
}  // namespace vmr::console
