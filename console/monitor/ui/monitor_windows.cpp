/*
 * Builds the System Monitor and Historic Event Log windows and wires their views, toolbars and
 * status panes to the view models. EventPaneCommands handles the commands both windows share
 * (detail, mark all read, save as) and tells the caller whether it took a command. Each window's
 * Run tries those shared commands first, then its own, and sends the rest out as mainCommand. In
 * the System Monitor, the icon view and the report view share one model, one selection model and
 * one delegate inside a stacked widget: page 0 is the icon view and page 1 is the report view.
 * Action enabled and checked states are refreshed from the models after commands, count changes
 * and selection changes.
 */
#include "console/monitor/ui/monitor_windows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>

#include "console/core/files/string_table.h"
#include "console/monitor/ui/dialogs.h"
#include "console/monitor/ui/pictures.h"

namespace vmr::console::ui {

namespace {

// The console's text for a command, converted with its explicit length because a string_view need
// not end in a null byte.
QString CommandText(uint32_t command) {
  const std::string_view t = ConsoleCommandText(command);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// The text the given context menu uses for `command`, so toolbar and menu read alike. The plain
// command text is used when that menu has no such item.
QString MenuText(uint32_t menu, uint32_t command) {
  for (const auto& item : ConsoleContextMenu(menu)) {
    if (item.command == command) return QString::fromUtf8(item.text.data(), item.text.size());
  }
  return CommandText(command);
}

// A pane as wide as `sample` in the status bar's font.
QLabel* CountPane(QStatusBar* bar, const QString& sample) {
  auto* label = new QLabel(bar);
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(sample) + 12);
  bar->addPermanentWidget(label);
  return label;
}

// The dock bar's pop-up: one item, "Hide toolbar".
void AddHideMenu(QToolBar* toolbar, QAction* hide) {
  // With CustomContextMenu the toolbar emits customContextMenuRequested with a position in its own
  // coordinates. The handler maps that position to global coordinates for the menu.
  toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(toolbar, &QWidget::customContextMenuRequested, toolbar, [toolbar, hide](const QPoint& at) {
    // A stack menu run with exec blocks until it closes; the shared `hide` action stays owned by
    // the window.
    QMenu menu(toolbar);
    menu.addAction(hide);
    menu.exec(toolbar->mapToGlobal(at));
  });
}

// Formats a count through the console string `id`, e.g. the total and displayed panes.
QString Count(uint32_t id, int n) { return FromStd(FormatConsoleString(id, static_cast<long>(n))); }

}  // namespace

// A modal save dialog that proposes the default name with the export extension and asks before
// overwriting an existing file. Returns an empty string on cancel or when no file is selected,
// which Run treats as cancel.
QString AskExportPath(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(Tr(kStrExportExtension));
  dialog.selectFile(Tr(kStrExportDefaultName) + "." + Tr(kStrExportExtension));
  dialog.setNameFilter(Tr(kStrExportFilterText) + " " + Tr(kStrExportFilterPattern));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// The table's detail request selects the row in the model first, because kCmdEventDetail reads
// SelectedRow rather than taking a row.
EventPaneCommands::EventPaneCommands(EventViewModel& model, EventTable& table,
                                     QuestionPort& questions, QWidget* window)
    : QObject(window), model_(model), table_(table), questions_(questions), window_(window) {
  connect(&table_, &EventTable::detailRequested, this, [this](int row) {
    model_.Select(row);
    Run(kCmdEventDetail);
  });
}

// Returns true for every command it owns even when nothing happens (no selection, a cancelled
// export), so the window does not pass that command on to the main frame.
bool EventPaneCommands::Run(uint32_t command) {
  switch (command) {
    case kCmdEventDetail: {
      const int row = model_.SelectedRow();
      if (row < 0) return true;
      EventDetailDialog dialog(model_, row, window_);
      // When the dialog steps to another event, the table scrolls to the model's new selection.
      connect(&dialog, &EventDetailDialog::rowShown, &table_, [this](int) { table_.ShowSelection(); });
      dialog.exec();
      return true;
    }
    case kCmdMarkAllRead:
      model_.MarkAllRead();
      return true;
    case kCmdEventSaveAs: {
      // An unset chooser counts as a cancel, the same as an empty path.
      const QString path = choose_export_path ? choose_export_path(window_) : QString();
      if (path.isEmpty()) return true;
      // errno is cleared first so a value left by an earlier call is not reported. It is read
      // straight after SaveAs, before later calls can change it.
      errno = 0;
      last_export_ok = model_.Log().SaveAs(path.toStdString());
      const int error = errno;
      if (!last_export_ok) {
        // The file is left as it was (or never made): the administrator is told where
        // and why, and may choose another place.
        std::string text = FormatConsoleString(kStrEventLogNotSaved, path.toStdString());
        // The system's reason is appended only when SaveAs left errno set.
        if (error != 0) text += "\n\n" + std::string(std::strerror(error)) + ".";
        questions_.Ask(text, BoxButtons::kOk, BoxIcon::kExclamation);
      }
      return true;
    }
    default:
      // Not one of this pane's commands: the caller handles it.
      return false;
  }
}

// Members are built in declaration order: servers_, then events_ (current-log kind, no server),
// then server_items_ over the already built servers_. list_ is bound last but is used only in the
// body.
SystemMonitorWindow::SystemMonitorWindow(RServerList& list, REventList& events,
                                         QuestionPort& questions, QWidget* parent)
    : QMainWindow(parent),
      questions_(questions),
      servers_(list),
      events_(&events, nullptr, kLogKindCurrent),
      server_items_(servers_),
      list_(list) {
  setWindowTitle(FromStd(std::string(ConsoleTemplateName(kTplSystemMonitor))));
  setWindowIcon(Picture(291));

  // The server list: icon view and report view over one model and one selection.
  server_icons_ = new QListView;
  server_icons_->setViewMode(QListView::IconMode);
  server_icons_->setIconSize(QSize(32, 32));
  server_icons_->setGridSize(QSize(150, 64));
  server_icons_->setMovement(QListView::Static);
  server_icons_->setResizeMode(QListView::Adjust);
  server_icons_->setWordWrap(true);
  server_icons_->setModel(&server_items_);
  server_report_ = new QTableView;
  server_report_->setModel(&server_items_);
  // The report view takes the icon view's selection model, so both views always show the same
  // selected row and switching views keeps it.
  server_report_->setSelectionModel(server_icons_->selectionModel());
  server_report_->setSelectionBehavior(QAbstractItemView::SelectRows);
  server_report_->setSelectionMode(QAbstractItemView::SingleSelection);
  server_report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  server_report_->setShowGrid(false);
  server_report_->setIconSize(QSize(16, 16));
  server_report_->setWordWrap(false);
  server_report_->verticalHeader()->hide();
  server_report_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  server_report_->verticalHeader()->setDefaultSectionSize(server_report_->fontMetrics().height() + 6);
  for (int c = 0; c < kServerColumns; ++c) {
    // A width of zero or less leaves the column at Qt's default width.
    if (kServerColumnWidths[c] > 0) server_report_->horizontalHeader()->resizeSection(c, kServerColumnWidths[c]);
  }
  // The status column is at least as wide as its longest text in this font, so that
  // no state reads cut ("Unread critical event(s)").
  int status_width = kServerColumnWidths[1];
  for (const std::string& text : StatusTexts()) {
    status_width = std::max(status_width, server_report_->fontMetrics().horizontalAdvance(FromStd(text)) + 16);
  }
  server_report_->horizontalHeader()->resizeSection(1, status_width);
  server_report_->horizontalHeader()->setStretchLastSection(true);
  server_report_->horizontalHeader()->setSectionsClickable(true);
  server_icons_->setSelectionMode(QAbstractItemView::SingleSelection);
  // One delegate serves both views, so a click on the state image toggles the mark in either view.
  mark_delegate_ = new ServerMarkDelegate(this);
  server_icons_->setItemDelegate(mark_delegate_);
  server_report_->setItemDelegate(mark_delegate_);
  mark_delegate_->state_clicked = [this](int row) { ToggleServerMark(row); };
  // Page 0 holds the icon view and page 1 the report view. Run, ServerStateArea and eventFilter
  // rely on this order.
  server_stack_ = new QStackedWidget;
  server_stack_->addWidget(server_icons_);
  server_stack_->addWidget(server_report_);

  event_table_ = new EventTable(events_);
  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->addWidget(server_stack_);
  splitter->addWidget(event_table_);
  // Extra height is split 1:2, so the event table grows twice as fast as the server list.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);
  setCentralWidget(splitter);

  total_ = CountPane(statusBar(), QStringLiteral("Total 99999"));
  displayed_ = CountPane(statusBar(), QStringLiteral("Displayed 99999"));
  events_.counts_changed = [this](int t, int d) { SetCounts(t, d); };
  // The hook fires only on later changes, so the present counts are set once here.
  SetCounts(events_.Total(), events_.Displayed());

  event_commands_ = std::make_unique<EventPaneCommands>(events_, *event_table_, questions_, this);

  // The window's own toolbar, docked at the right.
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar304"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::RightToolBarArea, toolbar_);
  // Each entry gives the command id, its text and whether it is a checkable view toggle. Icons
  // come from ToolPicture(command).
  const struct {
    uint32_t command;
    QString text;
    bool checkable;
  } commands[] = {
      {kCmdAddServer, MenuText(kMenuNoServer, kCmdAddServer), false},
      {kCmdReconnectServer, MenuText(kMenuServerSelected, kCmdReconnectServer), false},
      {kCmdDeleteServer, MenuText(kMenuServerSelected, kCmdDeleteServer), false},
      {kCmdMarkSystemRead, MenuText(kMenuServerSelected, kCmdMarkSystemRead), false},
      {kCmdEventDetail, CommandText(kCmdEventDetail), false},
      {kCmdEventFilter, CommandText(kCmdEventFilter), false},
      {kCmdMarkAllRead, MenuText(kMenuNoServer, kCmdMarkAllRead), false},
      {kCmdEventSaveAs, CommandText(kCmdEventSaveAs), false},
      {kCmdViewIcon, CommandText(kCmdViewIcon), true},
      {kCmdViewDetail, CommandText(kCmdViewDetail), true},
      {kCmdChangePassword, CommandText(kCmdChangePassword), false},
      {kCmdCehedAccess, CommandText(kCmdCehedAccess), false},
  };
  for (const auto& c : commands) {
    auto* a = new QAction(ToolPicture(c.command), c.text, this);
    a->setCheckable(c.checkable);
    const uint32_t id = c.command;
    connect(a, &QAction::triggered, this, [this, id] { Run(id); });
    actions_.insert(id, a);
    // Change password and kCmdCehedAccess get actions, reachable through Action() and kept enabled
    // by UpdateActions, but no toolbar button.
    if (id != kCmdChangePassword && id != kCmdCehedAccess) toolbar_->addAction(a);
  }
  auto* hide = new QAction(Tr(kStrHideToolbar), this);
  connect(hide, &QAction::triggered, toolbar_, &QToolBar::hide);
  // The hide action is also stored under kCmdCloseToolbar, so UpdateActions enables it like any
  // other command.
  actions_.insert(kCmdCloseToolbar, hide);
  AddHideMenu(toolbar_, hide);

  // The view's current row drives the model's selection. A cleared current index leaves the
  // model's selection as it was but still refreshes the actions.
  connect(server_icons_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) servers_.Select(current.row());
            UpdateActions();
          });
  // A model reset clears the views' current index and selection. The model's selected row is put
  // back so the views follow the model.
  connect(&server_items_, &QAbstractItemModel::modelReset, this, [this] {
    const int row = servers_.SelectedRow();
    if (row >= 0) {
      server_icons_->selectionModel()->setCurrentIndex(
          server_items_.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // A marked server that left the list no longer stands for the main window.
    if (mark_icon_told_ && servers_.MarkedRow() < 0) TellMarkIcon();
    UpdateActions();
  });
  connect(server_report_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { servers_.SortBy(column); });
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(server_icons_),
                               static_cast<QAbstractItemView*>(server_report_)}) {
    // Key presses reach the view itself and context-menu events its viewport, so both are
    // filtered, in each of the two views.
    v->installEventFilter(this);
    v->viewport()->installEventFilter(this);
    connect(v, &QAbstractItemView::doubleClicked, this, [this] { Q_EMIT configurationRequested(); });
  }
  connect(event_table_, &EventTable::switchPane, this, &SystemMonitorWindow::SwitchPane);
  // Lets the collection select rows in this window's views; unhooked again in the destructor.
  list_.Collection().select_in_view = [this](int row) { SelectServerRow(row); };
  // An existing selection in the model is shown in the views at start.
  if (servers_.SelectedRow() >= 0) SelectServerRow(servers_.SelectedRow());
  UpdateActions();
  resize(760, 520);
}

// A window still shown is hidden by QWidget's destructor, and hiding makes the views ask
// their models for rows: the models are members of this class, gone by then, so the
// window hides while they are still here.
SystemMonitorWindow::~SystemMonitorWindow() {
  hide();
  // The collection must not call back into a window being destroyed.
  list_.Collection().select_in_view = nullptr;
}

// Pane 1 is the total count and pane 2 the displayed count; any other number gives an empty
// string.
QString SystemMonitorWindow::CountText(int pane) const {
  return pane == 1 ? total_->text() : pane == 2 ? displayed_->text() : QString();
}

// Actions are refreshed with every count change because event commands are enabled by the event
// model.
void SystemMonitorWindow::SetCounts(int total, int displayed) {
  total_->setText(Count(kStrTotalCount, total));
  displayed_->setText(Count(kStrDisplayedCount, displayed));
  UpdateActions();
}

void SystemMonitorWindow::SelectServerRow(int row) {
  // Rows outside the list are ignored.
  if (row < 0 || row >= server_items_.rowCount()) return;
  server_icons_->selectionModel()->setCurrentIndex(
      server_items_.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Select is called explicitly as well: when `row` is already current, setCurrentIndex emits no
  // currentRowChanged and the model would not hear of it.
  servers_.Select(row);
}

void SystemMonitorWindow::UpdateActions() {
  for (auto it = actions_.begin(); it != actions_.end(); ++it) {
    const uint32_t id = it.key();
    // Decided by numeric range: ids from kCmdEventDetail through kCmdEventSaveAs ask the event
    // model, and every other id asks the server model.
    const bool enabled = id >= kCmdEventDetail && id <= kCmdEventSaveAs ? events_.Enabled(id)
                                                                          : servers_.Enabled(id);
    it.value()->setEnabled(enabled);
    // Only the checkable view toggles take their checked state, from the server model.
    if (it.value()->isCheckable()) it.value()->setChecked(servers_.Checked(id));
  }
}

void SystemMonitorWindow::Run(uint32_t command) {
  // Shared event commands come first; the actions are refreshed after them too.
  if (event_commands_->Run(command)) {
    UpdateActions();
    return;
  }
  switch (command) {
    case kCmdReconnectServer:
      servers_.Reconnect();
      break;
    case kCmdDeleteServer:
    case kCmdDeleteServerMain:
      servers_.DeleteServer(questions_);
      break;
    case kCmdMarkSystemRead:
      // Runs only when the list has a current system entry; that entry's server name selects the
      // events.
      if (RServerEntry* e = list_.GetCurrentSystemEntry()) events_.MarkSystemRead(e->ServerName());
      break;
    case kCmdViewIcon:
    case kCmdViewDetail:
      // Three settings stay in step: the model's view flag, the picture size in the item model,
      // and the visible stack page (0 icons, 1 report).
      servers_.SetIconView(command == kCmdViewIcon);
      server_items_.SetLargeIcons(command == kCmdViewIcon);
      server_stack_->setCurrentIndex(command == kCmdViewIcon ? 0 : 1);
      break;
    case kCmdCloseToolbar:
      toolbar_->hide();
      break;
    default:
      // Anything not handled here goes to the main frame, such as kCmdAddServer or
      // kCmdEventFilter.
      Q_EMIT mainCommand(command);
      break;
  }
  UpdateActions();
}

QRect SystemMonitorWindow::ServerStateArea(int row) const {
  // Both stack pages are item views, so the cast holds for either; the delegate measures in that
  // view's layout.
  const auto* view = static_cast<const QAbstractItemView*>(server_stack_->currentWidget());
  return mark_delegate_->StateArea(*view, row);
}

void SystemMonitorWindow::ToggleServerMark(int row) {
  servers_.ToggleMark(row);
  TellMarkIcon();
}

// Builds a 16- and a 32-pixel image from the marked server's state pictures, or leaves the icon
// null when nothing is marked. mark_icon_told_ records whether a mark was last reported, so a
// reset re-tells the main window only when a reported mark has gone.
void SystemMonitorWindow::TellMarkIcon() {
  const int row = servers_.MarkedRow();
  QIcon icon;
  if (row >= 0) {
    const ServerStatePictures p = PicturesOfState(servers_.State(row));
    icon.addPixmap(Picture(p.small).pixmap(16, 16));
    icon.addPixmap(Picture(p.large).pixmap(32, 32));
  }
  mark_icon_told_ = row >= 0;
  Q_EMIT markIconChanged(icon);
}

void SystemMonitorWindow::SwitchPane() {
  QWidget* server_view = server_stack_->currentWidget();
  // When neither pane has focus, nothing moves.
  if (event_table_->hasFocus()) server_view->setFocus(Qt::TabFocusReason);
  else if (server_view->hasFocus()) event_table_->setFocus(Qt::TabFocusReason);
}

uint32_t SystemMonitorWindow::ContextMenuId() const {
  // The list's own selection decides: a click on empty space leaves no item selected
  // (the collection still knows the current server).
  return server_icons_->selectionModel()->hasSelection() ? kMenuServerSelected : kMenuNoServer;
}

// The texts of the menu ContextMenuId picks, in menu order.
QStringList SystemMonitorWindow::ContextMenuTexts() const {
  QStringList out;
  for (const auto& item : ConsoleContextMenu(ContextMenuId())) {
    out << QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size()));
  }
  return out;
}

void SystemMonitorWindow::ShowContextMenu(const QPoint& global) {
  QMenu menu(this);
  for (const auto& item : ConsoleContextMenu(ContextMenuId())) {
    QAction* a = menu.addAction(QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())));
    // An item is enabled when either model enables its command.
    a->setEnabled(servers_.Enabled(item.command) || events_.Enabled(item.command));
    const uint32_t id = item.command;
    connect(a, &QAction::triggered, this, [this, id] { Run(id); });
  }
  menu.exec(global);
}

bool SystemMonitorWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab) {
      SwitchPane();
      return true;
    }
    // The test is on the key's text, so any key that types "." deletes the selected server.
    if (key->text() == QStringLiteral(".")) {
      Run(kCmdDeleteServer);
      return true;
    }
  } else if (event->type() == QEvent::ContextMenu) {
    auto* menu = static_cast<QContextMenuEvent*>(event);
    QAbstractItemView* view = server_stack_->currentIndex() == 0
                                  ? static_cast<QAbstractItemView*>(server_icons_)
                                  : static_cast<QAbstractItemView*>(server_report_);
    const QModelIndex hit = view->indexAt(view->viewport()->mapFromGlobal(menu->globalPos()));
    // A right click on empty space clears the selection, so ContextMenuId then picks the no-server
    // menu.
    if (!hit.isValid()) view->selectionModel()->clearSelection();
    ShowContextMenu(menu->globalPos());
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// The historic model reads the given server's stored log from `events`; the table shows the
// model's event view.
HistoricLogWindow::HistoricLogWindow(REventList* events, const std::string& server,
                                     QuestionPort& questions, QWidget* parent)
    : QMainWindow(parent), questions_(questions), model_(events, server) {
  setWindowTitle(FromStd(std::string(ConsoleTemplateName(kTplHistoricLog)) + model_.TitleSuffix()));
  setWindowIcon(Picture(291));
  table_ = new EventTable(model_.View());
  setCentralWidget(table_);
  total_ = CountPane(statusBar(), QStringLiteral("Total 99999"));
  displayed_ = CountPane(statusBar(), QStringLiteral("Displayed 99999"));
  model_.View().counts_changed = [this](int t, int d) { SetCounts(t, d); };
  // Zero counts until Open reads the stored count.
  SetCounts(0, 0);
  commands_ = std::make_unique<EventPaneCommands>(model_.View(), *table_, questions_, this);
  // Each time the table reports its last row shown, the model is told.
  connect(table_, &EventTable::lastRowShown, this, [this] { model_.LastRowShown(); });

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("toolbar303"));
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::RightToolBarArea, toolbar);
  const struct {
    uint32_t command;
    QString text;
  } commands[] = {
      {kCmdEventDetail, CommandText(kCmdEventDetail)},
      {kCmdEventFilter, CommandText(kCmdEventFilter)},
      {kCmdClearAll, CommandText(kCmdClearAll)},
      {kCmdMarkAllRead, MenuText(kMenuNoServer, kCmdMarkAllRead)},
      {kCmdEventSaveAs, CommandText(kCmdEventSaveAs)},
  };
  // Unlike the System Monitor's table, every command here gets a toolbar button.
  for (const auto& c : commands) {
    auto* a = new QAction(ToolPicture(c.command), c.text, this);
    const uint32_t id = c.command;
    connect(a, &QAction::triggered, this, [this, id] { Run(id); });
    actions_.insert(id, a);
    toolbar->addAction(a);
  }
  auto* hide = new QAction(Tr(kStrHideToolbar), this);
  connect(hide, &QAction::triggered, toolbar, &QToolBar::hide);
  actions_.insert(kCmdCloseToolbar, hide);
  AddHideMenu(toolbar, hide);
  resize(720, 420);
}

bool HistoricLogWindow::Open() { return model_.Open(); }

HistoricLogWindow::~HistoricLogWindow() { hide(); }  // as ~SystemMonitorWindow

QString HistoricLogWindow::CountText(int pane) const {
  return pane == 1 ? total_->text() : pane == 2 ? displayed_->text() : QString();
}

void HistoricLogWindow::SetCounts(int total, int displayed) {
  total_->setText(Count(kStrTotalCount, total));
  displayed_->setText(Count(kStrDisplayedCount, displayed));
  for (auto it = actions_.begin(); it != actions_.end(); ++it) {
    // The hide action is always enabled; the others follow the event view. They are refreshed only
    // when the counts change.
    it.value()->setEnabled(it.key() == kCmdCloseToolbar || model_.View().Enabled(it.key()));
  }
}

void HistoricLogWindow::Run(uint32_t command) {
  // Shared event commands first, then clear all, which asks through questions_; anything else goes
  // to the main frame.
  if (commands_->Run(command)) return;
  if (command == kCmdClearAll) {
    model_.ClearAll(questions_);
    return;
  }
  Q_EMIT mainCommand(command);
}

}  // namespace vmr::console::ui
