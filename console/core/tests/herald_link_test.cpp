// The console's binding to the notification manager: binding by name, the
// wrappers' preconditions and results, and events queued through it reaching a
// real SMTP server.
#include "console/core/events/herald_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "notify/courier.h"
#include "notify/herald.h"
#include "notify/pen_records.h"
#include "platform/bytes.h"
#include "platform/registry.h"
#include "testing/fake_clock.h"
#include "testing/smtp_server.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

using namespace notify;
using namespace std::chrono_literals;

// Preset into status out-parameters, so a test can tell when a wrapper never wrote its status.
constexpr uint32_t kUntouched = 0xdeadbeef;

// Switches the process working directory for the object's lifetime and restores it on destruction,
// ignoring any failure to restore. The tests look for herald.cfg in the temporary root they switch
// into.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

// Mail settings with a sender, the loopback server and an organization, each of which is later
// checked in the sent message.
PenMailSettings Settings() {
  PenMailSettings s{};
  platform::StoreText(&s[kMsSender], kMsAddressSize, "console@example.org");
  platform::StoreText(&s[kMsServer], kMsAddressSize, "127.0.0.1");
  s[kMsTimeout] = 255;
  platform::StoreText(&s[kMsOrganization], kMsAddressSize, "Storage Team");
  return s;
}

// A recipient as the console's recipient form writes it: address, nickname, mask, delay.
PenMailAbonent Recipient(const std::string& address, uint8_t mask, uint32_t delay = 0,
                         const std::string& nickname = "") {
  PenMailAbonent r{};
  platform::StoreText(&r[kMrAddress], kMrConsoleAddressSize, address);
  platform::StoreText(&r[kMrNickname], kMrNicknameSize, nickname);
  r[kMrMask] = mask;
  platform::StoreU32(&r[kMrDelay], delay);
  return r;
}

std::string AddressOf(const uint8_t* record) { return platform::LoadText(record + kMrAddress, kMrAddressSize); }

// Members are built in declaration order, so the temporary root exists and is the working
// directory before the link is made. They are destroyed in reverse order, so the link goes before
// the directory is restored and the root is removed.
class HeraldLinkTest : public ::testing::Test {
 protected:
  // Reads the recipient count, sizes the buffer from it, then decodes the address of each
  // fixed-size record in stored order.
  std::vector<std::string> StoredAddresses() {
    uint32_t count = 0;
    EXPECT_TRUE(link_->GetRecipientCount(&count, nullptr));
    std::vector<uint8_t> buffer(count * kMailRecipientSize + 1);
    EXPECT_TRUE(link_->GetRecipients(buffer.data(), buffer.size(), nullptr));
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(AddressOf(&buffer[i * kMailRecipientSize]));
    return out;
  }

  void SetUp() override { link_ = std::make_unique<RHeraldLink>(); }

  testing::TempRoot root_;
  WorkingDirectory cwd_{root_.path()};
  std::unique_ptr<RHeraldLink> link_;
};

// Both an absent library and one lacking the expected exports leave the link unusable. Every
// wrapper then fails without writing its status, and no settings file is created.
TEST(HeraldLinkBinding, MissingLibraryOrExportLeavesItUnusableAndCallsNothing) {
  testing::TempRoot root;
  WorkingDirectory cwd(root.path());
  for (const char* name : {"no_such_library", "courier"}) {  // courier has none of the names
    RHeraldLink link(name);
    EXPECT_FALSE(link.IsUsable()) << name;
    uint32_t status = kUntouched;
    PenMailSettings s = Settings();
    EXPECT_FALSE(link.SetSettings(s.data(), &status));
    EXPECT_FALSE(link.QuerySettings(s.data(), &status));
    EXPECT_FALSE(link.QueueEvent("text", kSeverityCritical, &status));
    EXPECT_FALSE(link.QueueControl(kControlDropNotDue, &status));
    uint32_t count = 0;
    EXPECT_FALSE(link.GetRecipientCount(&count, &status));
    EXPECT_FALSE(link.IsDialUpInstalled());
    EXPECT_EQ(status, kUntouched);
  }
  EXPECT_FALSE(RHeraldLink("no_such_library").IsSocketLayerPresent());
  EXPECT_FALSE(std::filesystem::exists(root.path() / "herald.cfg"));
}

TEST_F(HeraldLinkTest, BindsByNameAndKeepsSettings) {
  ASSERT_TRUE(link_->IsUsable());
  EXPECT_TRUE(link_->IsSocketLayerPresent());
  PenMailSettings read{};
  uint32_t status = kUntouched;
  // Before any settings are stored, the query fails with kPenNoData as its status, which shows the
  // library was reached.
  EXPECT_FALSE(link_->QuerySettings(read.data(), &status));
  EXPECT_EQ(status, kPenNoData);
  PenMailSettings settings = Settings();
  ASSERT_TRUE(link_->SetSettings(settings.data(), &status));
  EXPECT_EQ(status, kPenOk);
  ASSERT_TRUE(link_->QuerySettings(read.data(), nullptr));
  EXPECT_EQ(read, settings);
  // After Unbind the wrappers fail as though nothing had ever been bound.
  link_->Unbind();
  EXPECT_FALSE(link_->IsUsable());
  EXPECT_FALSE(link_->QuerySettings(read.data(), nullptr));
}

TEST_F(HeraldLinkTest, RecipientsAreAddedAndRemovedByAddress) {
  PenMailSettings settings = Settings();
  ASSERT_TRUE(link_->SetSettings(settings.data(), nullptr));
  uint32_t count = 99;
  ASSERT_TRUE(link_->GetRecipientCount(&count, nullptr));
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(link_->AddRecipient(Recipient("a@x.org", 1, 0, "Alice").data(), nullptr));
  ASSERT_TRUE(link_->GetRecipientCount(&count, nullptr));
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(link_->AddRecipient(Recipient("b@y.org", 2).data(), nullptr));
  ASSERT_TRUE(link_->AddRecipient(Recipient("c@z.org", 4).data(), nullptr));
  EXPECT_EQ(StoredAddresses(), (std::vector<std::string>{"a@x.org", "b@y.org", "c@z.org"}));

  std::vector<uint8_t> small(2 * kMailRecipientSize);
  uint32_t status = kUntouched;
  EXPECT_FALSE(link_->GetRecipients(small.data(), small.size(), &status));
  EXPECT_EQ(status, kPenOk);  // the library answered; the buffer was too small

  // Removal matches addresses without regard to case.
  ASSERT_TRUE(link_->RemoveRecipient("B@Y.ORG", nullptr));
  EXPECT_EQ(StoredAddresses(), (std::vector<std::string>{"a@x.org", "c@z.org"}));
  // An address that is not there writes nothing and keeps every recipient.
  auto before = std::filesystem::last_write_time(root_.path() / "herald.cfg");
  EXPECT_FALSE(link_->RemoveRecipient("nobody@x.org", nullptr));
  EXPECT_EQ(StoredAddresses(), (std::vector<std::string>{"a@x.org", "c@z.org"}));
  EXPECT_EQ(std::filesystem::last_write_time(root_.path() / "herald.cfg"), before);
  ASSERT_TRUE(link_->RemoveRecipient("a@x.org", nullptr));
  ASSERT_TRUE(link_->RemoveRecipient("c@z.org", nullptr));
  EXPECT_TRUE(StoredAddresses().empty());
  // Removing an address that is already gone fails.
  EXPECT_FALSE(link_->RemoveRecipient("c@z.org", nullptr));
}

TEST_F(HeraldLinkTest, EventTextMustEndWithinItsRecord) {
  uint32_t status = kUntouched;
  // The text needs room for its terminator in the record: 511 characters queue and 512 answer
  // kPenTextTooLong.
  EXPECT_TRUE(link_->QueueEvent(std::string(511, 'x'), kSeverityWarning, &status));
  EXPECT_EQ(status, kPenOk);
  EXPECT_FALSE(link_->QueueEvent(std::string(512, 'x'), kSeverityWarning, &status));
  EXPECT_EQ(status, kPenTextTooLong);
}

TEST_F(HeraldLinkTest, DialUpWrappersNeedDialUp) {
  EXPECT_FALSE(link_->IsDialUpInstalled());  // none on this machine
  uint32_t status = kUntouched;
  // Without dial-up these wrappers fail and leave the status unwritten.
  EXPECT_FALSE(link_->CreateModifyRasEntry(&status));
  EXPECT_FALSE(link_->CreateModifyRasEntryNamed("Office", &status));
  uint32_t count = 0, size = 0;
  EXPECT_FALSE(link_->GetRasEntryCount(&count, &size, &status));
  EXPECT_EQ(status, kUntouched);
}

// Adds a loopback SMTP server, whose port is written under the courier's registry key, and a fake
// clock. These derived members are destroyed before the base's link_, so TearDown must drop the
// link first.
class HeraldLinkMail : public HeraldLinkTest {
 protected:
  void SetUp() override {
    HeraldLinkTest::SetUp();  // the test clock is in place before the worker starts
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(platform::Registry::SetDword(platform::kLocalMachine, kCourierRegistryKey,
                                           kSmtpPortValue, server_.port()),
              platform::kRegOk);
    PenMailSettings settings = Settings();
    ASSERT_TRUE(link_->SetSettings(settings.data(), nullptr));
  }
  void TearDown() override { link_.reset(); }  // stops the worker while the clock lives

  size_t CountFor(const std::string& rcpt) {
    auto m = server_.Messages();
    // Counts messages by their first recipient only; each message sent in these tests has exactly
    // one.
    return std::count_if(m.begin(), m.end(), [&](const testing::SmtpMessage& x) { return x.rcpt_tos[0] == rcpt; });
  }
  bool WaitFor(const std::string& rcpt) {
    return server_.WaitFor([&](const auto& messages) {
      return std::any_of(messages.begin(), messages.end(),
                         [&](const testing::SmtpMessage& x) { return x.rcpt_tos[0] == rcpt; });
    });
  }

  testing::FakeClock clock_;
  testing::SmtpServer server_;
};

// A critical event goes only to critical recipients. The 15-minute recipient's mail arrives only
// after the fake clock has moved at least that far, and the informational recipient gets nothing.
TEST_F(HeraldLinkMail, QueuedEventReachesMatchingRecipientsAfterTheirDelays) {
  ASSERT_TRUE(link_->AddRecipient(Recipient("oncall@example.org", kSeverityCritical, 0, "On call").data(), nullptr));
  ASSERT_TRUE(link_->AddRecipient(Recipient("boss@example.org", kSeverityCritical, 15, "Boss").data(), nullptr));
  ASSERT_TRUE(link_->AddRecipient(Recipient("log@example.org", kSeverityInformational).data(), nullptr));
  const auto queued = clock_.Now();
  uint32_t status = kUntouched;
  ASSERT_TRUE(link_->QueueEvent("Drive 3 on channel 1 failed.\n.\nArray 0 is critical.", kSeverityCritical,
                                &status));
  EXPECT_EQ(status, kPenOk);
  ASSERT_TRUE(WaitFor("boss@example.org"));
  EXPECT_GE(clock_.Now() - queued, std::chrono::minutes(15));

  auto messages = server_.Messages();
  ASSERT_EQ(messages.size(), 2u);
  // Messages arrive in delay order, so the undelayed recipient's message comes first.
  EXPECT_EQ(messages[0].rcpt_tos, std::vector<std::string>{"oncall@example.org"});
  EXPECT_EQ(messages[1].rcpt_tos, std::vector<std::string>{"boss@example.org"});
  EXPECT_EQ(messages[0].mail_from, "console@example.org");
  std::smatch date;
  // The date varies, so it is matched and cut off before the rest of the message is compared.
  ASSERT_TRUE(std::regex_search(messages[0].data, date, std::regex(R"(^Date: \d\d \w{3} \d\d \d\d:\d\d:\d\d\r\n)")));
  // Bare line feeds in the event text arrive as CRLF, and the body ends with CRLF.
  EXPECT_EQ(messages[0].data.substr(date.length()),
            "From: console@example.org\r\n"
            "To:oncall@example.org\r\n"
            "Subject: VMR Event - Severity : Critical\r\n"
            "Organization: Storage Team\r\n"
            "\r\n"
            "Drive 3 on channel 1 failed.\r\n.\r\nArray 0 is critical.\r\n");
  EXPECT_EQ(CountFor("log@example.org"), 0u);
}

// The control record discards notifications that are not yet due, so the delayed critical mail
// never goes out, even after its delay has passed.
TEST_F(HeraldLinkMail, ControlTwoAfterACriticalEventDropsWhatIsNotYetDue) {
  ASSERT_TRUE(link_->AddRecipient(Recipient("oncall@example.org", kSeverityCritical).data(), nullptr));
  ASSERT_TRUE(link_->AddRecipient(Recipient("boss@example.org", kSeverityCritical, 15).data(), nullptr));
  ASSERT_TRUE(link_->AddRecipient(Recipient("log@example.org", kSeverityInformational).data(), nullptr));
  ASSERT_TRUE(link_->QueueEvent("Array 0 is critical.", kSeverityCritical, nullptr));
  ASSERT_TRUE(link_->QueueControl(kControlDropNotDue, nullptr));
  // Queued after the control record, so expanded after it.
  ASSERT_TRUE(link_->QueueEvent("marker", kSeverityInformational, nullptr));
  // Waiting for the marker ensures the control record was handled before the clock is advanced.
  ASSERT_TRUE(WaitFor("log@example.org"));
  ASSERT_TRUE(WaitFor("oncall@example.org"));
  // Were the delayed notification still pending, it would be due now and go out
  // before the next marker.
  clock_.Advance(std::chrono::minutes(16));
  ASSERT_TRUE(link_->QueueEvent("marker", kSeverityInformational, nullptr));
  // A second log message shows the later marker was processed after the advance, when a surviving
  // delayed mail would already have been sent.
  ASSERT_TRUE(server_.WaitFor([&](const auto& m) {
    return std::count_if(m.begin(), m.end(), [](const testing::SmtpMessage& x) {
             return x.rcpt_tos[0] == "log@example.org";
           }) == 2;
  }));
  EXPECT_EQ(CountFor("boss@example.org"), 0u);
  EXPECT_EQ(CountFor("oncall@example.org"), 1u);
}

}  // namespace
}  // namespace vmr::console
