// The System Monitor's server list without a screen: the texts and state of each
// listed server, its columns, sorting by column, the commands it enables, marking,
// tool tips and the delete and reconnect commands.
//
// What a caller may rely on: rows are the server collection's entries in its order
// (row i is entry i); every text comes from the store when asked, so a row always
// shows its server's present state. `changed` is called after anything a view shows
// changed (rows added, removed, reordered or refreshed). User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/core/model/subject.h"
#include "console/core/sessions/screen_ports.h"
#include "console/monitor/server_list.h"

namespace vmr::console {

class RSystemElement;

// Commands of the System Monitor window.
inline constexpr uint32_t kCmdAddServer = 32779;
inline constexpr uint32_t kCmdDeleteServerMain = 32780;
inline constexpr uint32_t kCmdChangePassword = 32786;
inline constexpr uint32_t kCmdCehedAccess = 32787;
inline constexpr uint32_t kCmdReconnectServer = 32998;
inline constexpr uint32_t kCmdDeleteServer = 32999;
inline constexpr uint32_t kCmdMarkSystemRead = 33000;
inline constexpr uint32_t kCmdEventDetail = 33001;
inline constexpr uint32_t kCmdEventFilter = 33002;
inline constexpr uint32_t kCmdClearAll = 33003;
inline constexpr uint32_t kCmdMarkAllRead = 33004;
inline constexpr uint32_t kCmdEventSaveAs = 33005;
inline constexpr uint32_t kCmdViewIcon = 33044;
inline constexpr uint32_t kCmdViewDetail = 33045;
inline constexpr uint32_t kCmdCloseToolbar = 33057;

inline constexpr int kServerColumns = 5;
inline constexpr int kServerColumnWidths[kServerColumns] = {130, 110, 110, 100, -1};  // -1: the rest
inline constexpr size_t kMaxToolTip = 255;

// Picture ids of a server state: large and small icon.
struct ServerStatePictures {
  int large;
  int small;
};
ServerStatePictures PicturesOfState(int32_t state);
std::string StatusTextOf(int32_t state);
// The status text of every server state, in state order.
std::vector<std::string> StatusTexts();
std::string OsTextOf(uint8_t os_code);
// "major.minor" with two minor digits, or "Unknown" for major 0.
std::string VersionTextOf(uint16_t major, uint16_t minor);

class ServerViewModel : public RObserver {
 public:
  explicit ServerViewModel(RServerList& list);
  ~ServerViewModel() override;

  static std::string ColumnTitle(int column);

  int RowCount() const { return list_.Collection().Count(); }
  std::string Text(int row, int column) const;
  int32_t State(int row) const;  // also the row's picture index; 0 for a row with no server

  // Sorts by `column` in its present direction, then flips that direction; the
  // collection follows the new order and the selected server stays selected.
  void SortBy(int column);
  bool Ascending(int column) const { return ascending_[column]; }

  int SelectedRow() const { return list_.Collection().GetSelectedIndex(); }
  void Select(int row) { list_.Collection().SelectAt(row); }

  bool IconView() const { return icon_view_; }
  void SetIconView(bool icon) { icon_view_ = icon; }

  bool Enabled(uint32_t command) const;
  bool Checked(uint32_t command) const;

  // "Server Status: " and the status text, in icon view over a row; else empty.
  std::string ToolTip(int row) const;

  // Marks a row (a second click on the marked row unmarks it). Answers the marked
  // row afterwards, -1 for none.
  int ToggleMark(int row);
  int MarkedRow() const { return marked_; }

  // The delete command: a beep without a selection; else the question, and on OK
  // the server goes from the store and the list. True when it was deleted.
  bool DeleteServer(QuestionPort& questions);
  // The reconnect command on the selected server.
  void Reconnect();

  std::function<void()> changed;

  void Update(RSubject* subject, uint32_t code, void* data) override;

 private:
  RSystemElement* ServerAt(int row) const;
  int Compare(int column, int a, int b) const;
  void Changed() {
    if (changed) changed();
  }

  RServerList& list_;
  std::array<bool, kServerColumns> ascending_{true, true, true, true, true};
  int sort_column_ = -1;
  bool icon_view_ = true;
  int marked_ = -1;
  bool attached_store_ = false;
};

}  // namespace vmr::console
