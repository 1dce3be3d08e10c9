/*
 * Builds and runs the console's main window. It makes the menus, toolbar and status panes from
 * command ids, runs the tick scheduler's Heartbeat, serves the session's window endpoint through a
 * socket notifier, and opens the System Monitor and Historic Event Logs as MDI children. Menu,
 * toolbar and tray actions call Run. Run handles the frame's own ids, passes the rest to
 * SettingsCommands, and then refreshes which actions are enabled in UpdateActions. CreateMainFrame
 * fills `mdi_`, `panes_` and `actions_`, which later methods use without checks, so it must run
 * before them. SaveScreenshots drives the same window without a user to write pictures.
 */
#include "console/app/main_frame.h"

#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMap>
#include <QThread>
#include <cstdio>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>

#include "console/app/server_windows.h"
#include "console/core/events/event_list.h"
#include "console/core/files/string_table.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_password.h"
#include "console/monitor/server_list.h"
#include "console/monitor/ui/dialogs.h"
#include "console/monitor/ui/help_window.h"
#include "console/monitor/ui/pictures.h"
#include "console/monitor/ui/qt_ports.h"

namespace vmr::console::ui {

namespace {

// Rounds of about 50 ms while pictures wait for staged events: at most 20 s, and
// done once 3 s have brought none.
constexpr int kShotEventRounds = 400;
constexpr int kShotQuietRounds = 60;

// The name of a dialog's picture: its kind, from its class ("AttentionDialog" gives
// "attention_dialog"), so that the pictures say what they show.
QString DialogPictureName(const QDialog& dialog) {
  // The class name may carry its namespace; cutting after the last ':' keeps only the class. With
  // no ':' the index is -1, so the whole name is kept.
  QString kind = QString::fromLatin1(dialog.metaObject()->className());
  kind = kind.mid(kind.lastIndexOf(QLatin1Char(':')) + 1);
  QString name;
  for (const QChar c : kind) {
    // An underscore goes before each capital except the first: "EventDetailDialog" gives
    // "event_detail_dialog".
    if (c.isUpper() && !name.isEmpty()) name += QLatin1Char('_');
    name += c.toLower();
  }
  return name.isEmpty() ? QStringLiteral("dialog") : name;
}

constexpr uint32_t kCmdSystemMonitor = 32778;
constexpr uint32_t kCmdPreferences = 32782;
constexpr uint32_t kCmdConfiguration = 32783;
constexpr uint32_t kCmdActivities = 32784;
constexpr uint32_t kCmdHistoricLog = 32785;
constexpr uint32_t kCmdTileVertically = 32788;
constexpr uint32_t kCmdCascade = 32789;
constexpr uint32_t kCmdCloseAll = 32790;
constexpr uint32_t kCmdTileHorizontally = 33041;
constexpr uint32_t kCmdAbout = 57664;
constexpr uint32_t kCmdExit = 57665;
constexpr uint32_t kPopupFile = 59001, kPopupView = 59002, kPopupWindow = 59003, kPopupHelp = 59004;
constexpr int kTickMs = 100;

// The text may end in "\t" followed by a shortcut; CreateMainFrame splits the two.
QString Command(uint32_t id) {
  const std::string_view t = ConsoleCommandText(id);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

}  // namespace

MainFrame::MainFrame(ConsoleSession& session, QuestionPort& questions, RemoteStartPorts& remote)
    : session_(session), questions_(questions), remote_(remote), alerts_(*this), prompt_(*this),
      local_prompt_(*this),
      tick_(kTickMs, [] {
        // Without a data store each beat does nothing.
        if (theDataStore) theDataStore->Scheduler().Tick();
      }),
      settings_(new SettingsCommands(session, this)) {
  setWindowTitle(Tr(kStrTrayTip));
  setWindowIcon(Picture(291));
  InstallHelpPort(this);
}

MainFrame::~MainFrame() {
  // The MDI area goes after this part of the frame; its signals must not reach it.
  if (mdi_) mdi_->disconnect(this);
  // A console that ends while its splash shows (a quit signal at start-up) takes the
  // splash with it, without opening the System Monitor on the way out.
  if (splash_) {
    splash_->disconnect(this);
    // Disconnected first, so deleting the splash cannot fire the destroyed handler that opens the
    // System Monitor.
    delete splash_.data();
  }
  // Stopped before the members go, so no beat or endpoint read runs on a half-destroyed frame.
  tick_.Stop();
  notifier_.reset();
}

void MainFrame::ShowMessage(const std::string& text) {
  questions_.Ask(text, BoxButtons::kOk, BoxIcon::kExclamation);
}

void MainFrame::SetWaitCursor(bool on) {
  // Override cursors stack, so turning the cursor off pops all of them; one "off" clears any
  // number of "on" calls.
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void MainFrame::ShowSplash() {
  auto* splash = new SplashWindow;
  // Closing deletes the splash. Its destroyed signal then opens the System Monitor, and the
  // `splash_` QPointer becomes null.
  splash->setAttribute(Qt::WA_DeleteOnClose);
  splash_ = splash;
  splash->show();
  // The splash goes after 5,001 ms (or at a click); the System Monitor then opens.
  QTimer::singleShot(kSplashMs, splash, &QDialog::close);
  connect(splash, &QObject::destroyed, this, [this] {
    // A frame started hidden behind the tray does not open the monitor when the splash goes.
    if (isVisible()) OpenSystemMonitor();
  });
  connect(splash, &SplashWindow::clicked, splash, &QDialog::close);
}

std::string MainFrame::ComputerName() {
  char name[128] = {};
  // Passing one byte less than the buffer, which starts zeroed, keeps the result terminated even
  // when the name is cut short. A failure gives an empty name.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool MainFrame::CreateMainFrame() {
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  settings_->SetMdi(mdi_);
  connect(mdi_, &QMdiArea::subWindowActivated, this, &MainFrame::UpdateActions);

  // Menu 291 and the toolbar.
  const struct {
    // In `items`, 0 marks a separator.
    uint32_t popup;
    std::vector<uint32_t> items;
  } menus[] = {
      {kPopupFile, {kCmdAddServer, kCmdDeleteServerMain, kCmdPreferences, 0, kCmdExit}},
      {kPopupView, {kCmdSystemMonitor, kCmdConfiguration, kCmdActivities, kCmdHistoricLog}},
      {kPopupWindow, {kCmdTileHorizontally, kCmdTileVertically, kCmdCascade, kCmdCloseAll}},
      {kPopupHelp, {kCmdAbout}},
  };
  for (const auto& m : menus) {
    QMenu* popup = menuBar()->addMenu(Command(m.popup));
    for (uint32_t id : m.items) {
      if (id == 0) {
        popup->addSeparator();
        continue;
      }
      QString text = Command(id);
      QString shortcut;
      // "Exit\tAlt+F4" would give the text "Exit" and the shortcut "Alt+F4".
      if (int tab = text.indexOf('\t'); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text = text.left(tab);
      }
      auto* a = popup->addAction(text);
      if (!shortcut.isEmpty()) a->setShortcut(QKeySequence(shortcut));
      connect(a, &QAction::triggered, this, [this, id] { Run(id); });
      // Maps command ids to actions for the toolbar, UpdateActions and the menu help lookup, which
      // gives 0 for an action that is not in the map.
      actions_.insert(id, a);
    }
    // Enabled states are recomputed each time a menu opens, not only after commands.
    connect(popup, &QMenu::aboutToShow, this, &MainFrame::UpdateActions);
    settings_->WatchMenuHelp(popup, [this](QAction* a) { return actions_.key(a, 0); });
  }
  QToolBar* toolbar = addToolBar(Command(kPopupView));
  toolbar->setObjectName(QStringLiteral("toolbar291"));
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Every id looked up here is in the menus table, so each lookup finds an action.
  actions_[kCmdAddServer]->setIcon(ToolPicture(kCmdAddServer));
  toolbar->addAction(actions_[kCmdAddServer]);
  actions_[kCmdSystemMonitor]->setIcon(Picture(310));
  toolbar->addAction(actions_[kCmdSystemMonitor]);
  actions_[kCmdHistoricLog]->setIcon(ToolPicture(kCmdEventDetail));
  toolbar->addAction(actions_[kCmdHistoricLog]);

  // Five panes; pane 1 names the current server.
  for (int i = 0; i < 5; ++i) {
    panes_[i] = new QLabel(this);
    // Pane 0 stretches on the left, and the other panes sit at the right.
    if (i == 0) statusBar()->addWidget(panes_[i], 1);
    else statusBar()->addPermanentWidget(panes_[i]);
  }

  // The tick scheduler's heartbeat.
  tick_.Start();

  // ServerWindows gets the Configuration action.
  windows_ = new ServerWindows(*this, *mdi_, session_.ServerList(), questions_, actions_[kCmdConfiguration]);
  connect(mdi_, &QMdiArea::subWindowActivated, this, &MainFrame::UpdateActions);

  if (RServerList* list = session_.ServerList()) {
    // Keeps pane 1 in step with the server list's current server, and shows the current server at
    // once.
    list->Collection().on_current_server = [this](const std::string& name) { SetCurrentSystem(name); };
    list->open_configuration = [this] { Run(kCmdConfiguration); };
    if (RServerEntry* e = list->GetCurrentSystemEntry()) SetCurrentSystem(e->ServerName());
  }
  UpdateActions();
  return true;
}

void MainFrame::ShowMainFrame(bool hidden) {
  // The endpoint is served inside the Qt loop.
  if (platform::WindowEndpoint* endpoint = session_.Endpoint()) {
    notifier_ = std::make_unique<QSocketNotifier>(endpoint->fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
      // Serves messages until DispatchOne reports none. The endpoint is read again each round, so
      // the loop stops when the session no longer has one.
      while (platform::WindowEndpoint* e = session_.Endpoint()) {
        if (!e->DispatchOne()) break;
        ++dispatched_;
      }
    });
  }
  // The window starts hidden only when a tray exists to bring it back.
  if (hidden && HasSystemTray()) {
    hide();
    AddTrayIcon();
    return;
  }
  showMaximized();
  // With a splash showing, the System Monitor waits until the splash is destroyed.
  if (splash_) splash_->raise();
  else OpenSystemMonitor();
}

bool MainFrame::HasSystemTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void MainFrame::AddTrayIcon() {
  if (tray_added_) return;
  // The flag is set before the tray check, so later calls do nothing even when no icon was made.
  tray_added_ = true;
  if (!HasSystemTray()) return;
  tray_ = new QSystemTrayIcon(Picture(291), this);
  tray_->setToolTip(Tr(kStrTrayTip));
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    // Only a double click acts. A minimised frame is restored; a hidden one is maximised and the
    // System Monitor is opened.
    if (r != QSystemTrayIcon::DoubleClick) return;
    if (isMinimized()) {
      showNormal();
    } else if (isHidden()) {
      showMaximized();
      OpenSystemMonitor();
    }
    raise();
    activateWindow();
  });
  tray_->show();
}

void MainFrame::SetCurrentSystem(const std::string& name) {
  const QString text = FromStd(FormatConsoleString(kStrCurrentSystem, name));
  panes_[1]->setText(text);
  // The pane takes the text's width in the status bar's font.
  panes_[1]->setMinimumWidth(panes_[1]->fontMetrics().horizontalAdvance(text) + 2 * panes_[1]->margin());
}

void MainFrame::RestoreAndOpenConfiguration() {
  if (isMinimized()) showNormal();
  else if (isHidden()) showMaximized();
  Raise();
  Run(kCmdConfiguration);
}

void MainFrame::DestroyWindows() {
  tick_.Stop();
  notifier_.reset();
  if (!mdi_) return;
  // Sub-windows are deleted directly, without close events, before ServerWindows is closed.
  for (QMdiSubWindow* sub : mdi_->subWindowList()) delete sub;
  if (windows_) windows_->Close();
}

void MainFrame::Raise() {
  if (isHidden()) showMaximized();
  else if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

SystemMonitorWindow* MainFrame::SystemMonitor() const {
  // `monitor_` turns null once the closed sub-window deletes itself, so a new monitor can be
  // opened.
  return monitor_ ? qobject_cast<SystemMonitorWindow*>(monitor_->widget()) : nullptr;
}

HistoricLogWindow* MainFrame::HistoricLog(const std::string& server) const {
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    auto* w = qobject_cast<HistoricLogWindow*>(sub->widget());
    // Gives the first log whose model names `server`.
    if (w && w->Model().ServerName() == server) return w;
  }
  return nullptr;
}

void MainFrame::ActivateChild(QMainWindow* window) {
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    if (sub->widget() == window) {
      // A minimised child is restored before it is activated.
      if (sub->isMinimized()) sub->showNormal();
      mdi_->setActiveSubWindow(sub);
    }
  }
}

void MainFrame::OpenSystemMonitor() {
  // Only one System Monitor exists; asking again activates it.
  if (SystemMonitorWindow* w = SystemMonitor()) {
    ActivateChild(w);
    return;
  }
  // The monitor needs both the server list and the event list.
  if (!session_.ServerList() || !session_.EventList()) return;
  auto* w = new SystemMonitorWindow(*session_.ServerList(), *session_.EventList(), questions_);
  connect(w, &SystemMonitorWindow::mainCommand, this, &MainFrame::Run);
  // A marked server lends the main window its state pictures; unmarked, ours come back.
  connect(w, &SystemMonitorWindow::markIconChanged, this, [this](const QIcon& icon) {
    // A null icon, meaning no marked server, puts the frame's own picture back on the window and
    // the tray.
    const QIcon shown = icon.isNull() ? Picture(291) : icon;
    setWindowIcon(shown);
    if (tray_) tray_->setIcon(shown);
  });
  monitor_ = mdi_->addSubWindow(w);
  monitor_->setAttribute(Qt::WA_DeleteOnClose);
  monitor_->showMaximized();
  UpdateActions();
}

void MainFrame::OpenHistoricLog() {
  RServerList* list = session_.ServerList();
  RServerEntry* entry = list ? list->GetCurrentSystemEntry() : nullptr;
  if (!entry) return;
  // One Historic Event Log per server entry; an open one is brought forward.
  if (ServerWindow* open = entry->Window(ServerWindowKind::kHistoricLog)) {
    open->Activate();
    return;
  }
  auto* w = new HistoricLogWindow(session_.EventList(), entry->ServerName(), questions_);
  connect(w, &HistoricLogWindow::mainCommand, this, &MainFrame::Run);
  QMdiSubWindow* sub = mdi_->addSubWindow(w);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // Registered under this entry and kind with ServerWindows.
  windows_->Register(sub, *entry, ServerWindowKind::kHistoricLog);
  sub->show();
  w->Open();
  UpdateActions();
}

bool MainFrame::SaveScreenshots(const QString& folder, bool after_input) {
  QDir().mkpath(folder);
  // A dialog the console raises meanwhile (the attention box of a critical event)
  // is pictured and closed, as no one is there to answer it; the pictures of each kind
  // are numbered ("attention_dialog_1.png", "attention_dialog_2.png").
  QMap<QString, int> dialogs;
  // The previous dialog runner is kept and put back before returning. The new runner captures
  // `folder` and `dialogs` by reference, which is only valid while this call lasts.
  auto answer = std::move(Settings().run_dialog);
  Settings().run_dialog = [&folder, &dialogs](QDialog& d) {
    d.show();
    QApplication::processEvents();
    const QString kind = DialogPictureName(d);
    const QString path = folder + QStringLiteral("/%1_%2.png").arg(kind).arg(++dialogs[kind]);
    if (d.grab().save(path)) std::printf("%s\n", path.toLocal8Bit().constData());
    // Rejected lets the code that raised the dialog go on as if it had been cancelled.
    return int(QDialog::Rejected);
  };
  resize(1024, 700);
  show();
  OpenSystemMonitor();
  const auto pump = [](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(50);
    }
  };
  // Let the poll and the relays bring what the service has.
  pump(30);
  if (after_input) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      // With a zero timeout poll returns at once: 0 when nothing is waiting, a positive count for
      // a line or hangup, -1 on error, and the last two end the wait.
      if (::poll(&in, 1, 0) != 0) break;  // a line, the end, or an error
      pump(1);
    }
    // The events of what was staged meanwhile: until none has come for a while.
    SystemMonitorWindow* monitor = SystemMonitor();
    // `rows` starts at -1, so the first round never counts as quiet. The loop ends after 60
    // unchanged rounds in a row or 400 rounds in all; counts of 0, 3, 3 give a quiet run of one.
    int rows = -1, quiet = 0;
    for (int i = 0; i < kShotEventRounds && quiet < kShotQuietRounds; ++i) {
      pump(1);
      const int now = monitor ? monitor->Events().RowCount() : 0;
      quiet = now == rows ? quiet + 1 : 0;
      rows = now;
    }
  }
  bool ok = true;
  // A missing widget or a failed save marks the result false, but the remaining pictures are still
  // taken.
  auto save = [&](QWidget* w, const QString& name) {
    if (!w) {
      ok = false;
      return;
    }
    const QString path = folder + "/" + name + ".png";
    // Lets pending paints run so the grab shows the current state.
    QApplication::processEvents();
    if (w->grab().save(path)) std::printf("%s\n", path.toLocal8Bit().constData());
    else ok = false;
  };
  save(this, QStringLiteral("system_monitor"));
  OpenHistoricLog();
  RServerList* list = session_.ServerList();
  // There is no log when no server is current, and its picture then fails.
  HistoricLogWindow* log =
      list && list->GetCurrentSystemEntry() ? HistoricLog(list->GetCurrentSystemEntry()->ServerName()) : nullptr;
  if (log) {
    if (QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(log->parentWidget())) sub->showMaximized();
  }
  save(log, QStringLiteral("historic_event_log"));
  if (SystemMonitorWindow* monitor = SystemMonitor(); monitor && monitor->Events().RowCount() > 0) {
    // The oldest critical event it holds, the failure a demo staged; else the newest.
    int row = 0;
    // Keeps the last critical row it meets: with critical events in rows 1 and 2 it picks row 2.
    // With none it keeps row 0.
    for (int r = 0; r < monitor->Events().RowCount(); ++r) {
      if (monitor->Events().Row(r)->severity == kSeverityCritical) row = r;
    }
    EventDetailDialog detail(monitor->Events(), row, this);
    detail.show();
    save(&detail, QStringLiteral("event_detail"));
  } else if (log && log->Model().View().RowCount() > 0) {
    // Without monitor events, the first row of the log's view is shown instead.
    EventDetailDialog detail(log->Model().View(), 0, this);
    detail.show();
    save(&detail, QStringLiteral("event_detail"));
  } else {
    ok = false;
  }
  Settings().run_dialog = std::move(answer);
  return ok;
}

QString MainFrame::StatusPane(int pane) const {
  // A pane outside 0 to 4 gives an empty string.
  return pane >= 0 && pane < 5 ? panes_[pane]->text() : QString();
}

void MainFrame::UpdateActions() {
  RServerList* list = session_.ServerList();
  const bool selected = list && list->GetCurrentSystemEntry() != nullptr;
  const bool children = mdi_ && !mdi_->subWindowList().isEmpty();
  QWidget* active = mdi_ && mdi_->activeSubWindow() ? mdi_->activeSubWindow()->widget() : nullptr;
  HistoricLogWindow* current_log = nullptr;
  if (selected) current_log = HistoricLog(list->GetCurrentSystemEntry()->ServerName());
  for (auto it = actions_.begin(); it != actions_.end(); ++it) {
    bool on = false;
    switch (it.key()) {
      // System Monitor is enabled unless the monitor is the active child.
      case kCmdSystemMonitor: on = !active || active != SystemMonitor(); break;
      case kCmdDeleteServerMain: on = selected && SystemMonitor(); break;
      // Historic Log is enabled for a current server unless that server's log is already active.
      case kCmdHistoricLog: on = selected && (!current_log || active != current_log); break;
      case kCmdConfiguration:
        on = selected && windows_ && !windows_->CurrentIsActive(ServerWindowKind::kConfiguration);
        break;
      case kCmdTileHorizontally:
      case kCmdTileVertically:
      case kCmdCascade:
      case kCmdCloseAll: on = children; break;
      case kCmdAbout:
      case kCmdExit: on = true; break;
      // The settings commands decide their own.
      default: on = settings_->Enabled(it.key()).value_or(false); break;
    }
    it.value()->setEnabled(on);
  }
}

void MainFrame::Run(uint32_t command) {
  switch (command) {
    case kCmdSystemMonitor: OpenSystemMonitor(); break;
    case kCmdHistoricLog: OpenHistoricLog(); break;
    case kCmdConfiguration:
      if (windows_) windows_->OpenConfiguration();
      break;
    case kCmdDeleteServerMain:
      // The same delete as the server list's own command.
      if (SystemMonitorWindow* w = SystemMonitor()) w->Run(kCmdDeleteServer);
      break;
    case kCmdTileHorizontally: Tile(Qt::Horizontal); break;
    case kCmdTileVertically: Tile(Qt::Vertical); break;
    case kCmdCascade: mdi_->cascadeSubWindows(); break;
    case kCmdCloseAll: mdi_->closeAllSubWindows(); break;
    case kCmdAbout: {
      AboutDialog about(this);
      about.exec();
      break;
    }
    case kCmdExit: close(); break;
    default: settings_->Run(command, sender()); break;
  }
  // Every command, including ones handed to the settings commands, ends with the enabled states
  // refreshed.
  UpdateActions();
}

void MainFrame::Tile(Qt::Orientation orientation) {
  QList<QMdiSubWindow*> open;
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    // Hidden and minimised children are left where they are.
    if (sub->isVisible() && !sub->isMinimized()) open << sub;
  }
  if (open.isEmpty()) return;
  const QRect area = mdi_->viewport()->rect();
  const int n = static_cast<int>(open.size());
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* sub = open[i];
    // A maximised child is restored first so that the new geometry takes effect.
    if (sub->isMaximized()) sub->showNormal();
    if (orientation == Qt::Horizontal) {
      // Integer division hands out the remainder: a height of 700 split three ways gives 233, 233
      // and 234.
      const int top = area.height() * i / n, bottom = area.height() * (i + 1) / n;
      sub->setGeometry(area.left(), area.top() + top, area.width(), bottom - top);
    } else {
      const int left = area.width() * i / n, right = area.width() * (i + 1) / n;
      sub->setGeometry(area.left() + left, area.top(), right - left, area.height());
    }
  }
}

void MainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The comparison stops the loop that setWindowTitle would start, since resetting the title
  // raises another title change.
  if (event->type() == QEvent::WindowTitleChange && windowTitle() != Tr(kStrTrayTip)) {
    setWindowTitle(Tr(kStrTrayTip));
  }
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // Running in the background means running behind the tray icon: without a system
  // tray a hidden console could not be brought back, so it is not offered.
  const bool end = !HasSystemTray() || session_.OnClose(questions_, [this] {
    hide();
    AddTrayIcon();
  });
  if (!end) {
    // Ignoring the event keeps the window and the program alive.
    event->ignore();
    return;
  }
  // The heartbeat stops and the tray icon goes before the event loop is told to quit.
  tick_.Stop();
  if (tray_) tray_->hide();
  event->accept();
  QApplication::quit();
}

void MainFrame::AlertScreen::Beep() { QApplication::beep(); }

// The title bar is flashed for 500 ms.
void MainFrame::AlertScreen::FlashTitleBar() { QApplication::alert(&frame_, 500); }

void MainFrame::AlertScreen::RunCriticalEventWindow(const std::string& title, const std::string& text) {
  frame_.settings_->RunAttention(title, text);
}

void MainFrame::AlertScreen::CloseCriticalEventWindow() { frame_.settings_->CloseAttention(); }

PasswordPromptPort* MainFrame::LoginPrompt() {
  // Only the local-only build uses the password-file prompt.
  if (session_.Build() == ConsoleBuild::kLocalOnly) return &local_prompt_;
  return &prompt_;
}

bool MainFrame::AskPassword(RSystemElement& server, std::string* password) {
  PasswordDialog dialog(server, this);
  // RPC failures met inside the dialog are reported through the session.
  dialog.Model().show_error = [this](int32_t system, uint32_t status) { session_.OnRpcError(system, status); };
  // "&Change..." sets this server's access password first.
  dialog.change_password = [this, key = server.Key()] { settings_->ChangePassword(key); };
  // The dialog's Help button asks for its topic itself.
  if (settings_->RunDialog(dialog, 0) != QDialog::Accepted) return false;
  *password = dialog.Model().TakePassword();
  return true;
}

bool MainFrame::LoginDialogPort::Prompt(std::string& user, std::string& password, RSystemElement& server) {
  // Both values are cleared first, so a cancelled prompt leaves them empty.
  user.clear();
  password.clear();
  if (!frame_.AskPassword(server, &password)) return false;
  user = "SUPERUSER";
  return true;
}

bool MainFrame::LocalLoginPort::Prompt(std::string& user, std::string& password, RSystemElement& server) {
  // The file is looked for at each prompt: the service says where its directory is.
  const LocalAccessPassword file(LocalAccessPassword::ServiceFile());
  return LocalLogonPrompt(file, this).Prompt(user, password, server);
}

}  // namespace vmr::console::ui
