/*
 * Turns the server collection into rows for the System Monitor, reading each row's texts, state
 * and pictures from the store through the row's entry key whenever they are asked for. A table of
 * server states supplies status texts and picture pairs, and free functions format OS and version
 * texts. Sorting works on row indices and hands the new entry order back to the collection,
 * remapping the selection and the marked row by entry identity. The model observes the server list
 * and the system dictionary, and calls changed when servers are added, changed or removed.
 */
#include "console/monitor/server_view_model.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "api/component_record.h"
#include "console/core/files/string_table.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/server_probe.h"

namespace vmr::console {

namespace {

struct StateRow {
  int32_t state;
  uint32_t text;
  ServerStatePictures pictures;
};
// One row per server state holds its status string and its large and small picture ids;
// StatusTexts lists them in this order.
constexpr StateRow kStates[] = {
    {kServerNeverConnected, kStrStateNeverResponded, {314, 322}},
    {kServerNotResponding, kStrStateNotResponding, {312, 320}},
    {kServerConnected, kStrStateResponding, {310, 318}},
    {kServerUnreadCritical, kStrStateUnreadCritical, {311, 319}},
    {kServerUnreadWarning, kStrStateUnreadWarning, {315, 323}},
    {kServerLocked, kStrStateCehedDisabled, {313, 321}},
};

const StateRow* RowOf(int32_t state) {
  for (const auto& r : kStates) {
    if (r.state == state) return &r;
  }
  return nullptr;
}

}  // namespace

ServerStatePictures PicturesOfState(int32_t state) {
  const StateRow* r = RowOf(state);
  // An unknown state shows the first row's pictures, those of a never-connected server.
  return r ? r->pictures : kStates[0].pictures;
}

std::string StatusTextOf(int32_t state) {
  const StateRow* r = RowOf(state);
  // An unknown state has an empty text.
  return r ? std::string(ConsoleString(r->text)) : std::string();
}

std::vector<std::string> StatusTexts() {
  std::vector<std::string> out;
  for (const auto& r : kStates) out.emplace_back(ConsoleString(r.text));
  return out;
}

std::string OsTextOf(uint8_t os_code) {
  switch (os_code) {
    case api::comp::kOsSco: return std::string(ConsoleString(kStrOsSco));
    case api::comp::kOsNetWare: return std::string(ConsoleString(kStrOsNetWare));
    case api::comp::kOsWindowsNt: return std::string(ConsoleString(kStrOsWindowsNt));
    case api::comp::kOsUnixWare: return std::string(ConsoleString(kStrOsUnixWare));
    default: return std::string(ConsoleString(kStrUnknown));
  }
}

std::string VersionTextOf(uint16_t major, uint16_t minor) {
  if (major == 0) return std::string(ConsoleString(kStrUnknown));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%02u", static_cast<unsigned>(major),
                static_cast<unsigned>(minor));
  // For example, major 3 and minor 5 give "3.05".
  return buf;
}

// Observes the list for added and removed servers and the dictionary for element changes.
ServerViewModel::ServerViewModel(RServerList& list) : list_(list) {
  list_.Attach(this);
  if (theDataStore) attached_store_ = theDataStore->Systems()->Attach(this);
}

ServerViewModel::~ServerViewModel() {
  list_.Detach(this);
  if (attached_store_ && theDataStore) theDataStore->Systems()->Detach(this);
}

std::string ServerViewModel::ColumnTitle(int column) {
  static constexpr uint32_t kTitles[kServerColumns] = {kStrColumnName, kStrColumnStatus,
                                                       kStrColumnDescription, kStrColumnSystemOs,
                                                       kStrColumnServerVersion};
  return column >= 0 && column < kServerColumns ? std::string(ConsoleString(kTitles[column]))
                                                : std::string();
}

RSystemElement* ServerViewModel::ServerAt(int row) const {
  RServerEntry* e = list_.Collection().GetAt(row);
  if (!e || !e->GetKey() || !theDataStore) return nullptr;
  // Null when the row has no entry, the entry has no key, there is no store, or the store no
  // longer has that server.
  return theDataStore->Systems()->FindServer(*e->GetKey());
}

int32_t ServerViewModel::State(int row) const {
  RSystemElement* s = ServerAt(row);
  return s ? s->State() : kServerNeverConnected;
}

std::string ServerViewModel::Text(int row, int column) const {
  RSystemElement* s = ServerAt(row);
  if (!s) return {};
  switch (column) {
    case 0: return s->Name();
    case 1: return StatusTextOf(s->State());
    case 2: return s->Description();
    case 3: return OsTextOf(s->SystemByte());
    case 4: return VersionTextOf(s->ServerMajor(), s->ServerMinor());
    default: return {};
  }
}

int ServerViewModel::Compare(int column, int a, int b) const {
  RSystemElement* x = ServerAt(a);
  RSystemElement* y = ServerAt(b);
  // A row without a server compares below one with a server, and two such rows compare equal.
  if (!x || !y) return (x != nullptr) - (y != nullptr);
  std::string l, r;
  if (column == 4) {
    // Major and minor as two single characters.
    l = {static_cast<char>(x->ServerMajor()), static_cast<char>(x->ServerMinor())};
    r = {static_cast<char>(y->ServerMajor()), static_cast<char>(y->ServerMinor())};
  } else {
    l = Text(a, column);
    r = Text(b, column);
  }
  const int c = l.compare(r);
  // The result is reduced to -1, 0 or 1 for the sort.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void ServerViewModel::SortBy(int column) {
  if (column < 0 || column >= kServerColumns) return;
  RServerCollection& c = list_.Collection();
  std::vector<int> rows(c.Count());
  std::iota(rows.begin(), rows.end(), 0);
  // Every column starts ascending, so the first sort on a column is ascending and the next one
  // descending.
  const bool up = ascending_[column];
  // stable_sort keeps equal rows in their present order.
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    const int r = Compare(column, a, b);
    return up ? r < 0 : r > 0;
  });
  ascending_[column] = !up;
  sort_column_ = column;
  std::vector<RServerEntry*> order;
  RServerEntry* selected = c.GetSelected();
  RServerEntry* marked = c.GetAt(marked_);
  int new_selected = -1;
  for (int i : rows) {
    // The selected entry's new position is found while the order is built, so it stays selected
    // after the collection is reordered.
    if (c.GetAt(i) == selected) new_selected = static_cast<int>(order.size());
    order.push_back(c.GetAt(i));
  }
  c.SyncFromList(order, new_selected);
  // The marked row is followed by entry, because its index changes with the reorder.
  if (marked) marked_ = c.IndexOf(marked);
  Changed();
}

bool ServerViewModel::Enabled(uint32_t command) const {
  switch (command) {
    case kCmdReconnectServer:
    case kCmdDeleteServer:
    case kCmdDeleteServerMain:
    case kCmdMarkSystemRead:
    case kCmdChangePassword:
    case kCmdCehedAccess:
      // Commands that act on a server need a selected row; the add and view commands are always
      // enabled, and any other command never is.
      return SelectedRow() >= 0;
    case kCmdAddServer:
    case kCmdViewIcon:
    case kCmdViewDetail:
    case kCmdCloseToolbar:
      return true;
    default:
      return false;
  }
}

bool ServerViewModel::Checked(uint32_t command) const {
  if (command == kCmdViewIcon) return icon_view_;
  if (command == kCmdViewDetail) return !icon_view_;
  return false;
}

std::string ServerViewModel::ToolTip(int row) const {
  if (!icon_view_ || row < 0 || row >= RowCount()) return {};
  std::string tip = "Server Status: " + Text(row, 1);
  // Tips longer than kMaxToolTip (255) characters are cut to that length.
  if (tip.size() > kMaxToolTip) tip.resize(kMaxToolTip);
  return tip;
}

int ServerViewModel::ToggleMark(int row) {
  if (row < 0 || row >= RowCount()) return marked_;
  // Marking another row moves the mark, so only one row is marked at a time.
  marked_ = marked_ == row ? -1 : row;
  Changed();
  return marked_;
}

bool ServerViewModel::DeleteServer(QuestionPort& questions) {
  RServerEntry* entry = list_.Collection().GetSelected();
  if (!entry) {
    questions.Beep();
    return false;
  }
  const std::string text = FormatConsoleString(kStrDeleteServerQuestion, entry->ServerName());
  if (questions.Ask(text, BoxButtons::kOkCancel, BoxIcon::kNone) != BoxAnswer::kOk) return false;
  // The marked entry is remembered before deletion, because removing the selected entry shifts the
  // indices after it.
  RServerEntry* marked = list_.Collection().GetAt(marked_);
  const bool deleted = list_.DeleteSelected();
  marked_ = marked ? list_.Collection().IndexOf(marked) : -1;
  Changed();
  return deleted;
}

void ServerViewModel::Reconnect() {
  RSystemElement* s = ServerAt(SelectedRow());
  if (!s || !theDataStore) return;
  // Key and name are copied first; after the reconnect, the server is looked up again by key
  // rather than through s.
  const RElementKey key = s->Key();
  const std::string name = s->Name();
  if (!s->EnsurePassword()) return;
  // A server whose host does not answer is not read again: the re-read runs on the
  // window's thread and would hold it for the calls' time-outs. It is shown as not
  // responding, and checked again on its own until it answers.
  if (!theDataStore->Api().local_only && !ServerHostAnswers(name)) {
    // Only a connected or locked server is marked lost, and a connection event goes out only for
    // one whose session was connected.
    if (s->SessionState() == kServerConnected || s->State() == kServerLocked) {
      const bool was_connected = s->SessionState() == kServerConnected;
      s->MarkConnectionLost();
      if (was_connected) {
        if (REventDictionary* events = theDataStore->Events()) events->DeliverConnectionEvent(*s, true);
      }
    }
    Changed();
    return;
  }
  theDataStore->ReconnectByName(name);
  s = theDataStore->Systems()->FindServer(key);
  // A server still locked after reconnecting has its connection checked.
  if (s && s->State() == kServerLocked) RSystemElement::CheckConnection(key);
}

void ServerViewModel::Update(RSubject*, uint32_t code, void*) {
  // A server element changed (from the store) or a server was added (from the
  // list); the list's own 0x9006 repeats the first and is not needed here.
  if (code == kNoteElementChanged || code == kNoteListServerAdded || code == kNoteServerRemoved) {
    Changed();
  }
}

}  // namespace vmr::console
