/*
 * Shows one server's job list. ActivityTableModel presents ActivityModel's items as five text
 * columns with an animated picture in the first, and ActivityWindow builds the view, the
 * Operations menu, a right-docked toolbar and a five-pane status bar around it. Every command
 * passes through Run, which checks the menu action's enabled state, wraps the model call in
 * BeginInteraction and EndInteraction, and asks for confirmation first. Two callbacks registered
 * with theTimerList drive Tick500 and Tick7500, and the destructor removes them. Refresh rebuilds
 * the view from the model, keeps the selection, widens columns and window, and rewrites panes and
 * action states.
 */
#include "console/monitor/ui/settings/activity_window.h"

#include <algorithm>
#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "api/service_records.h"
#include "console/core/files/string_table.h"
#include "console/core/sessions/timer_list.h"
#include "console/monitor/settings/activity/priority_request.h"
#include "console/monitor/settings/scheduler/scheduler_model.h"
#include "console/monitor/ui/settings/scheduler_dialog.h"
#include "console/monitor/ui/settings/settings_ui.h"
#include "console/monitor/ui/settings/small_dialogs.h"

// Q_INIT_RESOURCE has to be called from the global namespace, so it is wrapped here and called
// once from ActivityPicture.
static void InitActivityPictures() { Q_INIT_RESOURCE(activity_pictures); }

namespace vmr::console::ui {

namespace {

// Two picture ids per activity type: an even image index takes the first and an odd one the
// second. For example, image 3 is type 1, odd, so job_436.svg.
constexpr int kPictureIds[kActivityTypes][2] = {
    {390, 391}, {435, 436}, {423, 424}, {425, 426}, {421, 422},
    {410, 411}, {449, 450}, {447, 448}, {418, 419}, {392, 393},
};
// Starting widths of columns 0 to 3; the last column stretches to fill the view.
constexpr int kColumnWidths[4] = {150, 125, 100, 85};
constexpr int32_t kFastTickMs = 500;    // pictures and progress
constexpr int32_t kSlowTickMs = 7500;   // finished jobs leave the list
constexpr uint32_t kColumnTitles[5] = {kSsColActivity, kSsColStartTime, kSsColStatus,
                                       kSsColPriority, kSsColTarget};
// Order of the Operations menu. Action finds commands only in this menu, by the command stored as
// each action's data.
constexpr uint32_t kCommands[] = {ID_TASK_SCHEDULER, ID_TASK_ABORT, ID_TASK_DELETE,
                                  ID_TASK_PRIORITY, ID_PRIORITY_LOW, ID_PRIORITY_MEDIUM,
                                  ID_PRIORITY_HIGH};

// The scheduler hands back the window pointer given to Add, and the callback forwards the call to
// the matching tick.
void FastTick(void* window, RTimerList*) { static_cast<ActivityWindow*>(window)->Tick500(); }
void SlowTick(void* window, RTimerList*) { static_cast<ActivityWindow*>(window)->Tick7500(); }

}  // namespace

QIcon ActivityPicture(int image) {
  // The function-local static runs the resource registration on the first call only.
  static bool loaded = (InitActivityPictures(), true);
  (void)loaded;
  const int type = image / 2;
  // Images past the last type's pair give a null icon.
  if (type < 0 || type >= kActivityTypes) return {};
  return QIcon(QString(":/activity/job_%1.svg").arg(kPictureIds[type][image % 2]));
}

int ActivityTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, so tree children never appear.
  return parent.isValid() ? 0 : model_->Total();
}
int ActivityTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant ActivityTableModel::data(const QModelIndex& index, int role) const {
  // A row the model no longer holds yields an empty value instead of indexing past Items().
  if (!index.isValid() || index.row() >= model_->Total()) return {};
  const ActivityItem& it = model_->Items()[index.row()];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 0: return Q(it.caption);
      case 1: return Q(it.schedule);
      case 2: return Q(it.progress);
      case 3: return Q(it.priority_text);
      default: return Q(it.target);
    }
  }
  // Only column 0 has a picture. current_image is read on every repaint, so Changed after Tick500
  // is enough to redraw it.
  if (role == Qt::DecorationRole && index.column() == 0) return ActivityPicture(it.current_image);
  return {};
}

QVariant ActivityTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 4) return {};
  return Text(kColumnTitles[section]);
}

void ActivityTableModel::Changed() {
  // Repaints every cell without changing the row count; with no rows no range exists and nothing
  // is emitted. A change in the number of rows needs Reset instead.
  if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 4));
}

ActivityWindow::ActivityWindow(ActivityPort* port, const QString& server_name, bool responding,
                               QWidget* parent)
    : QMainWindow(parent), model_(port) {
  // By default the dialog runs modally with exec. The dialog id is passed so that a replacement
  // can tell which dialog it was handed.
  run_dialog = [](QDialog& dialog, uint32_t) { return dialog.exec(); };
  // "System: " and the server, then " - " and the server as its list is built.
  setWindowTitle(Text(kSsServerTitle) + " " + server_name + " - " + server_name);
  move(50, 50);
  resize(630, 300);
  table_ = new ActivityTableModel(&model_, this);
  list_ = new QTreeView(this);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setIconSize(QSize(16, 16));
  list_->setModel(table_);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, kColumnWidths[c]);
  list_->header()->setStretchLastSection(true);
  list_->header()->setSectionsClickable(true);
  setCentralWidget(list_);

  // The menu title is control 0 of the activity menu texts, and each item's text is looked up by
  // its command id.
  QMenu* operations = menuBar()->addMenu(Ctl(kDlgActivityMenu, 0));
  for (uint32_t command : kCommands) {
    auto* action = operations->addAction(Ctl(kDlgActivityMenu, command));
    action->setData(command);
    connect(action, &QAction::triggered, this, [this, command] { Run(command); });
    // The separator follows Change Priority, setting the three priority levels apart from the
    // other commands.
    if (command == ID_TASK_PRIORITY) operations->addSeparator();
  }
  // Toolbar 305 with the operations that have a picture; its dock-bar menu hides it.
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar305"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::RightToolBarArea, toolbar_);
  // Called only for its side effect: the resource must be registered before the tool_ pictures
  // below can load.
  ActivityPicture(0);  // the pictures' resource is registered
  // These four share their QAction with the menu, so enabling in UpdateActions applies to both.
  for (uint32_t command : {ID_TASK_SCHEDULER, ID_TASK_ABORT, ID_TASK_DELETE, ID_TASK_PRIORITY}) {
    QAction* action = Action(command);
    action->setIcon(QIcon(QString(":/activity/tool_%1.svg").arg(command)));
    toolbar_->addAction(action);
  }
  const std::string_view hide_text = ConsoleString(kStrHideToolbar);
  auto* hide = new QAction(QString::fromUtf8(hide_text.data(), static_cast<qsizetype>(hide_text.size())), this);
  connect(hide, &QAction::triggered, toolbar_, &QToolBar::hide);
  toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(toolbar_, &QWidget::customContextMenuRequested, this, [this, hide](const QPoint& at) {
    QMenu menu(toolbar_);
    menu.addAction(hide);
    menu.exec(toolbar_->mapToGlobal(at));
  });
  for (int i = 0; i < kPanes; ++i) {
    panes_[i] = new QLabel(this);
    // Pane 0 takes the stretch; the others keep their minimum widths.
    statusBar()->addWidget(panes_[i], i == 0 ? 1 : 0);
  }
  // The panes are as wide as their widest texts.
  const QFontMetrics fm(font());
  panes_[1]->setMinimumWidth(fm.horizontalAdvance(windowTitle()) + 8);
  panes_[2]->setMinimumWidth(fm.horizontalAdvance(Text(kSsStatusLabel) + ": " + Text(kSsNotResponding)) + 8);
  panes_[3]->setMinimumWidth(fm.horizontalAdvance(Text(kSsTotalWidth)) + 8);
  panes_[4]->setMinimumWidth(fm.horizontalAdvance(Text(kSsRunningWidth)) + 8);
  panes_[1]->setText(windowTitle());
  // A window narrower than its panes (tiled or cascaded into a small area) would draw
  // them over each other: it is never made narrower than they need, whole.
  // (The status bar lays its panes out only once shown: their widths are added here,
  // with room for each pane's frame and gap and for the size grip.)
  constexpr int kPaneFrame = 12, kSizeGrip = 24;
  // For example, with pane widths 0, 300, 180, 90 and 90: 24 + 660 + 5 × 12 = 744 pixels at least.
  int panes_width = kSizeGrip;
  for (QLabel* pane : panes_) panes_width += pane->minimumWidth() + kPaneFrame;
  setMinimumWidth(panes_width);

  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) {
            // Keeps the model's selection in step with the view's current row, using -1 when no
            // row is current.
            model_.Select(now.isValid() ? now.row() : -1);
            UpdateActions();
          });
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // The model sorts its own items, then the view is reset and moved to the row the model now
    // reports as selected.
    model_.Sort(column);
    table_->Reset();
    if (model_.Selected() >= 0) list_->setCurrentIndex(table_->index(model_.Selected(), 0));
  });
  connect(list_, &QTreeView::customContextMenuRequested, this, &ActivityWindow::ContextMenu);
  connect(list_, &QTreeView::doubleClicked, this, [this] {
    // A double-click opens the scheduler only when Properties is allowed; Run checks the action
    // again.
    if (model_.Flags().properties) Run(ID_TASK_SCHEDULER);
  });
  // The filter catches the "." key for Delete.
  list_->installEventFilter(this);

  model_.SetResponding(responding);
  model_.Rebuild();
  Refresh();
  // Without a scheduler nothing is registered. ticking_ records the registration so that the
  // destructor removes only what was added.
  if (theTimerList) {
    theTimerList->Add(this, kFastTickMs, &FastTick, false);
    theTimerList->Add(this, kSlowTickMs, &SlowTick, false);
    ticking_ = true;
  }
}

ActivityWindow::~ActivityWindow() {
  if (ticking_ && theTimerList) {
    // Remove is repeated until it reports 0, because this window registered both ticks.
    while (theTimerList->Remove(this) != 0) {
    }
  }
}

bool ActivityWindow::eventFilter(QObject* watched, QEvent* event) {
  // The full stop deletes the selected job, when that is allowed.
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->text() == QStringLiteral(".")) {
    Run(ID_TASK_DELETE);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

QAction* ActivityWindow::Action(uint32_t command) const {
  // Searches the first menu of the menu bar, which is Operations. UpdateActions and ContextMenu
  // use the result without a null check.
  for (QAction* a : menuBar()->actions().first()->menu()->actions()) {
    if (a->data().toUInt() == command) return a;
  }
  return nullptr;
}

void ActivityWindow::SelectRow(int row) {
  if (row < 0) {
    list_->selectionModel()->clearCurrentIndex();
    list_->clearSelection();
    model_.Select(-1);
    UpdateActions();
    return;
  }
  list_->setCurrentIndex(table_->index(row, 0));
}

void ActivityWindow::UpdateActions() {
  const ActivityCommandFlags f = model_.Flags();
  const int selected = model_.Selected();
  // With no selection the priority is 0. It matters only when f.priority allows a change.
  const uint8_t priority = selected >= 0 ? model_.Items()[selected].priority : 0;
  Action(ID_TASK_SCHEDULER)->setEnabled(f.properties);
  Action(ID_TASK_ABORT)->setEnabled(f.abort);
  Action(ID_TASK_DELETE)->setEnabled(f.remove);
  Action(ID_TASK_PRIORITY)->setEnabled(f.priority);
  // The level the job already has is disabled, so choosing it again is not offered.
  Action(ID_PRIORITY_LOW)->setEnabled(f.priority && priority != api::kPriorityLow);
  Action(ID_PRIORITY_MEDIUM)->setEnabled(f.priority && priority != api::kPriorityMedium);
  Action(ID_PRIORITY_HIGH)->setEnabled(f.priority && priority != api::kPriorityHigh);
}

void ActivityWindow::Refresh() {
  // The selection is saved before Reset, which clears the view's current index. It is put back
  // only if that row still exists.
  const int selected = model_.Selected();
  table_->Reset();
  if (selected >= 0 && selected < model_.Total()) {
    list_->setCurrentIndex(table_->index(selected, 0));
  }
  // The schedule texts show whole.
  const QFontMetrics fm(list_->font());
  int widest = kColumnWidths[1];
  for (const ActivityItem& it : model_.Items()) {
    // The 16 pixels are padding. For example, a 140-pixel schedule gives 156, which beats the
    // starting 125.
    widest = std::max(widest, fm.horizontalAdvance(Q(it.schedule)) + 16);
  }
  list_->setColumnWidth(1, widest);
  // The window grows so that the target column shows whole as well.
  int target = fm.horizontalAdvance(Text(kSsColTarget)) + 16;
  for (const ActivityItem& it : model_.Items()) {
    target = std::max(target, fm.horizontalAdvance(Q(it.target)) + 16);
  }
  // Example: target 200, a 1-pixel frame and columns of 150, 156, 100 and 85 give 200 + 8 + 2 +
  // 491 = 701.
  int needed = target + 8 + 2 * list_->frameWidth();
  for (int c = 0; c < 4; ++c) needed += list_->columnWidth(c);
  // The toolbar docked beside the list takes its share of the width.
  if (!toolbar_->isHidden()) needed += toolbar_->sizeHint().width();
  // The window only grows here and is never shrunk.
  if (width() < needed) resize(needed, height());
  panes_[1]->setText(windowTitle());
  panes_[2]->setText(Q(model_.StatusPane()));
  panes_[3]->setText(Q(model_.TotalPane()));
  panes_[4]->setText(Q(model_.RunningPane()));
  UpdateActions();
}

void ActivityWindow::Tick500() {
  // Updates pictures, progress, the running pane and action states, but not the row count.
  // Tick7500 handles rows leaving the list.
  model_.Tick500();
  table_->Changed();
  panes_[4]->setText(Q(model_.RunningPane()));
  UpdateActions();
}

void ActivityWindow::Tick7500() {
  const int before = model_.Total();
  model_.Tick7500();
  // Refresh runs only when jobs actually left, so the view is not reset every 7.5 seconds.
  if (model_.Total() != before) Refresh();
}

void ActivityWindow::EndInteraction(bool command_pending) {
  // EndInteraction returns a message id (0 when there is none), shown in a box before the view is
  // refreshed.
  if (uint32_t message = model_.EndInteraction(command_pending)) Boxes().inform(this, Text(message));
  Refresh();
}

void ActivityWindow::ContextMenu(const QPoint& at) {
  // No menu appears without a selected job.
  if (model_.Selected() < 0) return;
  model_.BeginInteraction();
  QMenu menu(this);
  for (uint32_t command : {ID_TASK_SCHEDULER, ID_PRIORITY_LOW, ID_PRIORITY_MEDIUM, ID_PRIORITY_HIGH,
                           ID_TASK_ABORT, ID_TASK_DELETE}) {
    QAction* source = Action(command);
    // Each item copies the menu action's text, command and enabled state. The order here differs
    // from the menu bar.
    QAction* item = menu.addAction(source->text());
    item->setData(command);
    item->setEnabled(source->isEnabled());
  }
  QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
  // The chosen command runs inside the interaction and ends it, so a configuration
  // change that came while the menu was open refuses that command (61372).
  if (chosen) Run(chosen->data().toUInt());
  // If Run returned without ending the interaction (no choice, or a command it refused), it is
  // ended here. Whether an item was chosen is passed on as a pending command.
  if (model_.Interacting()) EndInteraction(chosen != nullptr);
}

void ActivityWindow::ChangePriority(uint8_t priority) {
  const QString question = Q(model_.PriorityQuestion(priority));
  // An empty question means there is nothing to ask, and no interaction is begun.
  if (question.isEmpty()) return;
  model_.BeginInteraction();
  const bool ok = Boxes().confirm(this, question);
  // Busy is read after the box closes. The change is made only when confirmed and the model is not
  // busy, and EndInteraction reports the answer either way.
  const bool pending = model_.Busy();
  if (ok && !pending) model_.ChangePriority(priority);
  EndInteraction(ok);
}

void ActivityWindow::Run(uint32_t command) {
  QAction* action = Action(command);
  // The same guard covers menu, toolbar, context menu, "." and double-click: a disabled command,
  // or no selection, does nothing.
  if (!action || !action->isEnabled() || model_.Selected() < 0) return;
  switch (command) {
    case ID_TASK_SCHEDULER: {
      JobRecord record;
      // If the selected job's record cannot be read, the command stops before any interaction
      // begins.
      if (!model_.SelectedRecord(&record)) return;
      model_.BeginInteraction();
      SchedulerDialog dialog(Q(model_.Items()[model_.Selected()].target), &record, 0, this);
      const bool ok = dialog.exec() == QDialog::Accepted;
      // The dialog edits record in place. The change is applied only if the dialog was accepted
      // and the model is not busy.
      if (ok && !model_.Busy()) model_.Reschedule(record);
      EndInteraction(ok);
      break;
    }
    case ID_TASK_ABORT: {
      model_.BeginInteraction();
      const bool ok = Boxes().confirm(this, Q(model_.AbortQuestion()));
      if (ok && !model_.Busy()) model_.Abort();
      EndInteraction(ok);
      break;
    }
    case ID_TASK_DELETE: {
      model_.BeginInteraction();
      const bool ok = Boxes().confirm(this, Q(model_.DeleteQuestion()));
      if (ok && !model_.Busy()) model_.Delete();
      EndInteraction(ok);
      break;
    }
    case ID_PRIORITY_LOW: ChangePriority(api::kPriorityLow); break;
    case ID_PRIORITY_MEDIUM: ChangePriority(api::kPriorityMedium); break;
    case ID_PRIORITY_HIGH: ChangePriority(api::kPriorityHigh); break;
    case ID_TASK_PRIORITY: {
      model_.BeginInteraction();
      ChangePriorityDialog dialog(PriorityIndex(model_.Items()[model_.Selected()].priority), this);
      const bool ok = run_dialog(dialog, kDlgChangePriority) == QDialog::Accepted;
      // This interaction ends before ChangePriority, which begins its own interaction and
      // confirmation box.
      EndInteraction(false);
      // No radio chosen changes nothing; the same one asks nothing.
      const std::optional<uint8_t> chosen = PriorityOfIndex(dialog.Index());
      if (ok && chosen) ChangePriority(*chosen);
      break;
    }
    default: break;
  }
}

}  // namespace vmr::console::ui
