// The main frame's settings commands and the windows and dialogs they open: the
// current server's Activity window (32784), the Preferences sheet (32782) and an
// event view's filter page (33002), Add Server (32779), Change Password (32786),
// Cehed Access (32787), the attention dialog of a critical event, and the help
// contexts of menu items and of these dialogs.
//
// What a caller may rely on: Run answers false for a command it does not know;
// Enabled answers nothing for those. Every dialog goes through `run_dialog`
// (exec unless replaced), so a test can fill it in and close it. Help goes to the
// process's help port (GetHelpPort); without one a help request does nothing.
#pragma once

#include <QDialog>
#include <QMdiArea>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "console/core/sessions/screen_ports.h"

namespace vmr::console {
class ConsoleSession;
class RElementKey;
class RServerEntry;
}  // namespace vmr::console

namespace vmr::console::ui {

class ActivityWindow;

inline constexpr uint32_t kCmdAddServerMain = 32779;
inline constexpr uint32_t kCmdPreferencesMain = 32782;
inline constexpr uint32_t kCmdActivitiesMain = 32784;
inline constexpr uint32_t kCmdChangePasswordMain = 32786;
inline constexpr uint32_t kCmdCehedAccessMain = 32787;
inline constexpr uint32_t kCmdEventFilterMain = 33002;

class SettingsCommands : public QObject {
  Q_OBJECT
 public:
  SettingsCommands(ConsoleSession& session, QWidget* frame);

  void SetMdi(QMdiArea* mdi) { mdi_ = mdi; }

  // `from` is the window whose command it was (an event view's window for 33002),
  // or null for the frame's own menu.
  bool Run(uint32_t command, QObject* from);
  std::optional<bool> Enabled(uint32_t command) const;

  // The Activity window of `server`, or null.
  ActivityWindow* Activity(const std::string& server) const;
  // The page of the Preferences sheet that was active when it last closed with OK.
  int LastPreferencesPage() const { return last_page_; }

  // Set Access Password for `server` (Change Password runs it for the current one).
  void ChangePassword(const RElementKey& server);

  // The critical-event window: modal, captioned `title`.
  void RunAttention(const std::string& title, const std::string& text);
  void CloseAttention();

  // F1 over an item of `menu` asks for the item's help context (its id + 0x10000);
  // `id_of` answers an action's command id (0: none).
  void WatchMenuHelp(QMenu* menu, std::function<uint32_t(QAction*)> id_of);

  // Runs a dialog modally and answers its result; tests replace it.
  std::function<int(QDialog& dialog)> run_dialog;
  // Runs `dialog` through run_dialog, its Help button asking for `dialog_id`'s
  // context (0: the dialog asks itself).
  int RunDialog(QDialog& dialog, uint32_t dialog_id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  RServerEntry* Current() const;
  void OpenActivities();
  void Preferences();
  void Filter(QObject* from);
  void AddServer();
  void ChangePassword();
  void CehedAccess();

  ConsoleSession& session_;
  QWidget* frame_;
  QMdiArea* mdi_ = nullptr;
  int last_page_ = 0;
  QPointer<QDialog> attention_;
  std::function<uint32_t(QAction*)> menu_id_;
};

}  // namespace vmr::console::ui
