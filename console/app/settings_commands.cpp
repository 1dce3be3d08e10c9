/*
 * Carries out the frame's settings and server commands. Run maps a command id to its action, and
 * Enabled answers whether the frame should offer a command, or nullopt for an id it does not
 * handle. Every dialog goes through RunDialog, which wires its Help buttons to the dialog's help
 * context and then calls the replaceable run_dialog, which is exec by default. The current server
 * comes from the session's server list. The data store and herald link are reached through the
 * globals theDataStore and theHeraldLink. The object also turns F1 in a watched menu into the help
 * topic of the highlighted item.
 */
#include "console/app/settings_commands.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMdiSubWindow>

#include "console/app/activity_child.h"
#include "console/app/console_session.h"
#include "console/config/commands/server_commands.h"
#include "console/config/ui/sheets/sheet_widgets.h"
#include "console/core/events/event_list.h"
#include "console/core/events/herald_link.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_password.h"
#include "console/monitor/server_list.h"
#include "console/monitor/settings/dialogs/password_rules.h"
#include "console/monitor/ui/monitor_windows.h"
#include "console/monitor/ui/settings/preferences_sheet.h"
#include "console/monitor/ui/settings/settings_ui.h"
#include "console/monitor/ui/settings/small_dialogs.h"

namespace vmr::console::ui {

SettingsCommands::SettingsCommands(ConsoleSession& session, QWidget* frame)
    : QObject(frame), session_(session), frame_(frame) {
  // The default is a plain modal run; a caller may replace run_dialog, and every dialog that goes
  // through RunDialog then follows the replacement.
  run_dialog = [](QDialog& dialog) { return dialog.exec(); };
}

RServerEntry* SettingsCommands::Current() const {
  RServerList* list = session_.ServerList();
  return list ? list->GetCurrentSystemEntry() : nullptr;
}

// With id 0 no Help connection is made, so the dialog keeps whatever handling of Help it has
// itself.
int SettingsCommands::RunDialog(QDialog& dialog, uint32_t dialog_id) {
  // A dialog's Help button asks for its own context.
  if (dialog_id != 0) {
    // findChildren searches recursively, so every button box among the dialog's descendants is
    // connected, nested ones included.
    for (auto* box : dialog.findChildren<QDialogButtonBox*>()) {
      connect(box, &QDialogButtonBox::helpRequested, this, [dialog_id] { ShowDialogHelp(dialog_id); });
    }
  }
  return run_dialog(dialog);
}

// True for a command carried out here, false for one left to other handlers; `from` is used only
// by the event filter command.
bool SettingsCommands::Run(uint32_t command, QObject* from) {
  switch (command) {
    case kCmdActivitiesMain: OpenActivities(); return true;
    case kCmdPreferencesMain: Preferences(); return true;
    case kCmdEventFilterMain: Filter(from); return true;
    case kCmdAddServerMain: AddServer(); return true;
    case kCmdChangePasswordMain: ChangePassword(); return true;
    case kCmdCehedAccessMain: CehedAccess(); return true;
    default: return false;
  }
}

// Add Server and Preferences are always on; for an id not handled here the answer is nullopt, so
// the caller decides.
std::optional<bool> SettingsCommands::Enabled(uint32_t command) const {
  switch (command) {
    case kCmdAddServerMain:
    case kCmdPreferencesMain:
      return true;
    case kCmdActivitiesMain: {
      RServerEntry* entry = Current();
      if (!entry) return false;
      const QMdiSubWindow* active = mdi_ ? mdi_->activeSubWindow() : nullptr;
      ActivityWindow* open = ActivityChild::Of(*entry);
      // Off only when the current server's Activity window is the active child; with no such
      // window, or no active child, opening one is offered.
      return !open || !active || active->widget() != open;
    }
    // The System Monitor's server view decides while its menu shows them.
    case kCmdChangePasswordMain:
    case kCmdCehedAccessMain:
      return Current() != nullptr;
    default:
      return std::nullopt;
  }
}

ActivityWindow* SettingsCommands::Activity(const std::string& server) const {
  RServerList* list = session_.ServerList();
  if (!list) return nullptr;
  RServerCollection& c = list->Collection();
  // The entry is looked up by name in the collection, not taken from the current selection.
  const int index = c.IndexOfName(server);
  RServerEntry* entry = c.GetAt(index);
  return entry ? ActivityChild::Of(*entry) : nullptr;
}

void SettingsCommands::OpenActivities() {
  RServerEntry* entry = Current();
  if (!entry || !mdi_) return;
  // An Activity window that is already open is brought to the front instead of a second one being
  // opened.
  if (ServerWindow* open = entry->Window(ServerWindowKind::kActivity)) {
    open->Activate();
    return;
  }
  ActivityChild::Open(*mdi_, *entry);
  // Its Change Priority dialog goes the way of the frame's dialogs (help, tests).
  if (ActivityWindow* window = ActivityChild::Of(*entry)) {
    // The window keeps only a guarded pointer to this object; once this object is gone, the dialog
    // runs by plain exec with no help wiring.
    window->run_dialog = [self = QPointer<SettingsCommands>(this)](QDialog& d, uint32_t id) {
      return self ? self->RunDialog(d, id) : d.exec();
    };
  }
}

void SettingsCommands::Preferences() {
  REventList* events = session_.EventList();
  if (!theDataStore || !events) return;
  // Opens on last_page_, the page that was current when the sheet was last accepted; the page is
  // remembered only when OK is chosen.
  PreferencesSheet sheet(theDataStore, events, theHeraldLink, false, last_page_, frame_);
  sheet.SetFilter(&events->Filter());
  if (RunDialog(sheet, 0) != QDialog::Accepted) return;
  last_page_ = sheet.Tabs()->currentIndex();
  // Listeners are told about the filter only when the sheet reports that it changed.
  if (sheet.FilterChanged()) events->Notify(kNoteEventFilter, &events->Filter());
}

void SettingsCommands::Filter(QObject* from) {
  if (!theDataStore) return;
  auto* window = qobject_cast<QWidget*>(from);
  // A command from any window other than these two falls back to the active MDI child; a child of
  // any other kind gets no filter sheet.
  if (!qobject_cast<SystemMonitorWindow*>(window) && !qobject_cast<HistoricLogWindow*>(window)) {
    window = mdi_ && mdi_->activeSubWindow() ? mdi_->activeSubWindow()->widget() : nullptr;
  }
  auto* monitor = qobject_cast<SystemMonitorWindow*>(window);
  auto* historic = qobject_cast<HistoricLogWindow*>(window);
  if (!monitor && !historic) return;
  // The System Monitor edits its own event view; a Historic Event Log edits its model's view, and
  // the mask is then set through the model below.
  EventViewModel& view = monitor ? monitor->Events() : historic->Model().View();
  PreferencesSheet sheet(theDataStore, session_.EventList(), theHeraldLink, true, kPageFilter, frame_);
  sheet.SetFilter(&view.Log());
  // The caption: the page's name and the first title among the view's windows.
  QString title;
  for (QWidget* w = window; w && title.isEmpty(); w = w->parentWidget()) title = w->windowTitle();
  sheet.setWindowTitle(Ctl(kDlgFilter, 0) + QStringLiteral(" ") + title);
  // Nothing is applied on Cancel or when the filter was left as it was.
  if (RunDialog(sheet, 0) != QDialog::Accepted || !sheet.FilterChanged()) return;
  if (monitor) view.SetSeverityMask(view.Log().SeverityMask());
  else historic->Model().SetSeverityMask(view.Log().SeverityMask());
}

void SettingsCommands::AddServer() {
  if (!session_.ServerList()) return;
  AddServerDialog dialog(frame_);
  if (RunDialog(dialog, kDlgAddServer) != QDialog::Accepted) return;
  if (!session_.MayAddServer(dialog.Name().toStdString())) return;
  // Servers added from this dialog always get the TCP transport.
  session_.AddServerOrSayWhy(dialog.Name().toStdString(), "TCP", dialog.Description().toStdString());
}

void SettingsCommands::ChangePassword() {
  RServerEntry* entry = Current();
  if (entry && entry->GetKey()) ChangePassword(*entry->GetKey());
}

void SettingsCommands::ChangePassword(const RElementKey& key) {
  if (!theDataStore) return;
  SetAccessPasswordDialog::Rules rules;
  // A local-only console checks and writes the password through the service's file; otherwise the
  // change is sent to the server named by key.
  if (theDataStore->LocalOnly()) {
    // The local console keeps the password in the service's own file.
    rules = [file = LocalAccessPassword(LocalAccessPassword::ServiceFile())](const PasswordFields& f) {
      return LocalSetAccessPassword(f, file);
    };
  } else {
    rules = [key](const PasswordFields& f) {
      return RemoteSetAccessPassword(f, [&key](const std::string& old_password, const std::string& new_password) {
        return SendChangePassword(key, old_password, new_password);
      });
    };
  }
  SetAccessPasswordDialog dialog(std::move(rules), frame_);
  // theDataStore is checked again after the modal run, because the expiry below needs the store
  // and its dictionary.
  if (RunDialog(dialog, kDlgSetAccessPassword) != QDialog::Accepted || !theDataStore) return;
  // The password the console kept for this server is the old one now: the next
  // command that needs it asks again rather than failing with the old one.
  if (RSystemDictionary* systems = theDataStore->Systems()) {
    if (RSystemElement* server = systems->FindServer(key)) server->ExpirePassword();
  }
}

void SettingsCommands::CehedAccess() {
  RServerEntry* entry = Current();
  if (!entry || !entry->GetKey() || !theDataStore) return;
  // While the dialog is open the password is asked at most once; the policy is
  // restored afterwards, whatever happened.
  const int32_t remembered = theDataStore->Settings().password_cache_minutes;
  config::RunGuestAccess(*entry->GetKey(), [this](bool current) -> std::optional<bool> {
    theDataStore->Settings().password_cache_minutes = -1;
    config::ui::GuestAccessDialog dialog(current, frame_);
    // The dialog's Help button shows its own topic.
    if (RunDialog(dialog, 0) != QDialog::Accepted) return std::nullopt;
    return dialog.Enabled();
  });
  if (theDataStore) theDataStore->Settings().password_cache_minutes = remembered;
}

void SettingsCommands::RunAttention(const std::string& title, const std::string& text) {
  AttentionDialog dialog(frame_);
  dialog.SetText(QString::fromStdString(text), QString::fromStdString(title));
  // attention_ points at this stack dialog only while it runs, so CloseAttention can reject it
  // from elsewhere and does nothing at any other time.
  attention_ = &dialog;
  RunDialog(dialog, kDlgAttention);
  attention_ = nullptr;
}

void SettingsCommands::CloseAttention() {
  if (attention_) attention_->reject();
}

// Only one id mapping is kept: watching a second menu replaces the mapping used for the first.
void SettingsCommands::WatchMenuHelp(QMenu* menu, std::function<uint32_t(QAction*)> id_of) {
  menu_id_ = std::move(id_of);
  menu->installEventFilter(this);
}

bool SettingsCommands::eventFilter(QObject* watched, QEvent* event) {
  // F1 over a menu item with a non-zero id shows help topic kHelpMenuBase + id and consumes the
  // key; for example, id 5 asks for kHelpMenuBase + 5. Other keys, and items with id 0 or with no
  // mapping, go on to the default filter.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
    auto* menu = qobject_cast<QMenu*>(watched);
    QAction* item = menu ? menu->activeAction() : nullptr;
    const uint32_t id = item && menu_id_ ? menu_id_(item) : 0;
    if (id != 0) {
      if (HelpPort* help = GetHelpPort()) help->ShowHelp(kHelpMenuBase + id);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vmr::console::ui
