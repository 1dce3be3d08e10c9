// SendCourier: the SMTP session against a real server (aiosmtpd) and against a
// scripted peer for the replies a real server does not give, bad arguments, and the
// caller's time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "notify/courier.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "scripted_smtp_peer.h"
#include "testing/fake_clock.h"
#include "testing/smtp_server.h"
#include "testing/temp_root.h"

namespace vmr::notify {
namespace {

using Lines = std::vector<std::string>;

// Points SendCourier at the test server's port through the courier's registry value. A failed
// ASSERT only returns from this helper, but the test is still marked failed.
void UsePort(uint16_t port) {
  ASSERT_EQ(platform::Registry::SetDword(platform::kLocalMachine, kCourierRegistryKey,
                                         kSmtpPortValue, port),
            platform::kRegOk);
}

// Passes the body as a pointer and length, so its size comes from the string, not from a
// terminating NUL.
uint32_t Send(const std::string& recipients, const std::string& body = "event text",
              uint32_t timeout = 60, const std::string& sender = "vmr@example.org",
              const std::string& server = "127.0.0.1", const std::string& helo = "",
              const std::string& subject = "", const std::string& organization = "",
              uint32_t spare = 0) {
  return SendCourier(recipients.c_str(), sender.c_str(), server.c_str(), helo.c_str(),
                     subject.c_str(), organization.c_str(), timeout, body.data(),
                     static_cast<uint32_t>(body.size()), spare);
}

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- Against a real SMTP server. ----

class NotifyCourierSmtp : public ::testing::Test {
 protected:
  // The server must be listening before its port is stored, or the first send would reach nothing.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    UsePort(server_.port());
  }
  testing::TempRoot root_;
  testing::SmtpServer server_{testing::SmtpServerOptions{{"refused@example.org"}, ""}};
};

// Recipients and sender are trimmed, the To header keeps a trailing comma, and LF becomes CR LF
// with a final CR LF added. The dot lines arrive intact only because the client dot-stuffs them
// and the server strips the stuffing again.
TEST_F(NotifyCourierSmtp, SendsTheExactEnvelopeHeadersAndDotStuffedBody) {
  const std::string body = "first line\n.dot line\n..two dots\n.\nlast";
  ASSERT_EQ(Send(" alice@example.org, bob@example.org ", body, 60, " vmr@example.org ", "127.0.0.1",
                 "helo.example", "VMR Event - Severity : Critical", "Storage Team"),
            kCourierOk);
  auto messages = server_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].mail_from, "vmr@example.org");
  EXPECT_EQ(messages[0].rcpt_tos, (Lines{"alice@example.org", "bob@example.org"}));
  std::smatch date;
  const std::string& data = messages[0].data;
  // Only the shape of the Date line is checked, since its value depends on the time of the run;
  // the rest of the data is compared exactly.
  ASSERT_TRUE(std::regex_search(data, date, std::regex(R"(^Date: \d\d [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d\r\n)")))
      << data;
  EXPECT_EQ(data.substr(date.length()),
            "From: vmr@example.org\r\n"
            "To:alice@example.org, bob@example.org,\r\n"
            "Subject: VMR Event - Severity : Critical\r\n"
            "Organization: Storage Team\r\n"
            "\r\n"
            "first line\r\n.dot line\r\n..two dots\r\n.\r\nlast\r\n");
  auto steps = server_.Steps();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().type, "helo");
  EXPECT_EQ(steps.front().arg, "helo.example");
}

TEST_F(NotifyCourierSmtp, EmptyHeloDomainIsTheServer) {
  ASSERT_EQ(Send("alice@example.org"), kCourierOk);
  auto steps = server_.Steps();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().arg, "127.0.0.1");
}

// A recipient the server refuses for good does not stop the others: they get the
// message, and the refused one is named with its code.
TEST_F(NotifyCourierSmtp, ARefusedRecipientDoesNotStopTheOthers) {
  const std::string body = "event text";
  CourierOutcome outcome{};
  EXPECT_EQ(SendCourierStoppable("alice@example.org, refused@example.org, bob@example.org",
                                 "vmr@example.org", "127.0.0.1", "", "", "", 60, body.data(),
                                 static_cast<uint32_t>(body.size()), -1, &outcome),
            kCourierOk);
  auto messages = server_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_tos, (Lines{"alice@example.org", "bob@example.org"}));
  // A refused recipient is reported as its address followed by its code in parentheses.
  EXPECT_STREQ(outcome.refused, "refused@example.org (550)");
  // Refused alone, nobody takes it: the refusal is the status.
  EXPECT_EQ(SendCourierStoppable("refused@example.org", "vmr@example.org", "127.0.0.1", "", "",
                                 "", 60, body.data(), static_cast<uint32_t>(body.size()), -1,
                                 &outcome),
            kReply550);
  // The same outcome is reused. The refused list is empty because the refusal became the status,
  // and the message count stays 1 because nothing was sent.
  EXPECT_EQ(outcome.reply_code, 550);
  EXPECT_STREQ(outcome.refused, "");
  EXPECT_EQ(server_.Messages().size(), 1u);
}

// The last argument is carried along and means nothing: whatever a caller passes,
// the message is sent.
TEST_F(NotifyCourierSmtp, TheSpareArgumentChangesNothing) {
  // Includes the value with every bit set alongside small ones.
  const uint32_t spares[] = {0, 1, 2, 0xffffffff};
  for (uint32_t spare : spares) {
    EXPECT_EQ(Send("alice@example.org", "event text", 60, "vmr@example.org", "127.0.0.1", "", "",
                   "", spare),
              kCourierOk)
        << spare;
  }
  const auto messages = server_.Messages();
  ASSERT_EQ(messages.size(), std::size(spares));
  for (const auto& m : messages) EXPECT_EQ(m.rcpt_tos, (Lines{"alice@example.org"}));
  // Nor does a missing recipient list become anything but a bad argument.
  EXPECT_EQ(SendCourier(nullptr, nullptr, "127.0.0.1", "127.0.0.1", "", "", 4, nullptr, 0, 1),
            kCourierBadArgument);
}

TEST_F(NotifyCourierSmtp, ProbeOpensAndClosesASessionWithoutMail) {
  EXPECT_EQ(ProbeCourierServer("127.0.0.1", "127.0.0.1", 4), kCourierOk);
  auto steps = server_.Steps();
  // Exactly two steps, HELO and QUIT, and no MAIL, RCPT or DATA reach the server.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].type, "helo");
  EXPECT_EQ(steps[1].type, "quit");
  EXPECT_TRUE(server_.Messages().empty());
}

TEST_F(NotifyCourierSmtp, ServerDownIsAFailedConnection) {
  // With the server stopped, nothing listens on the stored port and the connect fails.
  server_.Stop();
  EXPECT_EQ(Send("alice@example.org"), kCourierConnectFailed);
}

// ---- Against a scripted peer. ----

struct DialogueCase {
  const char* name;
  std::string greeting;
  std::map<std::string, std::string> overrides;
  uint32_t expected;
  // Whether the peer saw the body line, which shows that the DATA step was reached.
  bool data_sent;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class NotifyCourierDialogue : public ::testing::TestWithParam<DialogueCase> {
 protected:
  testing::TempRoot root_;
};

TEST_P(NotifyCourierDialogue, EndsWithTheStatusOfTheStep) {
  const DialogueCase& c = GetParam();
  // The peer sends `greeting` and then its standard replies, with the listed commands answered
  // from `overrides` instead.
  ScriptedSmtpPeer peer(c.greeting, ScriptedSmtpPeer::Standard(c.overrides));
  UsePort(peer.port());
  EXPECT_EQ(Send("a@x.org, b@y.org"), c.expected);
  Lines lines = peer.Lines();
  EXPECT_EQ(Contains(lines, "D:event text"), c.data_sent);
}

// 600 characters, longer than the kMaxReplyLine limit on a reply line.
const std::string kLong(600, 'x');

// A 250 greeting maps to status 0 and garbage to code 0, so both become kCourierBadGreeting. When
// 550 refuses both recipients, nobody is accepted and 550 is the status. 530 has no status of its
// own, so its class gives kReplyPermanent. A 454 stops the session as temporary. 552 after the
// data fails even though the data was sent, while any ending after accepted data still counts as
// kCourierOk.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyCourierDialogue,
    ::testing::Values(
        DialogueCase{"accepted", "220 peer\r\n", {}, kCourierOk, true},
        DialogueCase{"greeting_421", "421 busy\r\n", {}, kReply421, false},
        DialogueCase{"greeting_positive_but_not_220", "250 hello\r\n", {}, kCourierBadGreeting, false},
        DialogueCase{"greeting_garbage", "hello\r\n", {}, kCourierBadGreeting, false},
        DialogueCase{"multi_line_replies_read_whole", "220-peer\r\n220-more\r\n220 ready\r\n",
                     {{"HELO", "250-peer\r\n250-SIZE 100\r\n250 HELP\r\n"},
                      {"DATA", "354-go\r\n354 ahead\r\n"}},
                     kCourierOk, true},
        DialogueCase{"positive_reply_of_the_wrong_step_fails", "220 peer\r\n",
                     {{"HELO", "354 go ahead\r\n"}}, kReplyUnexpected, false},
        DialogueCase{"mail_answered_221_fails", "220 peer\r\n", {{"MAIL", "221 bye\r\n"}},
                     kReplyUnexpected, false},
        DialogueCase{"recipient_251_accepted", "220 peer\r\n", {{"RCPT", "251 forwarded\r\n"}},
                     kCourierOk, true},
        DialogueCase{"recipient_refused", "220 peer\r\n", {{"RCPT", "550 no such user\r\n"}},
                     kReply550, false},
        DialogueCase{"recipient_530_refused_for_good", "220 peer\r\n",
                     {{"RCPT", "530 log in first\r\n"}}, kReplyPermanent, false},
        DialogueCase{"recipient_454_is_temporary", "220 peer\r\n",
                     {{"RCPT", "454 try later\r\n"}}, kReplyTemporary, false},
        DialogueCase{"greeting_554", "554 no service\r\n", {}, kReply554, false},
        DialogueCase{"greeting_521", "521 no mail here\r\n", {}, kReplyPermanent, false},
        DialogueCase{"data_refused", "220 peer\r\n", {{"DATA", "554 no\r\n"}}, kReply554, false},
        DialogueCase{"message_refused", "220 peer\r\n", {{ScriptedSmtpPeer::kEndOfData, "552 too big\r\n"}},
                     kReply552, true},
        DialogueCase{"quit_refused_after_delivery", "220 peer\r\n", {{"QUIT", "500 what\r\n"}},
                     kCourierOk, true},
        DialogueCase{"closed_at_quit_after_delivery", "220 peer\r\n", {{"QUIT", ScriptedSmtpPeer::kClose}},
                     kCourierOk, true},
        DialogueCase{"over_long_reply", "220 peer\r\n", {{"HELO", "250 " + kLong + "\r\n"}},
                     kReplyUnexpected, false},
        DialogueCase{"closed_after_greeting", "220 peer\r\n", {{"HELO", ScriptedSmtpPeer::kClose}},
                     kReplyUnexpected, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotifyCourier, EndlessMultiLineReplyIsRefused) {
  testing::TempRoot root;
  std::string endless;
  // 500 continuation lines exceed kMaxReplyLines, so the reply is given up after 100 lines rather
  // than read to its end.
  for (int i = 0; i < 500; ++i) endless += "250-more\r\n";
  ScriptedSmtpPeer peer("220 peer\r\n", ScriptedSmtpPeer::Standard({{"HELO", endless}}));
  UsePort(peer.port());
  EXPECT_EQ(Send("a@x.org"), kReplyUnexpected);
}

TEST(NotifyCourier, EmptyAddressesOfTheListAreSkipped) {
  testing::TempRoot root;
  ScriptedSmtpPeer peer("220 peer\r\n", ScriptedSmtpPeer::Standard());
  UsePort(peer.port());
  // Empty items and surrounding spaces are dropped, which leaves exactly two RCPT commands and a
  // To header of the two addresses.
  ASSERT_EQ(Send("a@x.org,, b@y.org ,"), kCourierOk);
  Lines lines = peer.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("RCPT", 0) == 0; }),
            2);
  EXPECT_TRUE(Contains(lines, "RCPT TO:<a@x.org>"));
  EXPECT_TRUE(Contains(lines, "RCPT TO:<b@y.org>"));
  EXPECT_TRUE(Contains(lines, "D:To:a@x.org, b@y.org,"));
}

TEST(NotifyCourier, ClosedPortIsAFailedConnection) {
  testing::TempRoot root;
  UsePort(ClosedLoopbackPort());
  EXPECT_EQ(Send("a@x.org"), kCourierConnectFailed);
}

// Each case carries a line break, a control character, a closing angle bracket, or nothing left
// after trimming. A peer connection count of 0 shows the refusal happens before any connection is
// made.
TEST(NotifyCourier, UnsafeArgumentsAreRefusedBeforeAnythingIsSent) {
  testing::TempRoot root;
  ScriptedSmtpPeer peer("220 peer\r\n", ScriptedSmtpPeer::Standard());
  UsePort(peer.port());
  struct Case {
    std::string recipients, sender, server, helo, subject, organization;
  } cases[] = {
      {"a@x.org\r\nRCPT TO:<b@y.org>", "s@x.org", "127.0.0.1", "", "", ""},
      {"a@x.org", "s@x.org>\r\nRSET", "127.0.0.1", "", "", ""},
      {"a@x.org", "s@x.org", "127.0.0.1\n", "", "", ""},
      {"a@x.org", "s@x.org", "127.0.0.1", "helo\r\nMAIL FROM:<x>", "", ""},
      {"a@x.org", "s@x.org", "127.0.0.1", "", "Subject\r\nBcc: c@z.org", ""},
      {"a@x.org", "s@x.org", "127.0.0.1", "", "", "Org\nBcc: c@z.org"},
      {"a@x.org", "s@x.org", "127.0.0.1", "", "", std::string("Org\x01", 4)},
      {"a@x.org> NOTIFY=NEVER", "s@x.org", "127.0.0.1", "", "", ""},
      {" , ", "s@x.org", "127.0.0.1", "", "", ""},
      {"", "s@x.org", "127.0.0.1", "", "", ""},
      {"a@x.org", "", "127.0.0.1", "", "", ""},
      {"a@x.org", "s@x.org", "  ", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.recipients, "body", 60, c.sender, c.server, c.helo, c.subject, c.organization),
              kCourierBadArgument)
        << c.recipients << "|" << c.sender << "|" << c.server << "|" << c.organization;
  }
  // A null body with length 0 is refused as well.
  EXPECT_EQ(SendCourier("a@x.org", "s@x.org", "127.0.0.1", "", "", "", 60, nullptr, 0, 0),
            kCourierBadArgument);
  EXPECT_EQ(peer.Connections(), 0);
}

// ---- The caller's time-out, on the test clock. ----

class NotifyCourierTimeout : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  testing::FakeClock clock_;
};

// The peer never sends its greeting, so the session is cancelled when the 4-second time-out runs
// out on the test clock.
TEST_F(NotifyCourierTimeout, SilentServerIsCancelledAfterTheTimeOut) {
  ScriptedSmtpPeer peer("", ScriptedSmtpPeer::Standard());
  UsePort(peer.port());
  auto start = clock_.Now();
  EXPECT_EQ(Send("a@x.org", "body", 4), kCourierCancelled);
  EXPECT_GE(clock_.Now() - start, std::chrono::seconds(4));
}

TEST_F(NotifyCourierTimeout, ReplyThatNeverEndsIsCancelled) {
  // The reply never ends its line, so ReadLine keeps waiting until the time-out cancels it.
  ScriptedSmtpPeer peer("220 peer\r\n", ScriptedSmtpPeer::Standard({{"HELO", "250 no line end"}}));
  UsePort(peer.port());
  EXPECT_EQ(Send("a@x.org", "body", 4), kCourierCancelled);
}

// QUIT is never answered, but the data was already accepted, so the cancelled session still counts
// as sent.
TEST_F(NotifyCourierTimeout, DeliveredMessageCountsAsSentWhenQuitIsNeverAnswered) {
  ScriptedSmtpPeer peer("220 peer\r\n", ScriptedSmtpPeer::Standard({{"QUIT", ScriptedSmtpPeer::kNoReply}}));
  UsePort(peer.port());
  EXPECT_EQ(Send("a@x.org", "event text", 4), kCourierOk);
  EXPECT_TRUE(Contains(peer.Lines(), "D:event text"));
}

}  // namespace
}  // namespace vmr::notify
