// The Activity window of one server: the job list over ActivityModel, the
// "&Operations" menu and the same commands as a context menu (and "." for Delete),
// the five panes of the status bar, toolbar 305, and the two ticks (500 ms pictures
// and progress, 7.5 s removal of finished jobs).
//
// What a caller may rely on: the ticks come from the console's tick scheduler
// (theTimerList), so they stand still while a server call is under way or another
// tick's modal loop runs; without a scheduler the window does not tick by itself.
#pragma once

#include <QAbstractTableModel>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QToolBar>
#include <QTreeView>
#include <functional>

#include "console/monitor/settings/activity/activity_model.h"

namespace vmr::console::ui {

// The picture of an activity image index (2 × type, 2 × type + 1).
QIcon ActivityPicture(int image);

class ActivityTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ActivityTableModel(ActivityModel* model, QObject* parent = nullptr)
      : QAbstractTableModel(parent), model_(model) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void Changed();

 private:
  ActivityModel* model_;
};

class ActivityWindow : public QMainWindow {
  Q_OBJECT
 public:
  ActivityWindow(ActivityPort* port, const QString& server_name, bool responding,
                 QWidget* parent = nullptr);
  ~ActivityWindow() override;

  ActivityModel& Model() { return model_; }
  QTreeView* List() const { return list_; }
  // Toolbar 305: the operations with their pictures, docked at the right.
  QToolBar* ToolBar() const { return toolbar_; }
  QAction* Action(uint32_t command) const;
  // Pane 0 takes the menus' help; 1 the title, 2 the status, 3 the total, 4 the
  // running jobs.
  QString Pane(int i) const { return i >= 0 && i < kPanes ? panes_[i]->text() : QString(); }
  // Selects row `row` (-1 none) as a click would.
  void SelectRow(int row);
  // Runs a command of the "&Operations" menu.
  void Run(uint32_t command);
  // What the 500 ms and 7.5 s ticks do.
  void Tick500();
  void Tick7500();
  // The store's changes reach the window through its model; then the view follows.
  void Refresh();

  // Runs the Change Priority dialog (dialog 328) and answers its result: exec unless
  // replaced, so that the window's owner can add the dialog's help and a test can
  // fill it in.
  std::function<int(QDialog& dialog, uint32_t dialog_id)> run_dialog;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int kPanes = 5;
  void UpdateActions();
  void ContextMenu(const QPoint& at);
  void ChangePriority(uint8_t priority);
  void EndInteraction(bool command_pending);

  ActivityModel model_;
  ActivityTableModel* table_;
  QTreeView* list_;
  QLabel* panes_[kPanes];
  QToolBar* toolbar_;
  bool ticking_ = false;  // registered with the tick scheduler
};

}  // namespace vmr::console::ui
