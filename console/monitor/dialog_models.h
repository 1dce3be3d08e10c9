// The console's small dialogs without a screen: Event Detail (walks the rows of an
// event view), Password (the login prompt's dialog), the RPC error box (its text,
// one box at a time) and the splash window's timing.
//
// What a caller may rely on: no model keeps a password after its dialog closed
// (Password hands it to the caller and clears its copy). User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/monitor/event_view_model.h"

namespace vmr::console {

class RSystemElement;

// The Event Detail dialog. It holds the event it shows, not a row: an event that
// arrives while it is open moves the shown one down the view, and Close, Previous
// and Next still act on (and from) the shown event, in the view's present order.
class EventDetailModel {
 public:
  // Opens on row `row` of `view` and marks its event read.
  EventDetailModel(EventViewModel& view, int row);

  const REvent* Event() const { return event_; }
  // The shown event's row in the view now; -1 when the view no longer shows it.
  int Row() const { return view_.RowOf(event_); }
  bool PreviousEnabled() const { return Row() > 0; }
  bool NextEnabled() const {
    const int row = Row();
    return row >= 0 && row + 1 < view_.RowCount();
  }
  void Previous();
  void Next();
  // Close: the shown event is marked read once more.
  void Close() { view_.MarkRead(Row()); }

  std::string Description() const { return Text(4); }
  std::string SystemName() const { return Text(2); }
  std::string Severity() const { return Text(3); }
  std::string DateTime() const { return Text(0) + " " + Text(1); }
  std::string SystemDescription() const { return event_ ? event_->description : std::string(); }

  static std::string Title();

 private:
  std::string Text(int column) const {
    return event_ ? EventViewModel::EventText(*event_, column) : std::string();
  }
  void MoveTo(int row);
  EventViewModel& view_;
  const REvent* event_;
};

// The password dialog: OK tries the password on the server; a failure is shown as
// an RPC error and keeps the dialog open.
class PasswordDialogModel {
 public:
  explicit PasswordDialogModel(RSystemElement& server);
  ~PasswordDialogModel();

  std::string Title() const;
  void SetPassword(std::string text) { password_ = std::move(text); }
  // True when the dialog closes with OK (the server accepted the password).
  bool Ok();
  // The accepted password, handed over once (the model's copy is cleared).
  std::string TakePassword();
  void Cancel() { Wipe(); }

  // Shows a refused password: (system number, status).
  std::function<void(int32_t system, uint32_t status)> show_error;

 private:
  void Wipe();
  RSystemElement& server_;
  std::string password_;
  bool accepted_ = false;
};

// The RPC error box: its text by status and by whether start-up has finished, and
// the rule that further errors are dropped while one box is open.
class RpcErrorBox {
 public:
  // The text for server number `system` (its name from the store, else "Unknown").
  static std::string Text(int32_t system, uint32_t status, bool frame_ready);
  // Shows the box through `show` unless one is open already. True when shown.
  bool Show(int32_t system, uint32_t status, bool frame_ready,
            const std::function<void(const std::string&)>& show);
  bool Open() const { return open_; }

 private:
  bool open_ = false;
};

// Status codes with texts of their own in the error box.
inline constexpr uint32_t kStatusGuestsDisabled = 0x30013;
inline constexpr uint32_t kStatusNotResponding = 0x20001;

// The splash window's life: it is closed 5,001 ms after it was shown (or by a click).
inline constexpr int64_t kSplashMs = 5001;
class SplashTimer {
 public:
  explicit SplashTimer(int64_t shown_ms) : shown_(shown_ms) {}
  // True while the splash should stay.
  bool Stays(int64_t now_ms) const { return !closed_ && now_ms - shown_ < kSplashMs; }
  void Close() { closed_ = true; }

 private:
  int64_t shown_;
  bool closed_ = false;
};

}  // namespace vmr::console
