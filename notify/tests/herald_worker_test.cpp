// The notification manager's worker end to end: events queued through the export
// reach a real SMTP server (aiosmtpd) as the recipients' masks and delays say, on the
// test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "fake_dialup_backend.h"
#include "herald_fixture.h"
#include "notify/courier.h"
#include "notify/dialup_backend.h"
#include "notify/herald.h"
#include "notify/notification_worker.h"
#include "scripted_smtp_peer.h"
#include "platform/registry.h"
#include "testing/fake_clock.h"
#include "testing/log_recorder.h"
#include "testing/smtp_server.h"

namespace vmr::notify {
namespace {

using namespace std::chrono_literals;
using testing::SmtpMessage;

size_t CountFor(const std::vector<SmtpMessage>& messages, const std::string& rcpt) {
  return std::count_if(messages.begin(), messages.end(), [&](const SmtpMessage& m) {
    return std::find(m.rcpt_tos.begin(), m.rcpt_tos.end(), rcpt) != m.rcpt_tos.end();
  });
}

// What the worker says in the system's log, as it says it (on its own thread).
class SaidLog {
 public:
  std::vector<std::string> Texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  // The lines that hold `part`.
  std::vector<std::string> With(const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& t : Texts())
      if (t.find(part) != std::string::npos) out.push_back(t);
    return out;
  }
  bool WaitFor(const std::string& part) {
    auto limit = std::chrono::steady_clock::now() + 60s;
    while (With(part).empty()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
  testing::LogRecorder recorder_{[this](const testing::LogRecorder::Entry& e) {
    std::lock_guard lock(mutex_);
    texts_.push_back(e.text);
  }};
};

class NotifyHeraldWorker : public ::testing::Test {
 protected:
  explicit NotifyHeraldWorker(testing::SmtpServerOptions options = {}) : server_(std::move(options)) {}

  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(platform::Registry::SetDword(platform::kLocalMachine, kCourierRegistryKey,
                                           kSmtpPortValue, server_.port()),
              platform::kRegOk);
    // The manager started itself when this program loaded it, under the machine of
    // that moment; it starts again under this test's, with its clock.
    penCloseLibrary();
    ASSERT_EQ(penInitLibrary(), kPenOk);
    ASSERT_EQ(penSetSettings(kPenTypeMail, MailSettings().data(), kMailSettingsSize), kPenOk);
  }
  void TearDown() override {
    EXPECT_EQ(penCloseLibrary(), kPenOk);
    InstallDialupBackend(nullptr);
  }

  void SetRecipients(const std::vector<PenMailAbonent>& list) {
    std::vector<uint8_t> bytes;
    for (const auto& r : list) bytes.insert(bytes.end(), r.begin(), r.end());
    ASSERT_EQ(penSetAbonents(bytes.data(), kPenTypeMail, static_cast<uint32_t>(list.size())), kPenOk);
  }
  void Queue(EventChain chain) { ASSERT_EQ(penAddEventToQueue(chain.first(), 3000), kPenOk); }
  void QueueEvent(const std::string& text, uint8_t severity) { Queue(EventChain().Event(text, severity)); }
  void QueueControl(uint8_t code) { Queue(EventChain().Control(code)); }

  bool WaitForMessageTo(const std::string& rcpt, size_t n = 1) {
    return server_.WaitFor([&](const auto& m) { return CountFor(m, rcpt) >= n; });
  }
  // Waits (in real time, bounded) until the test clock has moved on by `d`: the
  // worker's passes are what move it.
  bool WaitForClock(platform::Clock::Duration d) {
    auto target = clock_.Now() + d;
    auto limit = std::chrono::steady_clock::now() + 60s;
    while (clock_.Now() < target) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  testing::TempRoot root_;
  WorkingDirectory cwd_{root_.path()};
  testing::FakeClock clock_;
  testing::SmtpServer server_;
};

TEST_F(NotifyHeraldWorker, EventReachesEveryRecipientWhoseMaskMatches) {
  SetRecipients({MailRecipient("critical@example.org", kSeverityCritical),
                 MailRecipient("warn@example.org", kSeverityCritical | kSeverityWarning),
                 MailRecipient("info@example.org", kSeverityInformational),
                 MailRecipient("team1@example.org, team2@example.org", kSeverityWarning)});
  const std::string text = "Array 2 is degraded.\n.\n..hidden line";
  QueueEvent(text, kSeverityWarning);
  ASSERT_TRUE(WaitForMessageTo("warn@example.org"));
  ASSERT_TRUE(WaitForMessageTo("team2@example.org"));
  QueueEvent("marker", kSeverityInformational);
  ASSERT_TRUE(WaitForMessageTo("info@example.org"));

  auto messages = server_.Messages();
  EXPECT_EQ(CountFor(messages, "critical@example.org"), 0u);
  EXPECT_EQ(CountFor(messages, "warn@example.org"), 1u);
  auto warn = *std::find_if(messages.begin(), messages.end(),
                            [](const SmtpMessage& m) { return m.rcpt_tos[0] == "warn@example.org"; });
  EXPECT_EQ(warn.mail_from, "vmr@example.org");
  EXPECT_EQ(warn.rcpt_tos, std::vector<std::string>{"warn@example.org"});
  std::smatch date;
  ASSERT_TRUE(std::regex_search(warn.data, date, std::regex(R"(^Date: \d\d \w{3} \d\d \d\d:\d\d:\d\d\r\n)")));
  EXPECT_EQ(warn.data.substr(date.length()),
            "From: vmr@example.org\r\n"
            "To:warn@example.org\r\n"
            "Subject: VMR Event - Severity : Warning\r\n"
            "Organization: Storage Team\r\n"
            "\r\n"
            "Array 2 is degraded.\r\n.\r\n..hidden line\r\n");
  auto team = *std::find_if(messages.begin(), messages.end(),
                            [](const SmtpMessage& m) { return m.rcpt_tos.size() == 2; });
  EXPECT_EQ(team.rcpt_tos, (std::vector<std::string>{"team1@example.org", "team2@example.org"}));
  EXPECT_NE(team.data.find("\r\nTo:team1@example.org, team2@example.org,\r\n"), std::string::npos);
}

TEST_F(NotifyHeraldWorker, SubjectFollowsTheSeverity) {
  SetRecipients({MailRecipient("all@example.org", 0xff)});
  QueueEvent("one", kSeverityCritical);
  ASSERT_TRUE(WaitForMessageTo("all@example.org", 1));
  QueueEvent("two", kSeverityInformational);
  ASSERT_TRUE(WaitForMessageTo("all@example.org", 2));
  QueueEvent("three", 8);
  ASSERT_TRUE(WaitForMessageTo("all@example.org", 3));
  auto messages = server_.Messages();
  EXPECT_NE(messages[0].data.find("\r\nSubject: VMR Event - Severity : Critical\r\n"), std::string::npos);
  EXPECT_NE(messages[1].data.find("\r\nSubject: VMR Event - Severity : Informational\r\n"), std::string::npos);
  EXPECT_NE(messages[2].data.find("\r\nSubject: VMR Event\r\n"), std::string::npos);
}

TEST_F(NotifyHeraldWorker, DelayedRecipientGetsItsMessageOnlyAfterItsDelay) {
  SetRecipients({MailRecipient("later@example.org", kSeverityCritical, 5),
                 MailRecipient("now@example.org", kSeverityCritical, 0)});
  const auto queued = clock_.Now();
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForMessageTo("later@example.org"));
  EXPECT_GE(clock_.Now() - queued, std::chrono::minutes(5));
  auto messages = server_.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rcpt_tos[0], "now@example.org");
  EXPECT_EQ(messages[1].rcpt_tos[0], "later@example.org");
}

// A delay is any 32-bit count of minutes; one too large for the clock to express
// waits for ever rather than wrapping round to "at once".
TEST_F(NotifyHeraldWorker, AHugeDelayNeverSendsEarly) {
  SetRecipients({MailRecipient("max@example.org", kSeverityCritical, 0xFFFFFFFF),
                 MailRecipient("beyond@example.org", kSeverityCritical, 160'000'000),
                 MailRecipient("now@example.org", kSeverityCritical, 0),
                 MailRecipient("marker@example.org", kSeverityInformational, 0)});
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForMessageTo("now@example.org"));
  clock_.Advance(std::chrono::hours(24 * 365));
  QueueEvent("marker", kSeverityInformational);
  ASSERT_TRUE(WaitForMessageTo("marker@example.org"));
  EXPECT_EQ(CountFor(server_.Messages(), "max@example.org"), 0u);
  EXPECT_EQ(CountFor(server_.Messages(), "beyond@example.org"), 0u);
}

// An event forwarded while "herald.cfg" is damaged reaches no one, and the file the
// worker read for its recipients is left byte for byte as it was.
TEST_F(NotifyHeraldWorker, AForwardedEventLeavesADamagedFileAsItIs) {
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical)});
  std::vector<uint8_t> damaged = ReadFile("herald.cfg");
  damaged.pop_back();  // one byte short
  WriteFile("herald.cfg", damaged);
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForClock(kWorkerPassPause));
  EXPECT_EQ(ReadFile("herald.cfg"), damaged);
  EXPECT_TRUE(server_.Messages().empty());
}

TEST_F(NotifyHeraldWorker, DropNotDueKeepsWhatIsDueAndDropsTheRest) {
  SetRecipients({MailRecipient("now@example.org", kSeverityCritical, 0),
                 MailRecipient("later@example.org", kSeverityCritical, 10),
                 MailRecipient("marker@example.org", kSeverityInformational, 0)});
  // The control record comes in the same chain, so the immediate notification is
  // exactly due when it is looked at: due means "not before <= now".
  Queue(std::move(EventChain().Event("disk failed", kSeverityCritical).Control(kControlDropNotDue)));
  ASSERT_TRUE(WaitForMessageTo("now@example.org"));
  clock_.Advance(std::chrono::minutes(11));
  QueueEvent("marker", kSeverityInformational);
  ASSERT_TRUE(WaitForMessageTo("marker@example.org"));
  EXPECT_EQ(CountFor(server_.Messages(), "later@example.org"), 0u);
}

TEST_F(NotifyHeraldWorker, ServerDownIsRetriedEveryPassAndDeliversOnce) {
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical),
                 MailRecipient("marker@example.org", kSeverityInformational)});
  server_.Stop();
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForClock(60s));  // ten passes or so, each a failed try
  ASSERT_TRUE(server_.Start());
  ASSERT_TRUE(WaitForMessageTo("ops@example.org"));
  QueueEvent("marker", kSeverityInformational);
  ASSERT_TRUE(WaitForMessageTo("marker@example.org"));
  EXPECT_EQ(CountFor(server_.Messages(), "ops@example.org"), 1u);
}

// A server that is down is said once (not at every pass), with the recipient, the
// server and why; the mail goes when it is back, and that is said too.
TEST_F(NotifyHeraldWorker, AnUnreachableServerIsLoggedOnceAndTheMailGoesWhenItIsBack) {
  SaidLog said;
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical)});
  server_.Stop();
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForClock(30s));  // several passes, each a failed try
  EXPECT_EQ(said.Texts(), std::vector<std::string>{
                              "mail to ops@example.org through 127.0.0.1 failed: no connection "
                              "to the server; tried again every pass"});
  ASSERT_TRUE(server_.Start());
  ASSERT_TRUE(WaitForMessageTo("ops@example.org"));
  ASSERT_TRUE(said.WaitFor("sent after"));
  EXPECT_EQ(said.Texts().size(), 2u);
}

// What is still queued when the library closes is not lost without a word.
TEST_F(NotifyHeraldWorker, MailStillQueuedAtTheCloseIsLogged) {
  SaidLog said;
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical),
                 MailRecipient("later@example.org", kSeverityCritical, 60)});
  server_.Stop();
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(said.WaitFor("failed"));
  EXPECT_EQ(penCloseLibrary(), kPenOk);
  EXPECT_EQ(said.With("at the close"),
            std::vector<std::string>{
                "2 notifications (or events still to notify) were discarded unsent at the close"});
}

// Neither the events waiting to be read nor the notifications waiting to be sent grow
// without bound while the server is away; what the bounds drop is said.
TEST_F(NotifyHeraldWorker, TheQueuesAreBoundedAndWhatTheyDropIsLogged) {
  SaidLog said;
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical)});
  server_.Stop();
  EventChain burst;
  for (size_t i = 0; i < kMaxQueuedEvents + 5; ++i) burst.Event("event " + std::to_string(i), kSeverityCritical);
  Queue(std::move(burst));
  ASSERT_TRUE(said.WaitFor("dropped unread"));
  EXPECT_EQ(said.With("dropped unread"),
            std::vector<std::string>{"5 events to notify were dropped unread: at most " +
                                     std::to_string(kMaxQueuedEvents) + " wait, and the oldest went first"});
  Queue(std::move(EventChain().Event("one", kSeverityCritical).Event("two", kSeverityCritical)));
  ASSERT_TRUE(said.WaitFor("dropped unsent"));
  EXPECT_EQ(said.With("dropped unsent"),
            std::vector<std::string>{"2 notifications were dropped unsent: at most " +
                                     std::to_string(kMaxPendingNotifications) +
                                     " wait, and the oldest went first"});
}

// A server that takes the connection and never greets costs each pass one try cut at
// its time-out, not one per waiting mail.
TEST_F(NotifyHeraldWorker, AServerThatNeverGreetsCostsOneTryAPass) {
  ScriptedSmtpPeer silent("", ScriptedSmtpPeer::Standard());
  ASSERT_EQ(platform::Registry::SetDword(platform::kLocalMachine, kCourierRegistryKey,
                                         kSmtpPortValue, silent.port()),
            platform::kRegOk);
  MailSettingsFields fields;
  fields.timeout = 2;
  ASSERT_EQ(penSetSettings(kPenTypeMail, MailSettings(fields).data(), kMailSettingsSize), kPenOk);
  SaidLog said;
  SetRecipients({MailRecipient("a@example.org", kSeverityCritical),
                 MailRecipient("b@example.org", kSeverityCritical),
                 MailRecipient("c@example.org", kSeverityCritical)});
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(said.WaitFor("failed"));
  ASSERT_TRUE(WaitForClock(3 * kWorkerPassPause));
  // Each pass tried one mail; the pass in progress may have made its try.
  const int tries = silent.Connections();
  EXPECT_GE(tries, 3);
  EXPECT_LE(tries, 5);
  EXPECT_EQ(said.With("did not greet").size() + said.With("time-out").size(), 1u)
      << ::testing::PrintToString(said.Texts());
}

// Closing the library while a mail waits on a server that took the connection and
// never answers cuts that send at once, not at the end of its 60-second time-out, and
// says what it discarded.
TEST_F(NotifyHeraldWorker, ClosingCutsASendToASilentServerAtOnce) {
  ScriptedSmtpPeer silent("", ScriptedSmtpPeer::Standard());
  ASSERT_EQ(platform::Registry::SetDword(platform::kLocalMachine, kCourierRegistryKey,
                                         kSmtpPortValue, silent.port()),
            platform::kRegOk);
  MailSettingsFields fields;
  fields.timeout = 60;
  ASSERT_EQ(penSetSettings(kPenTypeMail, MailSettings(fields).data(), kMailSettingsSize), kPenOk);
  SaidLog said;
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical)});
  QueueEvent("disk failed", kSeverityCritical);
  auto limit = std::chrono::steady_clock::now() + 60s;
  while (silent.Connections() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit);
    std::this_thread::sleep_for(1ms);
  }
  const auto before = clock_.Now();
  EXPECT_EQ(penCloseLibrary(), kPenOk);
  EXPECT_LT(clock_.Now() - before, platform::Clock::Duration(5s));
  EXPECT_EQ(said.With("at the close"),
            std::vector<std::string>{
                "1 notifications (or events still to notify) were discarded unsent at the close"});
  EXPECT_EQ(said.With("failed"), std::vector<std::string>{});
}

TEST_F(NotifyHeraldWorker, DropAllDiscardsWhatWasNotSent) {
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical),
                 MailRecipient("marker@example.org", kSeverityInformational)});
  server_.Stop();
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForClock(30s));
  Queue(std::move(EventChain().Control(kControlDropAll).Event("marker", kSeverityInformational)));
  // Two pauses later the worker has taken the chain in.
  ASSERT_TRUE(WaitForClock(13s));
  ASSERT_TRUE(server_.Start());
  ASSERT_TRUE(WaitForMessageTo("marker@example.org"));
  EXPECT_EQ(CountFor(server_.Messages(), "ops@example.org"), 0u);
}

TEST_F(NotifyHeraldWorker, AnotherProcessClosingTheLibraryDoesNotStopThisWorker) {
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical)});
  ASSERT_EQ(Peer::Run({"init", "close"}), 0);
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForMessageTo("ops@example.org"));
}

TEST_F(NotifyHeraldWorker, PagesNeverLeaveTheQueueUntilDropped) {
  PenPagerSettings pager{};
  pager[kPsPort] = 1;
  pager[kPsSpeed] = 5;
  ASSERT_EQ(penSetSettings(kPenTypePager, pager.data(), kPagerSettingsSize), kPenOk);
  PenPagerAbonent page{};
  page[kPrType] = kPagerNumeric;
  page[kPrMask] = kSeverityCritical;
  ASSERT_EQ(penSetAbonents(page.data(), kPenTypePager, 1), kPenOk);
  SetRecipients({MailRecipient("marker@example.org", kSeverityInformational)});
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForClock(120s));  // the worker keeps passing over the page
  QueueControl(kControlDropAll);
  QueueEvent("marker", kSeverityInformational);
  ASSERT_TRUE(WaitForMessageTo("marker@example.org"));
}

TEST_F(NotifyHeraldWorker, DialUpModeDialsSendsAndHangsUp) {
  FakeDialupBackend::Script script;
  auto fake = std::make_shared<FakeDialupBackend>(script);
  InstallDialupBackend(fake);
  MailSettingsFields fields;
  fields.mode = kMailModeDialUp;
  fields.dial_entry = "Office";
  fields.dial_user = "jane";
  fields.dial_password = "s3cret";
  ASSERT_EQ(penSetSettings(kPenTypeMail, MailSettings(fields).data(), kMailSettingsSize), kPenOk);
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical)});
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForMessageTo("ops@example.org"));
  penCloseLibrary();  // the worker is done with the dial-up library
  std::vector<std::string> calls = fake->Calls();
  auto dial = std::find(calls.begin(), calls.end(), "Dial Office jane s3cret");
  auto hang_up = std::find(calls.begin(), calls.end(), "HangUp 100");
  ASSERT_NE(dial, calls.end());
  ASSERT_NE(hang_up, calls.end());
  EXPECT_LT(dial, hang_up);
  EXPECT_EQ(fake->Autodial(), script.autodial);
  EXPECT_EQ(server_.Messages().size(), 1u);
}

class NotifyHeraldWorkerRefusing : public NotifyHeraldWorker {
 protected:
  NotifyHeraldWorkerRefusing()
      : NotifyHeraldWorker(testing::SmtpServerOptions{{"gone@example.org"}, ""}) {}
};

// A recipient the server refuses (550) is said and not tried again; the others of the
// same event are sent.
TEST_F(NotifyHeraldWorkerRefusing, ARefusedRecipientIsLoggedAndNotTriedAgain) {
  SaidLog said;
  SetRecipients({MailRecipient("gone@example.org", kSeverityCritical),
                 MailRecipient("ops@example.org", kSeverityCritical),
                 MailRecipient("later@example.org", kSeverityCritical, 1)});
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForMessageTo("ops@example.org"));
  // The delayed one keeps the worker passing for a minute: ten passes that could
  // have tried the refused recipient again.
  ASSERT_TRUE(WaitForMessageTo("later@example.org"));
  auto steps = server_.Steps();
  EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const testing::SmtpStep& s) {
              return s.type == "rcpt" && s.arg == "gone@example.org" && s.reply == 550;
            }), 1);
  EXPECT_EQ(CountFor(server_.Messages(), "ops@example.org"), 1u);
  EXPECT_EQ(CountFor(server_.Messages(), "gone@example.org"), 0u);
  EXPECT_EQ(said.Texts(), std::vector<std::string>{
                              "mail to gone@example.org through 127.0.0.1 refused: the server "
                              "answered 550; not tried again"});
}

class NotifyHeraldWorkerQuitFails : public NotifyHeraldWorker {
 protected:
  NotifyHeraldWorkerQuitFails() : NotifyHeraldWorker(testing::SmtpServerOptions{{}, "554 not now"}) {}
};

TEST_F(NotifyHeraldWorkerQuitFails, AcceptedMessageIsNotSentAgain) {
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical),
                 MailRecipient("marker@example.org", kSeverityInformational)});
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForMessageTo("ops@example.org"));
  QueueEvent("marker", kSeverityInformational);
  ASSERT_TRUE(WaitForMessageTo("marker@example.org"));
  EXPECT_EQ(CountFor(server_.Messages(), "ops@example.org"), 1u);
}

}  // namespace
}  // namespace vmr::notify

namespace vmr::notify {
namespace {

// The server's reply to one recipient, and what the worker makes of it: a 5xx of any
// code refuses that mail for good, a 4xx of any code is tried again; both name the
// code in the log.
struct RcptReplyCase {
  const char* name;
  std::string reply;
  bool permanent;
  std::string said;
};
void PrintTo(const RcptReplyCase& c, std::ostream* os) { *os << c.name; }

class NotifyHeraldReplyCodes : public NotifyHeraldWorker,
                               public ::testing::WithParamInterface<RcptReplyCase> {
 protected:
  NotifyHeraldReplyCodes()
      : NotifyHeraldWorker(testing::SmtpServerOptions{
            {}, "", {{"ops@example.org", GetParam().reply}}}) {}
};

TEST_P(NotifyHeraldReplyCodes, AReplyIsJudgedByItsClassAndNamed) {
  const RcptReplyCase& c = GetParam();
  SaidLog said;
  SetRecipients({MailRecipient("ops@example.org", kSeverityCritical),
                 MailRecipient("later@example.org", kSeverityCritical, 1)});
  QueueEvent("disk failed", kSeverityCritical);
  // The delayed one keeps the worker passing for a minute: ten passes.
  ASSERT_TRUE(WaitForMessageTo("later@example.org"));
  auto steps = server_.Steps();
  const auto tries = std::count_if(steps.begin(), steps.end(), [](const testing::SmtpStep& s) {
    return s.type == "rcpt" && s.arg == "ops@example.org";
  });
  if (c.permanent) {
    EXPECT_EQ(tries, 1);
  } else {
    EXPECT_GT(tries, 1);
  }
  EXPECT_EQ(said.With("ops@example.org"), std::vector<std::string>{c.said});
}

INSTANTIATE_TEST_SUITE_P(
    Codes, NotifyHeraldReplyCodes,
    ::testing::Values(
        RcptReplyCase{"c530", "530 5.7.0 Log in first", true,
                      "mail to ops@example.org through 127.0.0.1 refused: the server answered "
                      "530; not tried again"},
        RcptReplyCase{"c553", "553 5.1.3 Bad address", true,
                      "mail to ops@example.org through 127.0.0.1 refused: the server answered "
                      "553; not tried again"},
        RcptReplyCase{"c454", "454 4.7.0 Not now", false,
                      "mail to ops@example.org through 127.0.0.1 failed: the server answered "
                      "454; tried again every pass"},
        RcptReplyCase{"c451", "451 4.3.0 Local error", false,
                      "mail to ops@example.org through 127.0.0.1 failed: the server answered "
                      "451; tried again every pass"}),
    [](const auto& info) { return std::string(info.param.name); });

// One recipient entry of several addresses, one of which the server refuses: the
// others get the mail, and the log names the refused one.
TEST_F(NotifyHeraldWorkerRefusing, ARefusedAddressOfAnEntryDoesNotStopTheOthers) {
  SaidLog said;
  SetRecipients({MailRecipient("good@example.org,gone@example.org,other@example.org",
                               kSeverityCritical)});
  QueueEvent("disk failed", kSeverityCritical);
  ASSERT_TRUE(WaitForMessageTo("other@example.org"));
  EXPECT_EQ(CountFor(server_.Messages(), "good@example.org"), 1u);
  EXPECT_EQ(CountFor(server_.Messages(), "gone@example.org"), 0u);
  ASSERT_TRUE(said.WaitFor("gone@example.org (550)"));
  EXPECT_EQ(said.Texts(),
            std::vector<std::string>{
                "mail to good@example.org,gone@example.org,other@example.org through 127.0.0.1 "
                "sent, but the server refused gone@example.org (550); not tried again"});
}

}  // namespace
}  // namespace vmr::notify
