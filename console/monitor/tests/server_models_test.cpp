// The server list without a screen: texts of a row, the collection's selection,
// adding by name, sorting, deleting, and the list's reaction to the store.
#include <gtest/gtest.h>

#include "console/core/model/notification_codes.h"
#include "console/core/tests/store_fixture.h"
#include "console/monitor/server_list.h"
#include "console/monitor/server_view_model.h"

namespace vmr::console::testing {
namespace {

// Question port for the delete tests: it records each question text, returns whatever `answer`
// holds at the time, and counts beeps, so a test sets `answer` before each DeleteServer call.
class ScriptedQuestions : public QuestionPort {
 public:
  // Buttons and icon are ignored; the tests check only the text and the scripted answer.
  BoxAnswer Ask(const std::string& text, BoxButtons, BoxIcon) override {
    asked.push_back(text);
    return answer;
  }
  void Beep() override { ++beeps; }
  BoxAnswer answer = BoxAnswer::kOk;
  std::vector<std::string> asked;
  int beeps = 0;
};

// Server window that counts its own destruction in a shared counter and removes itself from its
// entry, so a test can check that deleting a server destroys each window it had.
class RecordingWindow : public ServerWindow {
 public:
  // Both pointers are borrowed; the entry and the counter must outlive the window.
  explicit RecordingWindow(RServerEntry* entry, int* destroyed) : entry_(entry), destroyed_(destroyed) {}
  void DestroyWindow() override {
    ++*destroyed_;
    entry_->ClearWindow(this);
  }
  void Activate() override {}

 private:
  RServerEntry* entry_;
  int* destroyed_;
};

// Each state code 0..5 has its own status text and large/small picture pair, and the strings are
// compared exactly, so the trailing space of state 4 is part of what is expected. OS codes 2, 3, 4
// and 7 have names, while 0, 5 and 255 fall back to "Unknown". A major version of 0 gives
// "Unknown" whatever the minor is; otherwise the minor is printed with two digits, so (4, 1) gives
// "4.01".
TEST(ServerRowTextTest, StatusOsAndVersionTexts) {
  struct {
    int32_t state;
    const char* text;
    int large, small;
  } states[] = {{0, "Never responded", 314, 322},          {1, "Currently not responding", 312, 320},
                {2, "Responding", 310, 318},               {3, "Unread critical event(s)", 311, 319},
                {4, "Unread warning event(s) ", 315, 323}, {5, "Cehed access is disabled", 313, 321}};
  for (const auto& s : states) {
    EXPECT_EQ(StatusTextOf(s.state), s.text) << s.state;
    EXPECT_EQ(PicturesOfState(s.state).large, s.large) << s.state;
    EXPECT_EQ(PicturesOfState(s.state).small, s.small) << s.state;
  }
  struct {
    uint8_t code;
    const char* text;
  } systems[] = {{2, "SCO"}, {3, "Novell NetWare"}, {4, "Windows NT"}, {7, "SCO UnixWare"},
                 {0, "Unknown"}, {5, "Unknown"}, {255, "Unknown"}};
  for (const auto& s : systems) EXPECT_EQ(OsTextOf(s.code), s.text) << int(s.code);
  EXPECT_EQ(VersionTextOf(0, 5), "Unknown");
  EXPECT_EQ(VersionTextOf(4, 1), "4.01");
  EXPECT_EQ(VersionTextOf(4, 12), "4.12");
}

// Tests add their systems first and call Make afterwards, so the list and view start out with
// those systems.
class ServerListTest : public StoreTest {
 protected:
  // The view holds a reference to *list_, so it is destroyed first, and both go before the store
  // fixture tears down.
  void TearDown() override {
    view_.reset();
    list_.reset();
    StoreTest::TearDown();
  }
  void Make() {
    list_ = std::make_unique<RServerList>();
    view_ = std::make_unique<ServerViewModel>(*list_);
  }
  // Reads column 0 row by row in view order, so the result shows any sorting.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int i = 0; i < view_->RowCount(); ++i) out.push_back(view_->Text(i, 0));
    return out;
  }
  std::unique_ptr<RServerList> list_;
  std::unique_ptr<ServerViewModel> view_;
};

// SelectByName ignores case, but on_current_server reports the stored spelling ("Beta", not
// "BETA"); a name with no match returns false and leaves the selection where it was.
TEST_F(ServerListTest, CollectionSelectsTheFirstServerAndNamesMatchWithoutCase) {
  List("alpha");
  List("Beta");
  Make();
  RServerCollection& c = list_->Collection();
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.GetSelectedIndex(), 0);
  std::string current;
  c.on_current_server = [&](const std::string& n) { current = n; };
  EXPECT_TRUE(c.SelectByName("BETA"));
  EXPECT_EQ(c.GetSelectedIndex(), 1);
  EXPECT_EQ(current, "Beta");
  EXPECT_FALSE(c.SelectByName("gamma"));
  EXPECT_EQ(c.GetSelectedIndex(), 1);
}

// With no entries the selected index is -1 and GetSelected is null. The first Add selects index 0,
// removing that entry returns it and brings the index back to -1, and RemoveAt on an empty
// collection returns null.
TEST_F(ServerListTest, EmptyCollectionHasNoSelectionAndRemovingTheOnlyEntryLeavesNone) {
  Make();
  RServerCollection& c = list_->Collection();
  EXPECT_EQ(c.GetSelectedIndex(), -1);
  EXPECT_EQ(c.GetSelected(), nullptr);
  c.Add(std::make_unique<RServerEntry>());
  EXPECT_EQ(c.GetSelectedIndex(), 0);
  EXPECT_NE(c.RemoveAt(0), nullptr);
  EXPECT_EQ(c.GetSelectedIndex(), -1);
  EXPECT_EQ(c.RemoveAt(0), nullptr);
}

// "IPX" is stored as transport 2 and "TCP" as 1, and each new server becomes the selection. A
// repeated name, matched without case, is refused without adding anything, but it selects the
// existing "delta" at index 0 and opens the configuration once. Only the two real additions send
// kNoteListServerAdded, and an empty name is refused.
TEST_F(ServerListTest, AddingANameTwiceSelectsTheFirstAndOpensItsConfiguration) {
  fake_.physical = {{1, 1}};
  Make();
  Recorder added;
  list_->Attach(&added);
  int opened = 0;
  list_->open_configuration = [&] { ++opened; };
  EXPECT_TRUE(list_->AddServer("delta", "IPX"));
  EXPECT_EQ(Systems().FindByName("delta")->Transport(), 2);
  EXPECT_TRUE(list_->AddServer("echo", "TCP"));
  EXPECT_EQ(Systems().FindByName("echo")->Transport(), 1);
  EXPECT_EQ(list_->Collection().GetSelectedIndex(), 1);
  EXPECT_FALSE(list_->AddServer("DELTA", "TCP"));
  EXPECT_EQ(list_->Collection().Count(), 2);
  EXPECT_EQ(list_->Collection().GetSelectedIndex(), 0);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(added.Count(kNoteListServerAdded), 2);
  EXPECT_FALSE(list_->AddServer("", "TCP"));
  list_->Detach(&added);
}

// The fake store gives a non-zero status for vxmGetTimeStamp, so AddServer fails and the
// collection stays empty.
TEST_F(ServerListTest, AServerThatDoesNotAnswerIsNotAdded) {
  fake_.status_of["vxmGetTimeStamp"] = 0x40001;
  Make();
  EXPECT_FALSE(list_->AddServer("foxtrot", "TCP"));
  EXPECT_EQ(list_->Collection().Count(), 0);
}

// The first click on a column sorts ascending and a second click on the same column reverses the
// order. The selection follows the server, not the row number.
TEST_F(ServerListTest, SortingTwiceByAColumnReversesTheOrderAndKeepsTheSelection) {
  List("bravo")->SetState(kServerConnected);
  List("alpha")->SetState(kServerNotResponding);
  List("charlie")->SetState(kServerUnreadCritical);
  Make();
  // Before any sorting the order is that of insertion (bravo, alpha, charlie), so index 2 is
  // charlie.
  list_->Collection().SelectAt(2);  // charlie
  view_->SortBy(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
  EXPECT_EQ(view_->Text(view_->SelectedRow(), 0), "charlie");
  view_->SortBy(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"charlie", "bravo", "alpha"}));
  EXPECT_EQ(view_->Text(view_->SelectedRow(), 0), "charlie");
  // Column 1 compares status texts alphabetically: "Currently…" < "Responding" < "Unread…", which
  // gives alpha, bravo, charlie.
  view_->SortBy(1);  // status texts: "Currently not ...", "Responding", "Unread critical ..."
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
  EXPECT_EQ(view_->Text(0, 1), "Currently not responding");
}

// ToggleMark returns the marked row, or -1 when no row is marked. Row 3 is past the three rows and
// returns -1, and -1 as an argument just reports the current mark. The mark stays on bravo through
// both sorts and through deleting an earlier row, and it goes away when bravo itself is deleted.
TEST_F(ServerListTest, TheMarkStaysOnItsServerThroughSortingAndDeletes) {
  List("charlie");
  List("alpha");
  List("bravo");
  Make();
  const auto marked = [&] {
    return view_->MarkedRow() < 0 ? std::string() : view_->Text(view_->MarkedRow(), 0);
  };
  EXPECT_EQ(view_->ToggleMark(3), -1);  // no such row
  EXPECT_EQ(view_->ToggleMark(0), 0);
  EXPECT_EQ(view_->ToggleMark(2), 2);  // the mark moves
  EXPECT_EQ(view_->ToggleMark(-1), 2);
  EXPECT_EQ(marked(), "bravo");
  view_->SortBy(0);
  EXPECT_EQ(marked(), "bravo");
  view_->SortBy(0);
  EXPECT_EQ(marked(), "bravo");

  // The default answer is kOk, so both deletes below go through.
  ScriptedQuestions q;
  list_->Collection().SelectAt(0);  // charlie, before the marked one
  EXPECT_TRUE(view_->DeleteServer(q));
  EXPECT_EQ(marked(), "bravo");
  // The view's marked row is used here as a collection index, so this line depends on the two
  // orders matching.
  list_->Collection().SelectAt(view_->MarkedRow());
  EXPECT_TRUE(view_->DeleteServer(q));
  EXPECT_EQ(view_->MarkedRow(), -1);
  EXPECT_EQ(view_->ToggleMark(0), 0);
  EXPECT_EQ(view_->ToggleMark(0), -1);  // a second click unmarks
}

// On Cancel the exact question is asked once and nothing is removed or destroyed. On Ok the row,
// the store's system and both windows go, and the selection falls to the remaining row 0. With
// nothing selected, DeleteServer beeps instead of asking.
TEST_F(ServerListTest, DeleteAsksAndOnlyOkRemovesTheServerAndClosesItsWindows) {
  List("alpha");
  List("bravo");
  Make();
  ScriptedQuestions q;
  list_->Collection().SelectAt(1);
  int destroyed = 0;
  RServerEntry* entry = list_->Collection().GetAt(1);
  RecordingWindow history(entry, &destroyed), activity(entry, &destroyed);
  entry->SetWindow(ServerWindowKind::kHistoricLog, &history);
  entry->SetWindow(ServerWindowKind::kActivity, &activity);

  q.answer = BoxAnswer::kCancel;
  EXPECT_FALSE(view_->DeleteServer(q));
  ASSERT_EQ(q.asked.size(), 1u);
  EXPECT_EQ(q.asked[0], "Do you want to delete the server 'bravo' from the server list?");
  EXPECT_EQ(view_->RowCount(), 2);
  EXPECT_EQ(destroyed, 0);

  q.answer = BoxAnswer::kOk;
  EXPECT_TRUE(view_->DeleteServer(q));
  EXPECT_EQ(Names(), std::vector<std::string>{"alpha"});
  EXPECT_EQ(Systems().FindByName("bravo"), nullptr);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(view_->SelectedRow(), 0);

  list_->Collection().RemoveAt(0);  // nothing selected now
  EXPECT_FALSE(view_->DeleteServer(q));
  EXPECT_EQ(q.beeps, 1);
}

// On an empty list every command that needs a selection is disabled and Add is enabled; adding any
// entry enables them. Icon view is checked by default, and turning it off checks Detail.
TEST_F(ServerListTest, CommandsFollowTheSelectionAndTheViewMode) {
  Make();
  const uint32_t with_selection[] = {kCmdReconnectServer, kCmdDeleteServer, kCmdMarkSystemRead,
                                     kCmdChangePassword, kCmdCehedAccess};
  for (uint32_t cmd : with_selection) EXPECT_FALSE(view_->Enabled(cmd)) << cmd;
  EXPECT_TRUE(view_->Enabled(kCmdAddServer));
  // (Which context menu shows is the list's own selection: the window decides.)
  list_->Collection().Add(std::make_unique<RServerEntry>());
  for (uint32_t cmd : with_selection) EXPECT_TRUE(view_->Enabled(cmd)) << cmd;
  EXPECT_TRUE(view_->Checked(kCmdViewIcon));
  view_->SetIconView(false);
  EXPECT_TRUE(view_->Checked(kCmdViewDetail));
  EXPECT_EQ(view_->ToolTip(0), "");
}

// Store notifications refresh the rows: one CountUnread call fires `changed` once and changes the
// status text. A Begin/End server-call pair switches the cursor on and then off, and
// kNoteShowError passes the system and its last status to post_rpc_error.
TEST_F(ServerListTest, RowsFollowTheStoreAndBusyCallsSwitchTheWaitCursor) {
  struct Cursor : WaitCursorPort {
    void SetWaitCursor(bool on) override { changes.push_back(on); }
    std::vector<bool> changes;
  } cursor;
  RSystemElement* s = List("alpha");
  s->SetState(kServerNeverConnected);
  // Built by hand rather than through Make, because the list needs the cursor port.
  list_ = std::make_unique<RServerList>(&cursor);
  view_ = std::make_unique<ServerViewModel>(*list_);
  int changed = 0;
  view_->changed = [&] { ++changed; };
  EXPECT_EQ(view_->Text(0, 1), "Never responded");
  s->SetState(kServerConnected);
  s->CountUnread(2);  // a warning arrived: the server tells its observers
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(view_->Text(0, 1), "Unread warning event(s) ");
  EXPECT_EQ(view_->ToolTip(0), "Server Status: Unread warning event(s) ");

  theDataStore->BeginServerCall();
  theDataStore->EndServerCall();
  EXPECT_EQ(cursor.changes, (std::vector<bool>{true, false}));

  std::pair<int32_t, uint32_t> posted{};
  list_->post_rpc_error = [&](int32_t sys, uint32_t st) { posted = {sys, st}; };
  s->SetLastStatus(0x20001);
  Systems().Notify(kNoteShowError, s);
  EXPECT_EQ(posted, (std::pair<int32_t, uint32_t>{s->Key().System(), 0x20001u}));
}

}  // namespace
}  // namespace vmr::console::testing
