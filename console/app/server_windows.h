// The windows the main frame opens per server: the Storage Configuration window (a
// configuration document and its window in one MDI child), the registration of the
// server windows in their entries, the current server following the active child,
// and the configuration popup menu in the frame's View popup.
//
// What a caller may rely on: at most one Storage Configuration window per server;
// it is registered in the server's entry and goes when the entry goes (the server
// was deleted), its document with it. Activating a server's child makes that server
// the current one. New jobs of a configuration window are scheduled through the
// Scheduler dialog, run through the window's run_dialog. The configuration window's
// questions and messages go through the frame's question box. User-interface thread
// only; Close before the data store closes.
#pragma once

#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "console/app/config_menu.h"
#include "console/config/objects/ui_data.h"
#include "console/core/sessions/screen_ports.h"
#include "console/monitor/server_collection.h"

namespace vmr::console {
class RServerList;
namespace config::ui {
class ConfigWindow;
}
}  // namespace vmr::console

namespace vmr::console::ui {

class ServerWindows : public QObject {
 public:
  // `frame`'s menu bar must hold the View popup (the one with the configuration
  // command `configuration`); none of the arguments is owned.
  ServerWindows(QMainWindow& frame, QMdiArea& mdi, RServerList* servers, QuestionPort& questions,
                QAction* configuration);
  ~ServerWindows() override;

  // Activates the current server's Storage Configuration window, else opens one.
  // False when no server is selected or its window cannot be made.
  bool OpenConfiguration();
  // Registers an MDI child of `kind` for `entry` (it unregisters itself as it goes).
  void Register(QMdiSubWindow* sub, RServerEntry& entry, ServerWindowKind kind);

  // The server's Storage Configuration window, or nullptr.
  config::ui::ConfigWindow* Configuration(const std::string& server) const;
  // The active child when it is a Storage Configuration window, or nullptr.
  config::ui::ConfigWindow* ActiveConfiguration() const;
  // True when the current server's window of `kind` is the active child.
  bool CurrentIsActive(ServerWindowKind kind) const;

  QMenu* ViewPopup() const { return view_; }
  // The object menu in the View popup as it was last placed, or nullptr.
  QMenu* ConfigMenu() const { return config_menu_; }

  // The console ends: no menu listens to the store any more, no question goes to
  // the frame.
  void Close();

 private:
  void OnActivated(QMdiSubWindow* sub);
  void OnViewShow();
  void OnViewHide();
  void CloseConfigMenu();

  QMainWindow& frame_;
  QMdiArea& mdi_;
  RServerList* servers_;
  QuestionPort& questions_;
  QPointer<QMenu> view_;
  QPointer<QMenu> config_menu_;
  std::unique_ptr<RConfigMenu> menu_model_;
  std::unique_ptr<config::QuestionPort> config_questions_;
};

}  // namespace vmr::console::ui
