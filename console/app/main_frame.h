// The console's main window: an MDI frame with menu 291, a toolbar, a status bar of
// five panes, the one 100 ms timer that drives the tick scheduler, the tray icon,
// and the main window's endpoint served inside the Qt event loop. It implements the
// screen side of ConsoleShell; the ConsoleSession decides.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QMdiArea>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

#include "console/app/console_session.h"
#include "console/app/heartbeat.h"
#include "console/app/settings_commands.h"
#include "console/monitor/settings/dialogs/password_rules.h"
#include "console/monitor/ui/monitor_windows.h"

namespace vmr::console::ui {

class ServerWindows;

class MainFrame : public QMainWindow, public ConsoleShell {
  Q_OBJECT
 public:
  // `questions` answers every box (a scripted one in tests); `remote` starts the
  // relays; neither is owned.
  MainFrame(ConsoleSession& session, QuestionPort& questions, RemoteStartPorts& remote);
  ~MainFrame() override;

  // ---- ConsoleShell. ----
  void ShowMessage(const std::string& text) override;
  void SetWaitCursor(bool on) override;
  void ShowSplash() override;
  bool CreateMainFrame() override;
  void ShowMainFrame(bool hidden) override;
  std::string ComputerName() override;
  RemoteStartPorts& Remote() override { return remote_; }
  // The full console asks the command server; the local-only one its own password
  // file (no file: the administrator is told to set a password first).
  PasswordPromptPort* LoginPrompt() override;
  AlertPort* Alerts() override { return &alerts_; }
  NotificationPort* Mail() override { return &mail_; }
  void RestoreAndOpenConfiguration() override;
  void Raise() override;
  void DestroyWindows() override;

  // ---- Commands of menu 291. ----
  void Run(uint32_t command);
  void UpdateActions();
  QAction* Action(uint32_t command) const { return actions_.value(command); }
  QMdiArea& Mdi() { return *mdi_; }
  SystemMonitorWindow* SystemMonitor() const;
  HistoricLogWindow* HistoricLog(const std::string& server) const;
  void OpenSystemMonitor();
  void OpenHistoricLog();
  // The windows opened per server (Storage Configuration, ...); null before
  // CreateMainFrame.
  ServerWindows* Windows() const { return windows_; }
  QString StatusPane(int pane) const;
  // Renders the System Monitor, the current server's Historic Event Log and an Event
  // Detail dialog into `folder` and prints each file's path; false when one failed.
  // With `after_input`, the monitor is opened first, "ready" is printed, and the
  // pictures are taken once a line (or the end) comes on standard input and the
  // events that came meanwhile have reached the window: a demo stages its fault in
  // between.
  bool SaveScreenshots(const QString& folder, bool after_input = false);
  bool TrayIconAdded() const { return tray_added_; }
  // Served messages of the endpoint so far (for tests that wait on the loop).
  int DispatchedMessages() const { return dispatched_; }
  // The settings commands: Activities, Preferences, Filter, Add Server, Change
  // Password, Cehed Access, the attention dialog and help.
  SettingsCommands& Settings() { return *settings_; }

 protected:
  // Whether the desktop has a system tray: without one a hidden console could not be
  // brought back, so it neither starts hidden nor offers to run in the background.
  virtual bool HasSystemTray() const;
  void closeEvent(QCloseEvent* event) override;
  // The title never names the active child (a maximised one would append its own).
  void changeEvent(QEvent* event) override;

 private:
  class AlertScreen : public AlertPort {
   public:
    explicit AlertScreen(MainFrame& f) : frame_(f) {}
    bool MainWindowExists() override { return true; }
    bool MainWindowMinimized() override { return frame_.isMinimized() || frame_.isHidden(); }
    void Beep() override;
    void FlashTitleBar() override;
    void ShowMessage(const std::string& text) override { frame_.ShowMessage(text); }
    void RunCriticalEventWindow(const std::string& title, const std::string& text) override;
    void CloseCriticalEventWindow() override;

   private:
    MainFrame& frame_;
  };
  class LoginDialogPort : public PasswordPromptPort {
   public:
    explicit LoginDialogPort(MainFrame& f) : frame_(f) {}
    bool Prompt(std::string& user, std::string& password, RSystemElement& server) override;

   private:
    MainFrame& frame_;
  };
  // The local-only console's logon: the service's password file decides.
  class LocalLoginPort : public PasswordPromptPort, public LogonScreen {
   public:
    explicit LocalLoginPort(MainFrame& f) : frame_(f) {}
    bool Prompt(std::string& user, std::string& password, RSystemElement& server) override;
    void ShowMessage(const std::string& text) override { frame_.ShowMessage(text); }
    bool AskPassword(RSystemElement& server, std::string* password) override {
      return frame_.AskPassword(server, password);
    }

   private:
    MainFrame& frame_;
  };
  // The Password dialog for `server`; true with the password the server accepted.
  bool AskPassword(RSystemElement& server, std::string* password);

  void AddTrayIcon();
  // Tiles the open children: side by side in one row (vertical) or stacked in one
  // column (horizontal), each as wide or as high as the MDI area.
  void Tile(Qt::Orientation orientation);
  void SetCurrentSystem(const std::string& name);
  void ActivateChild(QMainWindow* window);

  ConsoleSession& session_;
  QuestionPort& questions_;
  RemoteStartPorts& remote_;
  AlertScreen alerts_;
  LoginDialogPort prompt_;
  LocalLoginPort local_prompt_;
  HeraldNotificationPort mail_;
  QMdiArea* mdi_ = nullptr;
  Heartbeat tick_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QSystemTrayIcon* tray_ = nullptr;
  bool tray_added_ = false;
  QLabel* panes_[5] = {};
  QMap<uint32_t, QAction*> actions_;
  QPointer<QMdiSubWindow> monitor_;
  ServerWindows* windows_ = nullptr;  // a child of the frame
  QPointer<QDialog> splash_;
  SettingsCommands* settings_;
  int dispatched_ = 0;
};

}  // namespace vmr::console::ui
