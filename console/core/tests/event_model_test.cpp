// The event model: severities, the filter, the alerts for each notification word and
// severity, the e-mail text, and the entries made from delivered events.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "api/api_records.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/events/event_list.h"
#include "console/core/model/notification_codes.h"
#include "console/core/sessions/timer_list.h"
#include "console/core/tests/store_fixture.h"
#include "platform/bytes.h"

namespace vmr::console::testing {
namespace {

class FakeAlerts : public AlertPort {
 public:
  bool MainWindowExists() override { return exists; }
  bool MainWindowMinimized() override { return minimized; }
  void Beep() override { ++beeps; }
  void FlashTitleBar() override { ++flashes; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void RunCriticalEventWindow(const std::string& title, const std::string& text) override {
    windows.push_back(title + "|" + text);
    if (inside) inside();
  }
  void CloseCriticalEventWindow() override { ++closed; }

  bool exists = true;
  bool minimized = false;
  int beeps = 0, flashes = 0, closed = 0;
  std::vector<std::string> messages, windows;
  std::function<void()> inside;  // runs while the window is "open"
};

class FakeMail : public NotificationPort {
 public:
  bool Usable() override { return usable; }
  bool QueueEvent(std::string_view text, uint8_t mask) override {
    queued.push_back({std::string(text), mask});
    return true;
  }
  bool QueueControl(uint8_t code) override {
    controls.push_back(code);
    return true;
  }
  bool usable = true;
  std::vector<std::pair<std::string, uint8_t>> queued;
  std::vector<uint8_t> controls;
};

TEST(ConsoleEventModelTest, SeverityCodesAndCaptions) {
  struct Case {
    uint8_t byte;
    uint32_t code;
    const char* caption;
  } cases[] = {{1, 8, "Critical"}, {2, 4, "Warning"}, {3, 1, "Info"},
               {0, 0, ""},         {4, 0, ""},        {255, 0, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(SeverityCodeOf(c.byte), c.code) << int(c.byte);
    EXPECT_EQ(SeverityCaption(c.code), c.caption) << int(c.byte);
  }
  EXPECT_EQ(SeverityCaption(kSeverityRecovery), "Recovery");
}

TEST(ConsoleEventModelTest, AlertPlanForEachNotificationWordAndSeverity) {
  struct Case {
    uint32_t severity, flags;
    bool mail;
    uint8_t mask;
    bool window, beep, popup;
  } cases[] = {
      {kSeverityInfo, 0, false, 4, false, false, false},
      {kSeverityInfo, kNotifyBeep | kNotifyPopup, false, 4, false, true, true},
      {kSeverityInfo, kNotifyMailOther, true, 4, false, false, false},
      {kSeverityInfo, kNotifyMailCritical, false, 4, false, false, false},
      {kSeverityWarning, kNotifyMailOther, true, 2, false, false, false},
      {kSeverityWarning, kNotifyMailCritical, false, 2, false, false, false},
      {kSeverityWarning, kNotifyPopup, false, 2, false, false, true},
      {kSeverityCritical, 0, false, 1, true, true, false},
      {kSeverityCritical, kNotifyMailCritical, true, 1, true, true, false},
      {kSeverityCritical, kNotifyMailOther | kNotifyPopup, false, 1, true, true, false},
      {0, kNotifyMailOther, true, 4, false, false, false},
      {kSeverityInfo, 0x100 | kNotifyMailOther, true, 4, false, false, false},  // low byte only
      {kSeverityInfo, 0x102, false, 4, false, true, false},
  };
  for (const auto& c : cases) {
    AlertPlan p = PlanAlert(c.severity, c.flags);
    EXPECT_EQ(p.mail, c.mail) << c.severity << "/" << c.flags;
    EXPECT_EQ(p.mail_mask, c.mask) << c.severity << "/" << c.flags;
    EXPECT_EQ(p.critical_window, c.window) << c.severity << "/" << c.flags;
    EXPECT_EQ(p.beep, c.beep) << c.severity << "/" << c.flags;
    EXPECT_EQ(p.popup, c.popup) << c.severity << "/" << c.flags;
  }
}

TEST(ConsoleEventModelTest, MailTextIsCutAndHasNoSlashes) {
  std::string text = MailText("srv/a\\b", "disk failed");
  ASSERT_EQ(text.size(), kMailTextSize);
  EXPECT_EQ(std::string(text.c_str()),
            "SERVER NAME:\t\tsrv|a|b\nEVENT DESCRIPTION: \tdisk failed\n");
  std::string long_text = MailText("s", std::string(600, 'x'));
  EXPECT_EQ(std::string(long_text.c_str()).size(), kMailTextSize - 1);
  EXPECT_EQ(long_text.back(), '\0');
}

TEST(ConsoleEventLogTest, FilterByMaskServerAndTextInAnyCase) {
  REventSequence list;
  auto add = [&](uint32_t sev, const char* server, const char* text) {
    auto e = std::make_unique<REvent>();
    e->severity = sev;
    e->server = server;
    e->text = text;
    list.push_back(std::move(e));
  };
  add(kSeverityWarning, "a", "Disk FAILED");
  add(kSeverityWarning, "a", "disk ok");
  add(kSeverityCritical, "a", "disk failed");
  add(kSeverityWarning, "b", "disk failed");
  REventLog log(&list, kSeverityWarning);
  log.SetTextFilter("failed");
  EXPECT_EQ(log.GetAt(0), list[0].get());
  EXPECT_EQ(log.GetAt(-1), list[3].get());
  EXPECT_EQ(log.GetAt(-1), nullptr);
  EXPECT_EQ(log.GetAt(1), list[3].get());
  log.SetServerFilter("a");
  EXPECT_EQ(log.GetAt(0), list[0].get());
  EXPECT_EQ(log.GetAt(1), nullptr);
  REventLog copy = log;
  EXPECT_EQ(copy.GetAt(-1), list[0].get());
}

class ConsoleEventListTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    server_ = List("alpha");
  }
  // Delivers a service event of `severity` for alpha through the event dictionary.
  void Deliver(uint32_t number, uint8_t severity, int32_t state = kEventStateService) {
    REventElement e;
    platform::StoreU32(e.MutableEvent().data() + api::kEvNumber, number);
    platform::StoreU32(e.MutableEvent().data() + api::kEvTime, 86400 * 365);
    e.MutableEvent()[api::kEvSeverity] = severity;
    e.SetServerKey(server_->Key());
    e.SetServerName("alpha");
    e.SetState(state);
    e.SetKey(RElementKey(server_->Key().System(), static_cast<int32_t>(number)));
    theDataStore->Events()->Perform(kOpInsertEvent, &e);
  }
  RSystemElement* server_ = nullptr;
  FakeAlerts alerts_;
  FakeMail mail_;
};

TEST_F(ConsoleEventListTest, InformationalEventWithoutFlagsOnlyCountsUnread) {
  REventList list(&alerts_, &mail_);
  Deliver(4, api::kSevInformational);
  ASSERT_EQ(list.Events().size(), 1u);
  EXPECT_EQ(list.UnreadCount(), 1u);
  EXPECT_EQ(alerts_.beeps, 0);
  EXPECT_TRUE(alerts_.messages.empty());
  EXPECT_TRUE(mail_.queued.empty());
  // The title bar flashes only while the console is minimised.
  list.OnAlertTick();
  EXPECT_EQ(alerts_.flashes, 0);
  alerts_.minimized = true;
  list.OnAlertTick();
  EXPECT_EQ(alerts_.flashes, 1);
  alerts_.exists = false;
  list.OnAlertTick();
  EXPECT_EQ(alerts_.flashes, 1);
}

TEST_F(ConsoleEventListTest, CriticalEventWithoutFlagsOpensTheWindowAndSendsTheControlRecord) {
  REventList list(&alerts_, &mail_);
  int beeps_inside = -1;
  alerts_.inside = [&] {
    EXPECT_TRUE(list.CriticalWindowOpen());
    list.OnAlertTick();  // the busy-time tick runs inside the window
    beeps_inside = alerts_.beeps;
  };
  Deliver(4, api::kSevCritical);
  ASSERT_EQ(alerts_.windows.size(), 1u);
  EXPECT_EQ(alerts_.windows[0].substr(0, alerts_.windows[0].find('|')),
            "Critical Event Received -  alpha");
  EXPECT_NE(alerts_.windows[0].find("System: alpha\r\n\r\n"), std::string::npos);
  EXPECT_EQ(beeps_inside, 2);  // the alert's own beep, then the tick's
  EXPECT_FALSE(list.CriticalWindowOpen());
  EXPECT_TRUE(mail_.queued.empty());
  EXPECT_EQ(mail_.controls, (std::vector<uint8_t>{kControlCriticalSeen}));
}

// A critical event that the poll delivers (inside the scheduler's pass) opens its
// window once the pass has ended, so that the ticks of the window's loop go on running
// the poll: the events delivered meanwhile are listed at once, and each critical one
// gets a window of its own after the first, at most kMaxWaitingCriticalWindows waiting.
TEST_F(ConsoleEventListTest, ACriticalWindowOpensAfterThePassAndThePollGoesOnInsideIt) {
  REventList list(&alerts_, &mail_);
  RTimerList& scheduler = theDataStore->Scheduler();
  struct Poll {
    std::function<void()> run;
    static void Tick(void* o, RTimerList*) { static_cast<Poll*>(o)->run(); }
  };
  uint32_t next = 4;
  size_t due = 1;
  std::vector<size_t> windows_seen_by_poll;
  Poll poll{[&] {
    for (; due > 0; --due) Deliver(next++, api::kSevCritical);
    windows_seen_by_poll.push_back(alerts_.windows.size());
  }};
  ASSERT_EQ(scheduler.Add(&poll, 100, &Poll::Tick, false), 1);
  size_t listed_inside = 0, waiting_inside = 0;
  alerts_.inside = [&] {
    if (alerts_.windows.size() != 1) return;
    due = 2 + kMaxWaitingCriticalWindows;
    scheduler.Tick();  // a tick of the first window's loop
    listed_inside = list.Events().size();
    waiting_inside = list.WaitingCriticalWindows();
  };
  scheduler.Tick();
  scheduler.Remove(&poll);
  EXPECT_EQ(windows_seen_by_poll, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(listed_inside, 3 + kMaxWaitingCriticalWindows);
  EXPECT_EQ(waiting_inside, kMaxWaitingCriticalWindows);
  EXPECT_EQ(alerts_.windows.size(), 1 + kMaxWaitingCriticalWindows);
  EXPECT_EQ(mail_.controls.size(), 1 + kMaxWaitingCriticalWindows);
  EXPECT_FALSE(list.CriticalWindowOpen());
  EXPECT_EQ(list.WaitingCriticalWindows(), 0u);
  EXPECT_EQ(list.UnreadCount(), 3 + kMaxWaitingCriticalWindows);
}

TEST_F(ConsoleEventListTest, MailAndPopupFollowTheNotificationWord) {
  theDataStore->Settings().notification = kNotifyMailOther | kNotifyPopup | kNotifyBeep;
  {
    REventList list(&alerts_, &mail_);
    Deliver(4, api::kSevWarning);
    ASSERT_EQ(mail_.queued.size(), 1u);
    EXPECT_EQ(mail_.queued[0].second, kMailMaskWarning);
    EXPECT_EQ(alerts_.beeps, 1);
    EXPECT_EQ(alerts_.messages,
              (std::vector<std::string>{"The event log has been updated.\r\n 1 unread event(s)."}));
    mail_.usable = false;
    Deliver(5, api::kSevInformational);
    EXPECT_EQ(mail_.queued.size(), 1u);
    list.SetNotificationFlags(0);
  }
  // The model writes its word back into the store when it goes.
  EXPECT_EQ(theDataStore->Settings().notification, 0u);
}

// A flood of events keeps the list within its bound: the oldest read entries go
// first, then the oldest unread one (the unread count follows), never the newest;
// the views are told before an entry goes.
TEST_F(ConsoleEventListTest, AFloodKeepsTheListBoundedOldestReadFirst) {
  REventList list(&alerts_, &mail_);
  Recorder removed;
  list.Attach(&removed);
  for (uint32_t n = 1; n <= kMaxEventEntries; ++n) {
    list.AddEvent(n, "alpha", api::kSevInformational, 86400 * 365, "event");
  }
  ASSERT_EQ(list.Events().size(), kMaxEventEntries);
  EXPECT_EQ(removed.Count(kNoteEventRemoved), 0);
  // Entries 5 and 7 were read.
  for (const auto& e : list.Events()) {
    if (e->number == 5 || e->number == 7) e->read = 1;
  }
  list.SetUnreadCount(list.UnreadCount() - 2);
  for (uint32_t n = kMaxEventEntries + 1; n <= kMaxEventEntries + 3; ++n) {
    list.AddEvent(n, "alpha", api::kSevInformational, 86400 * 365, "event");
  }
  EXPECT_EQ(list.Events().size(), kMaxEventEntries);
  EXPECT_EQ(removed.Count(kNoteEventRemoved), 3);
  std::set<uint32_t> held;
  for (const auto& e : list.Events()) held.insert(e->number);
  for (uint32_t gone : {1u, 5u, 7u}) EXPECT_EQ(held.count(gone), 0u) << gone;
  EXPECT_EQ(held.count(2), 1u);
  EXPECT_EQ(list.Events().front()->number, kMaxEventEntries + 3);
  EXPECT_EQ(list.UnreadCount(), kMaxEventEntries);
  list.Detach(&removed);
}

// The numbers of the entries that leave a list, in the order they go.
class GoneNumbers : public RObserver {
 public:
  void Update(RSubject*, uint32_t code, void* data) override {
    if (code == kNoteEventRemoved) numbers.push_back(static_cast<const REvent*>(data)->number);
  }
  std::vector<uint32_t> numbers;
};

// Once the list is full and its oldest entries go with each new event, an entry read
// meanwhile, wherever it lies and by whomever, goes before every unread one, the
// oldest read first; one made unread again goes as unread.
TEST_F(ConsoleEventListTest, EntriesReadWhileTheListIsFullGoBeforeUnreadOnes) {
  REventList list(&alerts_, &mail_);
  uint32_t next = 1;
  const auto add = [&](int n) {
    for (; n > 0; --n) list.AddEvent(next++, "alpha", api::kSevInformational, 86400 * 365, "event");
  };
  const auto mark = [&](const std::vector<uint32_t>& numbers, uint32_t read) {
    for (const auto& e : list.Events()) {
      if (std::find(numbers.begin(), numbers.end(), e->number) != numbers.end()) e->read = read;
    }
  };
  add(static_cast<int>(kMaxEventEntries) + 2);  // 1 and 2 went, unread
  GoneNumbers gone;
  list.Attach(&gone);
  struct Step {
    std::vector<uint32_t> read, unread_again;
    int added;
    std::vector<uint32_t> expected_gone;
  };
  const Step steps[] = {
      {{}, {}, 2, {3, 4}},
      // The oldest unread ones were seen already: newly read entries past them still go first.
      {{9000, 500, 7000}, {}, 4, {500, 7000, 9000, 5}},
      {{20, 21}, {20}, 2, {21, 6}},
      {{}, {}, 1, {7}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.expected_gone.empty() ? 0 : step.expected_gone.front());
    mark(step.read, 1);
    mark(step.unread_again, 0);
    gone.numbers.clear();
    add(step.added);
    EXPECT_EQ(gone.numbers, step.expected_gone);
    EXPECT_EQ(list.Events().size(), kMaxEventEntries);
  }
  list.Detach(&gone);
}

TEST_F(ConsoleEventListTest, AFilteredEventIsStoredReadAndLowersTheServersCounter) {
  theDataStore->Settings().severity_mask = kSeverityInfo;
  REventList list(&alerts_, &mail_);
  server_->CountUnread(api::kSevWarning);
  ASSERT_EQ(server_->UnreadWarning(), 1);
  Deliver(4, api::kSevWarning);
  ASSERT_EQ(list.Events().size(), 1u);
  EXPECT_EQ(list.Events()[0]->read, 1u);
  EXPECT_EQ(list.UnreadCount(), 0u);
  EXPECT_EQ(server_->UnreadWarning(), 0);
  EXPECT_EQ(alerts_.beeps, 0);
}

TEST_F(ConsoleEventListTest, ConnectionEventsAndServiceEventsGetTheirTexts) {
  REventList list(&alerts_, &mail_);
  Recorder observer;
  list.Attach(&observer);
  Deliver(0, api::kSevWarning, kEventStateLost);
  Deliver(0, api::kSevWarning, kEventStateRestored);
  Deliver(7, api::kSevInformational);
  ASSERT_EQ(list.Events().size(), 3u);
  EXPECT_EQ(list.Events()[2]->text, "Server 'alpha' is no longer responding.");
  EXPECT_EQ(list.Events()[1]->text, "Server 'alpha' is now responding.");
  // No catalogue is named: the console's fixed text.
  EXPECT_EQ(list.Events()[0]->text, "Message File is not available.");
  EXPECT_EQ(list.Events()[0]->number, 7u);
  EXPECT_EQ(list.Events()[0]->severity, kSeverityInfo);
  EXPECT_FALSE(list.Events()[0]->date_text.empty());
  EXPECT_EQ(observer.Count(kNoteEventAdded), 3);
  list.Detach(&observer);
}

}  // namespace
}  // namespace vmr::console::testing
