/*
 * Builds the create-spare, force-spare and expand-and-migrate dialogs over their models. Each
 * dialog fills its controls from the model. It passes every control action straight to the model,
 * and where the action can change what is offered it redraws from the model again through Show or
 * ShowTargets. Those redraws block the lists' signals so that refilling a control never calls back
 * into the model halfway through. OK goes through an accept override that asks the model first and
 * closes the dialog only when nothing is refused.
 */
#include "console/config/ui/dialogs_ui.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_data.h"
#include "console/config/ui/pictures.h"
#include "console/config/wizard/raid_levels.h"
#include "console/core/files/string_table.h"
#include "console/core/sessions/screen_ports.h"

namespace vmr::console::config::ui {

namespace {

// Formats a size in megabytes with the string table's megabyte format; the value is passed to
// Format as an int.
QString Mb(uint32_t mb) {
  return QString::fromStdString(Format(std::string(ConsoleString(kCfgMbFormat)).c_str(), static_cast<int>(mb)));
}

// The dialogs' ids: Help shows the topic of each.
constexpr uint32_t kForceSpareDialog = 119;
constexpr uint32_t kExpandMigrateDialog = 122;
constexpr uint32_t kCreateSpareDialog = 130;

// OK, Cancel and Help (the dialog's own topic).
QDialogButtonBox* OkCancelHelp(QDialog* dialog, uint32_t dialog_id) {
  // Help is added separately with HelpRole, so clicking it emits helpRequested and leaves the
  // dialog open instead of accepting or rejecting it.
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  box->addButton(Text(kCfgHelpButton), QDialogButtonBox::HelpRole);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(box, &QDialogButtonBox::helpRequested, dialog, [dialog_id] { ShowDialogHelp(dialog_id); });
  return box;
}

// Makes a flat, list-like tree with no root decoration. Each pair gives a column's string-table id
// for its header and its width in pixels, applied in the order given.
QTreeWidget* Columns(QWidget* parent, std::initializer_list<std::pair<uint32_t, int>> columns) {
  auto* t = new QTreeWidget(parent);
  t->setRootIsDecorated(false);
  QStringList headers;
  for (const auto& c : columns) headers << Text(c.first);
  t->setHeaderLabels(headers);
  int i = 0;
  for (const auto& c : columns) t->setColumnWidth(i++, c.second);
  return t;
}

}  // namespace

// ---- Create Spare. ----

CreateSpareDialog::CreateSpareDialog(CreateSpareModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  // A preset model opens as the dedicated-spare variant, with its own caption and a fixed adapter.
  setWindowTitle(Text(model.Preset() ? kCfgCreateDedicatedCaption : kCfgCreateSpareCaption));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(Text(kCfgAdapterLabel), this));
  adapter = new QComboBox(this);
  for (const AdapterFacts& a : model.Adapters()) adapter->addItem(QString::fromStdString(a.text));
  adapter->setCurrentIndex(model.AdapterIndex());
  adapter->setEnabled(!model.Preset());
  top->addWidget(adapter, 1);
  pool = new QRadioButton(Text(kCfgPool), this);
  dedicated = new QRadioButton(Text(kCfgDedicated), this);
  top->addWidget(pool);
  top->addWidget(dedicated);
  layout->addLayout(top);
  arrays = Columns(this, {{61270, 100}, {61579, 90}, {61580, 110}, {61581, 80}});
  drives = Columns(this, {{kCfgChannelScsiId, 130}, {kCfgCapacity, 80}, {61578, 220}});
  layout->addWidget(arrays);
  layout->addWidget(drives);
  buttons = OkCancelHelp(this, kCreateSpareDialog);
  layout->addWidget(buttons);
  // Changing the adapter can change every list and enabling flag, so the whole dialog is redrawn
  // from the model.
  connect(adapter, &QComboBox::currentIndexChanged, this, [this](int i) {
    model_.SelectAdapter(i);
    Show();
  });
  connect(pool, &QRadioButton::clicked, this, [this] {
    model_.SetDedicated(false);
    Show();
  });
  connect(dedicated, &QRadioButton::clicked, this, [this] {
    model_.SetDedicated(true);
    Show();
  });
  // Selecting the row the model already holds neither reselects it nor redraws; any other row goes
  // to the model, and the array list and drive list are refilled for it.
  connect(arrays, &QTreeWidget::currentItemChanged, this, [this] {
    const int row = arrays->indexOfTopLevelItem(arrays->currentItem());
    if (row == model_.ArrayIndex()) return;
    model_.SelectArray(row);
    Show();
  });
  // A drive choice only reaches the model and triggers no redraw; OK's enabling is refreshed at
  // the next redraw.
  connect(drives, &QTreeWidget::currentItemChanged, this,
          [this] { model_.SelectDrive(drives->indexOfTopLevelItem(drives->currentItem())); });
  Show();
  resize(560, 380);
}

void CreateSpareDialog::Show() {
  // Clearing and reselecting rows would otherwise emit currentItemChanged and re-enter the
  // handlers above while the lists are only half filled.
  QSignalBlocker a(arrays), d(drives);
  const auto& b = model_.Enabling();
  pool->setEnabled(b.pool_enabled);
  dedicated->setEnabled(b.dedicated_enabled);
  (model_.Dedicated() ? dedicated : pool)->setChecked(true);
  arrays->clear();
  for (const ArrayFacts* x : model_.Arrays())
    new QTreeWidgetItem(arrays, {QString::fromStdString(x->name), Mb(x->member_size_mb),
                                 QString::number(x->dedicated_spares),
                                 QString::number(model_.Adapter() ? model_.Adapter()->pool_spares : 0)});
  // An index of -1 means nothing is selected, so the freshly filled list keeps no current row.
  if (model_.ArrayIndex() >= 0) arrays->setCurrentItem(arrays->topLevelItem(model_.ArrayIndex()));
  arrays->setEnabled(b.arrays_enabled);
  drives->clear();
  for (const DriveFacts* x : model_.Drives())
    new QTreeWidgetItem(drives, {QString::fromStdString(x->location), Mb(x->SizeMb()),
                                 QString::fromStdString(x->vendor + " - " + x->product + " - " + x->revision)});
  if (model_.DriveIndex() >= 0) drives->setCurrentItem(drives->topLevelItem(model_.DriveIndex()));
  drives->setEnabled(b.drives_enabled);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(b.ok_enabled);
}

void CreateSpareDialog::accept() {
  // A Message that tests true is the model's refusal. Its text is shown and the dialog stays open
  // with the same choices.
  if (Message m = model_.Ok()) {
    AskUser(m.text, 0);
    return;
  }
  QDialog::accept();
}

// ---- Force a Spare. ----

ForceSpareDialog::ForceSpareDialog(ForceSpareModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(Text(kCfgForceSpareCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Text(kCfgSelectMember), this));
  members = new QListWidget(this);
  for (const DriveFacts& d : model.Members()) members->addItem(QString::fromStdString(d.location));
  // The selected row and the enabled state come from the model; each row change goes back to it
  // through Select.
  members->setCurrentRow(model.Selected());
  members->setEnabled(model.Enabled());
  layout->addWidget(members);
  layout->addWidget(OkCancelHelp(this, kForceSpareDialog));
  connect(members, &QListWidget::currentRowChanged, this, [this](int row) { model_.Select(row); });
}

void ForceSpareDialog::accept() {
  // With no member chosen, OK does nothing. Otherwise the user must confirm, and only a yes closes
  // the dialog.
  if (model_.Chosen() < 0) return;
  if (!AskUser(std::string(ConsoleString(kCfgConfirmForceSpare)), 1)) return;
  QDialog::accept();
}

// ---- Expand and Migrate. ----

ExpandMigrateDialog::ExpandMigrateDialog(ExpandMigrateModel& model, QWidget* parent, ScheduleJob schedule)
    : QDialog(parent), model_(model), schedule_(std::move(schedule)) {
  setWindowTitle(Text(kCfgExpandCaption));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(Text(kCfgTargetLabel), this), 0, 0);
  layout->addWidget(new QLabel(QString::fromStdString(model.Array().name), this), 0, 1);
  layout->addWidget(new QLabel(Text(kCfgSelectDrives), this), 1, 0, 1, 2);
  drives = Columns(this, {{kCfgChannelScsiId, 130}, {kCfgCapacity, 90}, {kCfgManufacturerColumn, 100}});
  // Several drives can be selected together; the handler below gives the model all of them at
  // once.
  drives->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const DriveFacts& d : model.Drives()) {
    auto* item = new QTreeWidgetItem(drives, {QString::fromStdString(d.location), Mb(d.SizeMb()),
                                              QString::fromStdString(d.vendor)});
    // Each row keeps its drive's element id, so the selection handler gives the model ids instead
    // of row positions.
    item->setData(0, Qt::UserRole, d.element);
  }
  layout->addWidget(drives, 2, 0, 1, 2);
  // Why free drives of the adapter are missing from the list (a smaller one cannot join).
  smaller_drives = new QLabel(QString::fromStdString(model.SmallerDrivesNote()), this);
  smaller_drives->setWordWrap(true);
  // The note shows only when the model gives text for it.
  smaller_drives->setVisible(!smaller_drives->text().isEmpty());
  layout->addWidget(smaller_drives, 3, 0, 1, 2);
  auto* current = new QGroupBox(Text(kCfgCurrentGroup), this);
  auto* c = new QVBoxLayout(current);
  // A RAID type the level table does not know gives row -1, and the current-level label is then
  // left blank.
  const int row = RowOfKnownTypeCode(model.Array().raid_type);
  c->addWidget(new QLabel(row < 0 ? QString() : QString::fromStdString(RaidLevelName(row)), current));
  c->addWidget(new QLabel(QString::number(model.Array().member_count), current));
  c->addWidget(new QLabel(Mb(model.Array().capacity_mb), current));
  auto* targets = new QGroupBox(Text(kCfgTargetGroup), this);
  auto* t = new QVBoxLayout(targets);
  target = new QComboBox(targets);
  target_drives = new QLabel(targets);
  target_capacity = new QLabel(targets);
  t->addWidget(target);
  t->addWidget(target_drives);
  t->addWidget(target_capacity);
  layout->addWidget(current, 4, 0);
  layout->addWidget(targets, 4, 1);
  auto* buttons = OkCancelHelp(this, kExpandMigrateDialog);
  scheduler = buttons->addButton(Text(kCfgSchedulerButton), QDialogButtonBox::ActionRole);
  // Without the scheduler dialog (the main window plugs it in) the expansion runs at once.
  scheduler->setEnabled(static_cast<bool>(schedule_));
  // The model receives the hook itself. The button is enabled only when a hook was given.
  connect(scheduler, &QPushButton::clicked, this, [this] { model_.EditSchedule(schedule_); });
  layout->addWidget(buttons, 5, 0, 1, 2);
  // Every selection change, by mouse or keyboard, reaches the model.
  connect(drives, &QTreeWidget::itemSelectionChanged, this, [this] {
    std::vector<int32_t> chosen;
    for (QTreeWidgetItem* i : drives->selectedItems()) chosen.push_back(i->data(0, Qt::UserRole).toInt());
    model_.Choose(chosen);
    ShowTargets();
  });
  // A new target refreshes only the capacity label; the member count shown stays as ShowTargets
  // last set it.
  connect(target, &QComboBox::currentIndexChanged, this, [this](int i) {
    model_.SelectTarget(i);
    target_capacity->setText(Mb(model_.TargetCapacityMb()));
  });
  ShowTargets();
  resize(460, 400);
}

void ExpandMigrateDialog::ShowTargets() {
  // clear() and addItem would otherwise emit currentIndexChanged and pass SelectTarget a transient
  // index such as -1 before the model's choice is restored.
  QSignalBlocker block(target);
  target->clear();
  for (int row : model_.Targets())
    target->addItem(Text(RaidLevelAt(row).target_name_id));
  // The combo shows the model's chosen target, not the first entry that was added.
  target->setCurrentIndex(model_.Selected());
  target_drives->setText(QString::number(model_.TargetMembers()));
  target_capacity->setText(Mb(model_.TargetCapacityMb()));
}

// The refusal is shown through the question box and the dialog stays open for another try.
void ExpandMigrateDialog::accept() {
  if (Message m = model_.Ok()) {
    AskUser(m.text, 2);
    return;
  }
  QDialog::accept();
}

}  // namespace vmr::console::config::ui
