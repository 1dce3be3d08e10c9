/*
 * Holds the state and text of the console's small dialogs without drawing them. The event detail
 * model holds a pointer to the event it shows and finds its row again in the event view each time,
 * so rows added above it do not move the selection. The password model keeps its text only until
 * it is accepted and handed over, or cancelled. The error box builds its text from the server's
 * name and the status, and stops one box from opening inside another.
 */
#include "console/monitor/dialog_models.h"

#include <algorithm>
#include <cstdio>

#include "console/core/files/message_catalog.h"
#include "console/core/files/string_table.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console {

// Selects the row and marks it read, so opening the dialog counts as reading the event.
EventDetailModel::EventDetailModel(EventViewModel& view, int row) : view_(view), event_(view.Row(row)) {
  view_.Select(row);
  view_.MarkRead(row);
}

std::string EventDetailModel::Title() { return std::string(ConsoleDialogCaption(kDlgEventDetail)); }

void EventDetailModel::Previous() {
  const int row = Row();
  // Row() is -1 when the view no longer shows the event; in that case, as at row 0, nothing moves.
  if (row > 0) MoveTo(row - 1);
}

void EventDetailModel::Next() {
  const int row = Row();
  // Past the last row view_.Row returns null, so MoveTo returns and the event stays unchanged.
  if (row >= 0) MoveTo(row + 1);
}

void EventDetailModel::MoveTo(int row) {
  const REvent* e = view_.Row(row);
  if (!e) return;
  event_ = e;
  view_.Select(row);
  view_.MarkRead(row);
}

PasswordDialogModel::PasswordDialogModel(RSystemElement& server) : server_(server) {}

PasswordDialogModel::~PasswordDialogModel() { Wipe(); }

void PasswordDialogModel::Wipe() {
  // Overwrites the characters before clearing, because clear alone leaves the old text in the
  // string's buffer.
  std::fill(password_.begin(), password_.end(), '\0');
  password_.clear();
}

std::string PasswordDialogModel::Title() const {
  return std::string(ConsoleDialogCaption(kDlgPassword)) + " - " + server_.Name();
}

bool PasswordDialogModel::Ok() {
  const uint32_t status = server_.SetReadWritePrivilege(password_);
  if (status != 0) {
    // The dialog stays open: accepted_ stays false, so TakePassword returns nothing.
    if (show_error) show_error(server_.Key().System(), status);
    return false;
  }
  accepted_ = true;
  return true;
}

std::string PasswordDialogModel::TakePassword() {
  // Gives the password only after Ok succeeded. The first call wipes the copy, so a second call
  // returns an empty string.
  if (!accepted_) return {};
  std::string out = password_;
  Wipe();
  return out;
}

std::string RpcErrorBox::Text(int32_t system, uint32_t status, bool frame_ready) {
  std::string name(ConsoleString(kStrUnknown));
  if (theDataStore) {
    if (RSystemElement* s = theDataStore->Systems()->FindServer(RElementKey::ServerKey(system))) {
      name = s->Name();
    }
  }
  // Checked in this order: guests disabled has its own text whatever the start-up state, and not
  // responding has its own text only before the frame is ready.
  if (status == kStatusGuestsDisabled) return FormatConsoleString(kStrRpcErrorGuestDisabled, name);
  if (status == kStatusNotResponding && !frame_ready) {
    return std::string(ConsoleString(kStrServersNotResponding));
  }
  // The table's own text is the format: the name, the status and its text.
  const std::string status_text = MessageCatalogs().FormatStatus(status);
  const char* format = ConsoleString(kStrRpcErrorGeneral).data();
  // The first call with a null buffer only measures the text. A negative result means formatting
  // failed, and the string is then left empty.
  const int n = std::snprintf(nullptr, 0, format, name.c_str(), static_cast<unsigned long>(status),
                              status_text.c_str());
  std::string text(n > 0 ? n : 0, '\0');
  // size + 1 leaves room for the terminator that snprintf writes at data()[size()].
  std::snprintf(text.data(), text.size() + 1, format, name.c_str(),
                static_cast<unsigned long>(status), status_text.c_str());
  return text;
}

bool RpcErrorBox::Show(int32_t system, uint32_t status, bool frame_ready,
                       const std::function<void(const std::string&)>& show) {
  // A Show called again from inside the show callback finds open_ set and returns false, so that
  // error is dropped.
  if (open_) return false;
  open_ = true;
  const std::string text = Text(system, status, frame_ready);
  if (show) show(text);
  open_ = false;
  return true;
}

}  // namespace vmr::console
