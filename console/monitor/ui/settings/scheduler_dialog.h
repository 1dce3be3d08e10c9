// The Scheduler dialog over SchedulerModel: it edits a new job's record before it is
// submitted and shows an existing job's schedule (OK hidden).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "console/monitor/settings/scheduler/scheduler_model.h"

namespace vmr::console::ui {

class SchedulerDialog : public QDialog {
  Q_OBJECT
 public:
  // `record` is written on OK only; `autofix_changeable` lets a new verification's
  // autofix box be changed.
  SchedulerDialog(const QString& target, JobRecord* record, int autofix_changeable,
                  QWidget* parent = nullptr);

  SchedulerModel& Model() { return model_; }
  QRadioButton *immediate, *scheduled, *once, *periodically, *daily, *weekly;
  QLineEdit *count, *hours, *minutes;
  QComboBox *unit, *day, *priority;
  QCheckBox* autofix;
  QLabel *target_text, *activity_text, *next_run, *last_run;
  QDialogButtonBox* buttons;

  void accept() override;

 private:
  void Read();
  void Show();

  SchedulerModel model_;
  QWidget* run_dates_;
  QLabel* time_label_;
  QLabel* day_label_;
};

}  // namespace vmr::console::ui
