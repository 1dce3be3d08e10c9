// The event views without a screen: the current log following the event-list
// model, sorting, read marks and unread counts, export, the historic log's batches
// and Clear All, and the small dialogs' models.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "api/service_records.h"
#include "console/core/events/event_list.h"
#include "console/core/tests/store_fixture.h"
#include "console/monitor/dialog_models.h"
#include "console/monitor/historic_log_model.h"
#include "console/monitor/server_view_model.h"
#include "platform/bytes.h"
#include "console/core/tests/counting_alerts.h"

namespace vmr::console::testing {
namespace {

using QuietAlerts = vmr::console::CountingAlerts;

// Mail port that is never usable and refuses every queued event or control byte, so the event list
// under test sends no notifications.
class NoMail : public NotificationPort {
 public:
  bool Usable() override { return false; }
  bool QueueEvent(std::string_view, uint8_t) override { return false; }
  bool QueueControl(uint8_t) override { return false; }
};

// Question port that records each question's text, buttons and icon and returns a preset answer.
// Tests use it to script Yes or No and to check how a box was asked.
class Answer : public QuestionPort {
 public:
  BoxAnswer Ask(const std::string& text, BoxButtons b, BoxIcon i) override {
    asked.push_back(text);
    buttons = b;
    icon = i;
    return answer;
  }
  void Beep() override {}
  // Defaults to Yes; the Clear All test switches it to No first.
  BoxAnswer answer = BoxAnswer::kYes;
  std::vector<std::string> asked;
  BoxButtons buttons{};
  BoxIcon icon{};
};

// Reads the whole file in binary mode so the export's \r\n line ends reach the comparison
// unchanged.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture that adds an event list on top of StoreTest's store and fake service; each test starts
// with alpha and beta servers and an empty list.
class EventViewTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    alpha_ = List("alpha");
    beta_ = List("beta");
    // The list reports through the counting alerts and through the mail port that accepts nothing.
    model_ = std::make_unique<REventList>(&alerts_, &mail_);
  }
  void TearDown() override {
    // Destroys the list before the base fixture tears down, the reverse of SetUp's order.
    model_.reset();
    StoreTest::TearDown();
  }
  // Severity bytes: 1 critical, 2 warning, 3 informational.
  void Add(uint32_t number, const std::string& server, uint8_t severity, int64_t time,
           const std::string& text) {
    model_->AddEvent(number, server, severity, time, text);
  }
  // Collects one column's text for every row, top to bottom. In these tests column 2 is the
  // server, 3 the severity and 4 the event text, and columns 0 and 1 together make the date and
  // time.
  std::vector<std::string> Column(EventViewModel& v, int column) {
    std::vector<std::string> out;
    for (int i = 0; i < v.RowCount(); ++i) out.push_back(v.Text(i, column));
    return out;
  }
  // Set in SetUp from List; tests read and prime their unread counters.
  RSystemElement* alpha_ = nullptr;
  RSystemElement* beta_ = nullptr;
  QuietAlerts alerts_;
  NoMail mail_;
  std::unique_ptr<REventList> model_;
};

// Two events go in in time order and the view shows them newest first. A third event added with
// the view open reports before_insert(0, 0), one row at the top, and counts_changed(3, 3) as total
// and displayed.
TEST_F(EventViewTest, TheCurrentLogListsNewestFirstAndANewEventIsOneRowAtTheTop) {
  Add(1, "alpha", 3, 1000, "first");
  Add(2, "beta", 2, 2000, "second");
  EventViewModel view(model_.get(), nullptr, kLogKindCurrent);
  EXPECT_EQ(Column(view, 4), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(view.Text(0, 3), "Warning");
  EXPECT_EQ(view.SeverityPicture(0), kPictureEventWarning);
  EXPECT_EQ(view.SeverityPicture(1), kPictureEventInfo);
  EXPECT_EQ(view.Mark(0), kMarkUnread);

  std::vector<std::pair<int, int>> inserted;
  view.before_insert = [&](int f, int l) { inserted.push_back({f, l}); };
  std::pair<int, int> counts{};
  view.counts_changed = [&](int t, int d) { counts = {t, d}; };
  Add(3, "alpha", 1, 3000, "third");
  EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(view.Text(0, 4), "third");
  // Severity 1 takes kPictureEventOther.
  EXPECT_EQ(view.SeverityPicture(0), kPictureEventOther);
  EXPECT_EQ(counts, (std::pair<int, int>{3, 3}));
}

// An entry that leaves the bounded list leaves the view's rows first (a row taken
// out, the selection kept on its entry), so no row ever points at a gone entry.
TEST_F(EventViewTest, AnEntryLeavingTheBoundedListLeavesTheRows) {
  for (uint32_t n = 1; n <= kMaxEventEntries; ++n) Add(n, "alpha", 3, 1000 + n, "e");
  EventViewModel view(model_.get(), nullptr, kLogKindCurrent);
  ASSERT_EQ(view.RowCount(), static_cast<int>(kMaxEventEntries));
  // Rows run newest first, so the last row is entry 1 and the one above it is entry 2.
  view.Select(view.RowCount() - 2);  // entry 2
  std::vector<std::pair<int, int>> removed;
  view.before_remove = [&](int f, int l) { removed.push_back({f, l}); };
  view.after_remove = [] {};
  std::pair<int, int> counts;
  view.counts_changed = [&](int t, int d) { counts = {t, d}; };
  // Pushes the list over its bound; entry 1, the oldest, must leave.
  Add(kMaxEventEntries + 1, "alpha", 3, 99999, "newest");
  // The status bar's total is the list's, which holds as many entries as rows.
  EXPECT_EQ(counts, (std::pair<int, int>{static_cast<int>(kMaxEventEntries), static_cast<int>(kMaxEventEntries)}));
  // The single removed row is reported at index kMaxEventEntries. The selection still points at
  // entry 2 afterwards, although that row is now the last.
  EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{static_cast<int>(kMaxEventEntries), static_cast<int>(kMaxEventEntries)}}));
  ASSERT_EQ(view.RowCount(), static_cast<int>(kMaxEventEntries));
  EXPECT_EQ(view.Row(0)->number, kMaxEventEntries + 1);
  EXPECT_EQ(view.Row(view.RowCount() - 1)->number, 2u);
  EXPECT_EQ(view.Row(view.SelectedRow())->number, 2u);
}

// Of four events, only two pass both the warning mask and the text filter "drive fail", which
// matches "Drive FAILED" here regardless of case. "drive added" is informational and "Fan stopped"
// lacks the text, so Total stays 4 while Displayed drops to 2.
TEST_F(EventViewTest, AFilterChangeListsAgainWithTheNewestOnTop) {
  Add(1, "alpha", 2, 1000, "Drive FAILED on channel 1");
  Add(2, "alpha", 3, 2000, "drive added");
  Add(3, "beta", 2, 3000, "Fan stopped");
  Add(4, "beta", 2, 4000, "drive failed again");
  EventViewModel view(model_.get(), nullptr, kLogKindCurrent);
  view.SortBy(4);  // a sorted view goes back to the model's order on a filter change
  REventLog filter(&model_->Events(), kSeverityWarning);
  filter.SetTextFilter("drive fail");
  view.Log().SetTextFilter("drive fail");
  // Notifies the list's observers of the filter change, after which the view lists again in the
  // model's newest-first order despite the earlier SortBy.
  model_->Notify(kNoteEventFilter, &filter);
  EXPECT_EQ(Column(view, 4),
            (std::vector<std::string>{"drive failed again", "Drive FAILED on channel 1"}));
  EXPECT_EQ(view.Total(), 4);
  EXPECT_EQ(view.Displayed(), 2);
}

// Column 2 sorts by server name, and a second SortBy on it reverses the order. Sorting by column 0
// puts time 1000 (c) first, then the two 5000 events by number: 5 (a) before 7 (b), not by
// insertion order.
TEST_F(EventViewTest, SortingByAColumnTwiceReversesItAndEqualTimesOrderByNumber) {
  Add(7, "beta", 3, 5000, "b");
  Add(5, "alpha", 3, 5000, "a");
  Add(9, "charlie", 3, 1000, "c");
  EventViewModel view(model_.get(), nullptr, kLogKindCurrent);
  view.SortBy(2);
  EXPECT_EQ(Column(view, 2), (std::vector<std::string>{"alpha", "beta", "charlie"}));
  view.SortBy(2);
  EXPECT_EQ(Column(view, 2), (std::vector<std::string>{"charlie", "beta", "alpha"}));
  view.SortBy(0);
  EXPECT_EQ(Column(view, 4), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(EventViewTest, MarkingReadLowersTheUnreadCountsOnce) {
  // The servers' counters are primed apart from the list, as the service would deliver them; the
  // list's own count comes from the three Add calls.
  alpha_->CountUnread(2);  // the service delivered a warning
  alpha_->CountUnread(1);  // and a critical event
  Add(1, "alpha", 2, 1000, "warning");
  Add(2, "alpha", 1, 2000, "critical");
  Add(3, "beta", 3, 3000, "info");
  ASSERT_EQ(model_->UnreadCount(), 3u);
  EventViewModel view(model_.get(), nullptr, kLogKindCurrent);
  // Rows are newest first: row 0 is beta's info, row 1 alpha's critical, row 2 alpha's warning.
  view.MarkRead(2);  // the warning
  EXPECT_EQ(view.Mark(2), kMarkRead);
  EXPECT_EQ(model_->UnreadCount(), 2u);
  EXPECT_EQ(alpha_->UnreadWarning(), 0);
  view.MarkRead(2);  // again: nothing more to count
  EXPECT_EQ(model_->UnreadCount(), 2u);
  // Marks alpha's remaining critical read; beta's row stays unread until MarkAllRead.
  view.MarkSystemRead("alpha");
  EXPECT_EQ(model_->UnreadCount(), 1u);
  EXPECT_EQ(alpha_->UnreadCritical(), 0);
  EXPECT_EQ(view.Mark(0), kMarkUnread);  // beta's
  view.MarkAllRead();
  EXPECT_EQ(model_->UnreadCount(), 0u);
  for (int i = 0; i < view.RowCount(); ++i) EXPECT_EQ(view.Mark(i), kMarkRead);
}

// A full list that has already let its oldest unread entries go learns of the entries
// the administrator marks read in the view, however they are marked: those go next,
// before every unread one.
TEST_F(EventViewTest, EntriesMarkedReadInTheViewGoFirstFromAFullList) {
  // Each case marks entries read in a different way, then two more events push the full list over.
  // expected_gone lists the numbers removed, read entries first.
  struct Case {
    const char* how;
    std::function<void(EventViewModel&)> mark;
    std::vector<uint32_t> expected_gone;
  };
  const Case cases[] = {
      {"one row",
       [](EventViewModel& view) {
         // Finds the row by number, since rows shift as events arrive. After 5000 goes, the next
         // removal is 2, the oldest unread entry left once 1 is gone.
         for (int r = 0; r < view.RowCount(); ++r) {
           if (view.Row(r)->number == 5000) view.MarkRead(r);
         }
       },
       {5000, 2}},
      {"the server's events", [](EventViewModel& view) { view.MarkSystemRead("beta"); }, {4000, 6000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // A fresh list per case, so the first case's removals do not carry into the second.
    model_ = std::make_unique<REventList>(&alerts_, &mail_);
    for (uint32_t n = 1; n <= kMaxEventEntries; ++n) {
      // Only 4000 and 6000 belong to beta, so MarkSystemRead("beta") marks exactly those two read.
      Add(n, n == 4000 || n == 6000 ? "beta" : "alpha", 3, 1000 + n, "e");
    }
    EventViewModel view(model_.get(), nullptr, kLogKindCurrent);
    std::vector<uint32_t> gone;  // the numbers of the rows taken out, in order
    // Records the number of the first row in each removed range while that row is still in the
    // view.
    view.before_remove = [&](int row, int) { gone.push_back(view.Row(row)->number); };
    view.after_remove = [] {};
    Add(kMaxEventEntries + 1, "alpha", 3, 99999, "e");  // the list goes over its unread entries
    // With no read entry yet, the oldest, number 1, goes.
    EXPECT_EQ(gone, std::vector<uint32_t>{1});
    c.mark(view);
    gone.clear();
    Add(kMaxEventEntries + 2, "alpha", 3, 99999, "e");
    Add(kMaxEventEntries + 3, "alpha", 3, 99999, "e");
    EXPECT_EQ(gone, c.expected_gone);
  }
}

// Only rows passing the view's severity mask are written. Each line holds the date padded to 10,
// time to 8, server to 15, severity to 9 and text cut to 99, each followed by a space, then two
// blanks and CRLF. Alpha's 120-character warning keeps 99 x's; the informational row is left out.
TEST_F(EventViewTest, ExportWritesFixedWidthLinesOfThePassingRowsOnly) {
  Add(1, "alpha", 2, 0, std::string(120, 'x'));
  Add(2, "a-server-name-longer-than-sixteen", 3, 0, "info");
  EventViewModel view(model_.get(), nullptr, kLogKindCurrent);
  view.Log().SetSeverityMask(kSeverityWarning);
  const std::string path = Path("eventlog.txt");
  ASSERT_TRUE(view.Log().SaveAs(path));
  // The newest event, alpha's warning, supplies the date and time texts the export copies.
  const REvent& e = *model_->Events().back();
  std::string expected = e.date_text;
  expected.resize(10, ' ');
  expected += ' ';
  std::string t = e.time_text;
  t.resize(8, ' ');
  expected += t + ' ' + "alpha          " + ' ' + "Warning  " + ' ' + std::string(99, 'x') + ' ' +
              "  \r\n";
  EXPECT_EQ(ReadFile(path), expected);

  // A zero mask passes nothing, so the export rewrites the file as empty rather than leaving the
  // earlier lines.
  view.Log().SetSeverityMask(0);
  ASSERT_TRUE(view.Log().SaveAs(path));
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(EventViewTest, AFailedExportLeavesTheOldFile) {
  Add(1, "alpha", 2, 0, "warning");
  EventViewModel view(model_.get(), nullptr, kLogKindCurrent);
  // A name at the limit of the file system: the file exists, but the export's
  // temporary beside it cannot be made.
  const std::string path = Path(std::string(252, 'e'));
  { std::ofstream(path) << "old contents"; }
  ASSERT_EQ(ReadFile(path), "old contents");
  // SaveAs reports failure and the existing file keeps its contents.
  EXPECT_FALSE(view.Log().SaveAs(path));
  EXPECT_EQ(ReadFile(path), "old contents");
}

// A stored log record of alpha: record number = event number + 1.
std::array<uint8_t, api::log_entry::kSize> Record(uint32_t number, uint8_t severity) {
  // A zeroed record, so every field not set below reads as 0.
  std::array<uint8_t, api::log_entry::kSize> r{};
  platform::StoreU32(r.data() + api::log_entry::kRecordNumber, number + 1);
  // Time 1000 + number keeps later records later.
  platform::StoreU32(r.data() + api::log_entry::kTime, 1000 + number);
  r[api::log_entry::kSeverity] = severity;
  return r;
}

TEST_F(EventViewTest, TheHistoricLogIsReadTwentyAtATimeAsItIsScrolled) {
  // 45 stored records: two full batches of 20 and a last one of 5.
  for (uint32_t i = 0; i < 45; ++i) fake_.log.push_back(Record(i, 3));
  HistoricLogModel log(model_.get(), "alpha");
  std::pair<int, int> counts{};
  log.View().counts_changed = [&](int t, int d) { counts = {t, d}; };
  ASSERT_TRUE(log.Open());
  // Open reads the first batch only; counts_changed gives the log's total of 45 and 20 displayed.
  EXPECT_EQ(log.View().RowCount(), 20);
  EXPECT_EQ(counts, (std::pair<int, int>{45, 20}));
  EXPECT_EQ(log.View().Row(0)->number, 44u);  // newest first
  // Each LastRowShown reads the next batch, growing the rows from 20 to 40 and then 45, after
  // which nothing remains.
  log.LastRowShown();
  EXPECT_EQ(log.View().RowCount(), 40);
  log.LastRowShown();
  EXPECT_EQ(log.View().RowCount(), 45);
  EXPECT_FALSE(log.RecordsRemain());
  // The oldest record, number 0, ends at the bottom.
  EXPECT_EQ(log.View().Row(44)->number, 0u);
  EXPECT_EQ(counts, (std::pair<int, int>{45, 45}));
  EXPECT_EQ(log.TitleSuffix(), " - alpha");
  // Stored records were never unread: Detail lowers no count.
  alpha_->CountUnread(2);
  model_->SetUnreadCount(1);
  EventDetailModel detail(log.View(), 0);
  EXPECT_EQ(model_->UnreadCount(), 1u);
  EXPECT_EQ(alpha_->UnreadWarning(), 1);
}

// Records 0 and 1 carry severities 7 and 0, which show as Critical with a fixed text. Record 2's
// severity 2 is a normal Warning, and since the log is newest first it is row 0.
TEST_F(EventViewTest, ARecordWithABadSeverityShowsAsCritical) {
  fake_.log = {Record(0, 7), Record(1, 0), Record(2, 2)};
  HistoricLogModel log(model_.get(), "alpha");
  ASSERT_TRUE(log.Open());
  ASSERT_EQ(log.View().RowCount(), 3);
  EXPECT_EQ(log.View().Text(0, 3), "Warning");
  for (int row : {1, 2}) {
    EXPECT_EQ(log.View().Text(row, 3), "Critical");
    EXPECT_EQ(log.View().Text(row, 4), "BAD LOG ENTRY!!!");
  }
}

TEST_F(EventViewTest, ClearAllAsksAndOnYesEmptiesTheLogAndBothCounts) {
  for (uint32_t i = 0; i < 30; ++i) fake_.log.push_back(Record(i, 3));
  HistoricLogModel log(model_.get(), "alpha");
  ASSERT_TRUE(log.Open());
  Answer q;
  q.answer = BoxAnswer::kNo;
  // A No answer clears nothing: the call returns false, the 20 loaded rows stay and the server's
  // clear call is never made.
  EXPECT_FALSE(log.ClearAll(q));
  EXPECT_EQ(log.View().RowCount(), 20);
  EXPECT_EQ(q.buttons, BoxButtons::kYesNo);
  EXPECT_EQ(q.icon, BoxIcon::kQuestion);
  EXPECT_EQ(fake_.Count("vxmClearServerLog"), 0);
  q.answer = BoxAnswer::kYes;
  // Starts at -1 so the test can tell that counts_changed fired with zeros.
  std::pair<int, int> counts{-1, -1};
  log.View().counts_changed = [&](int t, int d) { counts = {t, d}; };
  EXPECT_TRUE(log.ClearAll(q));
  EXPECT_EQ(fake_.Count("vxmClearServerLog"), 1);
  EXPECT_EQ(log.View().RowCount(), 0);
  EXPECT_EQ(log.View().Total(), 0);
  EXPECT_EQ(counts, (std::pair<int, int>{0, 0}));
}

// Stored records 0 and 1 decode to event numbers 0 and 1. Alpha's live event 1 is already there
// and is skipped, and beta's event does not belong to this log. Alpha's number 2 joins once at the
// top, giving 3 rows.
TEST_F(EventViewTest, ANewEventOfTheServerJoinsItsHistoricLogOnce) {
  fake_.log = {Record(0, 3), Record(1, 3)};
  HistoricLogModel log(model_.get(), "alpha");
  ASSERT_TRUE(log.Open());
  Add(1, "alpha", 3, 0, "already stored");  // number 1 is in the log
  Add(2, "beta", 3, 0, "another server");
  Add(2, "alpha", 3, 0, "new");
  EXPECT_EQ(log.View().RowCount(), 3);
  EXPECT_EQ(log.View().Text(0, 4), "new");
}

TEST_F(EventViewTest, EventDetailWalksTheRowsAndMarksEachRead) {
  Add(1, "alpha", 3, 1000, "one");
  EventViewModel single(model_.get(), nullptr, kLogKindCurrent);
  {
    // With one row there is nowhere to step; opening the detail marks that row read.
    EventDetailModel d(single, 0);
    EXPECT_FALSE(d.PreviousEnabled());
    EXPECT_FALSE(d.NextEnabled());
    EXPECT_EQ(single.Mark(0), kMarkRead);
  }
  alpha_->SetDescription("the first server");
  Add(2, "alpha", 3, 2000, "two");
  Add(3, "alpha", 3, 3000, "three");
  EventViewModel view(model_.get(), nullptr, kLogKindCurrent);
  EventDetailModel d(view, 0);
  // The detail opens on row 0, the newest event; DateTime joins columns 0 and 1 with a space.
  EXPECT_EQ(d.Description(), "three");
  EXPECT_EQ(d.SystemName(), "alpha");
  EXPECT_EQ(d.Severity(), "Info");
  EXPECT_EQ(d.SystemDescription(), "the first server");
  EXPECT_EQ(d.DateTime(), view.Text(0, 0) + " " + view.Text(0, 1));
  EXPECT_FALSE(d.PreviousEnabled());
  // Next moves the view's selection along and marks the row it reaches read, so after the walk all
  // three rows are read and the unread count is 0.
  d.Next();
  EXPECT_EQ(d.Description(), "two");
  EXPECT_EQ(view.SelectedRow(), 1);
  EXPECT_EQ(view.Mark(1), kMarkRead);
  d.Next();
  EXPECT_FALSE(d.NextEnabled());
  EXPECT_TRUE(d.PreviousEnabled());
  EXPECT_EQ(model_->UnreadCount(), 0u);
}

TEST_F(EventViewTest, RpcErrorTextsByStatusAndReadiness) {
  struct {
    int32_t system;
    uint32_t status;
    bool ready;
    const char* starts;
  } cases[] = {
      {alpha_->Key().System(), 0x30013, true, "System: alpha\nGuest Access Is Disabled"},
      {alpha_->Key().System(), 0x20001, false,
       "At least one of the servers is not responding.  Please view the event log for more "
       "details."},
      {alpha_->Key().System(), 0x20001, true, "System: alpha\nError: 20001\n"},
      {99, 0x40001, true, "System: Unknown\nError: 40001\n"},
  };
  for (const auto& c : cases) {
    // rfind(prefix, 0) == 0 tests that the text starts with the prefix. When the console is not
    // ready, this status gives a general message without the system's name, and an unknown system
    // number prints Unknown.
    EXPECT_EQ(RpcErrorBox::Text(c.system, c.status, c.ready).rfind(c.starts, 0), 0u)
        << RpcErrorBox::Text(c.system, c.status, c.ready);
  }
  // A second error while the box is open is dropped.
  RpcErrorBox box;
  int shown = 0;
  // A Show called from inside the callback, while the first box is still open, returns false and
  // shows nothing. Once the callback returns, Show works again.
  std::function<void(const std::string&)> show = [&](const std::string&) {
    ++shown;
    EXPECT_FALSE(box.Show(1, 0x20001, true, show));
  };
  EXPECT_TRUE(box.Show(1, 0x20001, true, show));
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(box.Show(1, 0x20001, true, show));
  EXPECT_EQ(shown, 2);
}

TEST_F(EventViewTest, AWrongPasswordKeepsThePasswordDialogOpen) {
  // Gives the fake service one physical entry and "right" as the only accepted password, so
  // CheckServer succeeds.
  fake_.physical = {{1, 1}};
  fake_.accepted_password = "right";
  ASSERT_TRUE(alpha_->CheckServer());
  RSystemElement* s = Systems().FindByName("alpha");
  PasswordDialogModel dialog(*s);
  EXPECT_EQ(dialog.Title(), "Password - alpha");
  std::vector<uint32_t> errors;
  dialog.show_error = [&](int32_t, uint32_t status) { errors.push_back(status); };
  // A refused password reports the service status through show_error, keeps the dialog open (Ok is
  // false) and leaves nothing to take.
  dialog.SetPassword("wrong");
  EXPECT_FALSE(dialog.Ok());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], 0x30003u);
  EXPECT_EQ(dialog.TakePassword(), "");
  dialog.SetPassword("right");
  EXPECT_TRUE(dialog.Ok());
  // TakePassword hands over the accepted password once; a second call returns empty.
  EXPECT_EQ(dialog.TakePassword(), "right");
  EXPECT_EQ(dialog.TakePassword(), "");
}

}  // namespace
}  // namespace vmr::console::testing
