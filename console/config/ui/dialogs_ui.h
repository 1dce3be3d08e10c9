// The create-spare, force-spare and expand-and-migrate dialogs on screen, each a
// QDialog over its model. OK asks the model; a refusal is shown through the
// console's question box and the dialog stays.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "console/config/dialogs/expand_migrate.h"
#include "console/config/dialogs/spare_dialogs.h"

namespace vmr::console::config::ui {

class CreateSpareDialog : public QDialog {
  Q_OBJECT
 public:
  CreateSpareDialog(CreateSpareModel& model, QWidget* parent = nullptr);
  void accept() override;

  QComboBox* adapter;
  QRadioButton* pool;
  QRadioButton* dedicated;
  QTreeWidget* arrays;
  QTreeWidget* drives;
  QDialogButtonBox* buttons;

 private:
  void Show();
  CreateSpareModel& model_;
};

class ForceSpareDialog : public QDialog {
  Q_OBJECT
 public:
  ForceSpareDialog(ForceSpareModel& model, QWidget* parent = nullptr);
  void accept() override;
  QListWidget* members;

 private:
  ForceSpareModel& model_;
};

class ExpandMigrateDialog : public QDialog {
  Q_OBJECT
 public:
  // "&Scheduler..." is enabled only with a `schedule` hook, which edits the job's
  // schedule part.
  ExpandMigrateDialog(ExpandMigrateModel& model, QWidget* parent = nullptr, ScheduleJob schedule = {});
  void accept() override;

  QTreeWidget* drives;
  QLabel* smaller_drives;
  QComboBox* target;
  QLabel* target_drives;
  QLabel* target_capacity;
  QPushButton* scheduler;

 private:
  void ShowTargets();
  ExpandMigrateModel& model_;
  ScheduleJob schedule_;
};

}  // namespace vmr::console::config::ui
