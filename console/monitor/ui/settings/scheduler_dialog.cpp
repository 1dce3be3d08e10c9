/*
 * Builds the dialog for scheduling a job on a target over a SchedulerModel, which is loaded with
 * the target, the job record and the current local time. Show copies the model's choices into the
 * controls, then enables, disables or hides them as the model's Enabling says; Read copies the
 * controls back. Each click on a timing radio runs Read then Show, so enabling follows the new
 * choice at once. accept reads, lets the model save, and on a refusal shows the message and
 * focuses the refused edit.
 */
#include "console/monitor/ui/settings/scheduler_dialog.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

#include "console/core/sessions/screen_ports.h"
#include "console/monitor/ui/settings/settings_ui.h"

namespace vmr::console::ui {

namespace {
constexpr uint32_t D = kDlgScheduler;
// Takes the current time as local calendar time with the reentrant localtime_r; the result is what
// Load receives.
std::tm Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}
}  // namespace

SchedulerDialog::SchedulerDialog(const QString& target, JobRecord* record, int autofix_changeable,
                                 QWidget* parent)
    : QDialog(parent) {
  // SetTask comes before Load, and Load before any caption or text is read from the model.
  model_.SetTask(target.toStdString(), record, autofix_changeable);
  model_.Load(Now());
  setWindowTitle(Q(model_.Caption()));

  auto* heading = new QFormLayout;
  target_text = new QLabel(Q(model_.TargetText()), this);
  activity_text = new QLabel(Q(model_.ActivityText()), this);
  heading->addRow(Ctl(D, 1001), target_text);
  heading->addRow(Ctl(D, 1006), activity_text);

  immediate = new QRadioButton(Ctl(D, 1017), this);
  scheduled = new QRadioButton(Ctl(D, 1021), this);
  auto* when = new QButtonGroup(this);
  when->addButton(immediate);
  when->addButton(scheduled);

  auto* frame = new QGroupBox(this);
  auto* grid = new QGridLayout(frame);
  once = new QRadioButton(Ctl(D, 1032), frame);
  periodically = new QRadioButton(Ctl(D, 1035), frame);
  daily = new QRadioButton(Ctl(D, 1038), frame);
  weekly = new QRadioButton(Ctl(D, 1040), frame);
  auto* repeat = new QButtonGroup(this);
  for (QRadioButton* r : {once, periodically, daily, weekly}) repeat->addButton(r);
  count = new QLineEdit(frame);
  // The maximum lengths (3 for count, 2 for hours and minutes) only limit typing; values are
  // range-checked by Save.
  count->setMaxLength(3);
  count->setMaximumWidth(60);
  unit = new QComboBox(frame);
  unit->addItems({Ctl(D, 1241), Ctl(D, 1242)});
  day = new QComboBox(frame);
  // The day strings are consecutive from kSsSunday, so combo index 0 is Sunday and the index is
  // stored as c.day.
  for (int d = 0; d < 7; ++d) day->addItem(Text(kSsSunday + d));
  hours = new QLineEdit(frame);
  hours->setMaxLength(2);
  hours->setMaximumWidth(40);
  minutes = new QLineEdit(frame);
  minutes->setMaxLength(2);
  minutes->setMaximumWidth(40);
  time_label_ = new QLabel(Ctl(D, 1047), frame);
  grid->addWidget(once, 0, 0);
  grid->addWidget(periodically, 1, 0);
  grid->addWidget(count, 1, 1);
  grid->addWidget(unit, 1, 2);
  grid->addWidget(daily, 2, 0);
  grid->addWidget(weekly, 3, 0);
  day_label_ = new QLabel(Ctl(D, 1058), frame);
  grid->addWidget(day_label_, 4, 0);
  grid->addWidget(day, 4, 1, 1, 2);
  auto* time_row = new QHBoxLayout;
  time_row->addWidget(hours);
  time_row->addWidget(new QLabel(":", frame));
  time_row->addWidget(minutes);
  time_row->addStretch();
  grid->addWidget(time_label_, 5, 0);
  grid->addLayout(time_row, 5, 1, 1, 2);

  priority = new QComboBox(this);
  priority->addItems({Ctl(D, 1301), Ctl(D, 1302), Ctl(D, 1303)});
  autofix = new QCheckBox(Ctl(D, 1004), this);
  auto* bottom = new QFormLayout;
  bottom->addRow(Ctl(D, 1029), priority);
  bottom->addRow(QString(), autofix);

  run_dates_ = new QWidget(this);
  auto* dates = new QFormLayout(run_dates_);
  dates->setContentsMargins(0, 0, 0, 0);
  next_run = new QLabel(Q(model_.NextRunText()), run_dates_);
  last_run = new QLabel(Q(model_.LastRunText()), run_dates_);
  dates->addRow(Ctl(D, 1067), next_run);
  dates->addRow(Ctl(D, 1068), last_run);

  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &SchedulerDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Help shows the scheduler dialog's help topic.
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ShowDialogHelp(kDlgScheduler); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(heading);
  auto* radios = new QHBoxLayout;
  radios->addWidget(immediate);
  radios->addWidget(scheduled);
  radios->addStretch();
  layout->addLayout(radios);
  layout->addWidget(frame);
  layout->addLayout(bottom);
  layout->addWidget(run_dates_);
  layout->addWidget(buttons);

  Show();
  // clicked, unlike toggled, is not emitted by setChecked, so the Show inside the handler does not
  // trigger it again.
  for (QRadioButton* r : {immediate, scheduled, once, periodically, daily, weekly}) {
    connect(r, &QRadioButton::clicked, this, [this] {
      Read();
      Show();
    });
  }
}

void SchedulerDialog::Read() {
  SchedulerChoices& c = model_.Choices();
  c.immediate = immediate->isChecked();
  c.repetition = once->isChecked()           ? Repetition::kOnce
                 : periodically->isChecked() ? Repetition::kPeriodically
                 : daily->isChecked()        ? Repetition::kDaily
                                             : Repetition::kWeekly;
  c.count = count->text().toStdString();
  // Combo index 1 maps to weeks and any other to hours; Show sets the index from the enum's value,
  // so kHours must be 0 and kWeeks 1.
  c.unit = unit->currentIndex() == 1 ? PeriodUnit::kWeeks : PeriodUnit::kHours;
  c.day = day->currentIndex();
  c.hours = hours->text().toStdString();
  c.minutes = minutes->text().toStdString();
  // The priority combo's index is cast straight to PriorityChoice, so its three items must follow
  // the enum's order.
  c.priority = static_cast<PriorityChoice>(priority->currentIndex());
  c.autofix = autofix->isChecked();
}

void SchedulerDialog::Show() {
  const SchedulerChoices& c = model_.Choices();
  (c.immediate ? immediate : scheduled)->setChecked(true);
  QRadioButton* repeat[] = {once, periodically, daily, weekly};
  // The Repetition value indexes this array, so its order must match once, periodically, daily,
  // weekly.
  repeat[static_cast<int>(c.repetition)]->setChecked(true);
  count->setText(Q(c.count));
  unit->setCurrentIndex(static_cast<int>(c.unit));
  day->setCurrentIndex(c.day);
  hours->setText(Q(c.hours));
  minutes->setText(Q(c.minutes));
  priority->setCurrentIndex(static_cast<int>(c.priority));
  autofix->setChecked(c.autofix);

  const SchedulerEnabling e = model_.Enabling();
  immediate->setEnabled(e.immediate);
  scheduled->setEnabled(e.scheduled);
  once->setEnabled(e.once);
  periodically->setEnabled(e.periodically);
  daily->setEnabled(e.daily);
  weekly->setEnabled(e.weekly);
  count->setEnabled(e.count);
  unit->setEnabled(e.unit);
  day->setEnabled(e.day);
  day_label_->setEnabled(e.day);
  hours->setEnabled(e.time);
  minutes->setEnabled(e.time);
  time_label_->setEnabled(e.time);
  priority->setEnabled(e.priority);
  autofix->setEnabled(e.autofix);
  // Visibility and enabling of autofix are set independently: it can be shown yet disabled.
  autofix->setVisible(e.autofix_shown);
  run_dates_->setVisible(e.run_dates_shown);
  // With OK hidden, accept returns at its first check, since Enter can still call accept.
  buttons->button(QDialogButtonBox::Ok)->setVisible(e.ok_shown);
}

void SchedulerDialog::accept() {
  if (!model_.Enabling().ok_shown) return;
  Read();
  SchedulerField field;
  if (uint32_t id = model_.Save(&field)) {
    Boxes().inform(this, Q(SchedulerModel::Message(id, field)));
    // A refusal on kCount or kPeriodCount focuses the count edit, kHours the hours edit, and any
    // other field the minutes edit.
    QLineEdit* focus = field == SchedulerField::kCount || field == SchedulerField::kPeriodCount ? count
                       : field == SchedulerField::kHours ? hours
                                                         : minutes;
    focus->setFocus();
    focus->selectAll();
    return;
  }
  QDialog::accept();
}

}  // namespace vmr::console::ui
