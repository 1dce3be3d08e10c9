// The small command dialogs and the caching dialogs.
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "console/config/caching/adapter_caching.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/sheets/dialog_texts.h"
#include "console/config/ui/sheets/sheet_widgets.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"
#include "console/core/model/element_types.h"
#include "console/core/model/notification_codes.h"
#include "console/core/sessions/screen_ports.h"

namespace vmr::console::config::ui {

namespace {
// Converts std::string and C strings (read as UTF-8) to QString for the dialog texts below.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }

// The dialogs' ids: Help shows the topic of each.
enum HelpDialog : uint32_t {
  kHelpPauseIo = 108,
  kHelpOptimizePerformance = 109,
  kHelpPerformanceSetting = 110,
  kHelpChangeName = 111,
  kHelpGuestAccess = 120,
  kHelpBatteryManagement = 128,
  kHelpAdapterCaching = 456,
  kHelpCachingMode = 457,
  kHelpChangeLun = 493,
  kHelpOptimizeArray = 666,
};

// OK, Cancel and Help (the topic of dialog `help`).
QDialogButtonBox* Buttons(QDialog* d, HelpDialog help, const char* ok = dlg::kOk,
                          const char* cancel = dlg::kCancel) {
  // The button roles do the work: AcceptRole and RejectRole emit accepted and rejected, and
  // HelpRole emits helpRequested, which opens the help topic without closing the dialog.
  auto* box = new QDialogButtonBox;
  box->addButton(Q(ok), QDialogButtonBox::AcceptRole);
  box->addButton(Q(cancel), QDialogButtonBox::RejectRole);
  box->addButton(Q(dlg::kHelp), QDialogButtonBox::HelpRole);
  QObject::connect(box, &QDialogButtonBox::helpRequested, d, [help] { ShowDialogHelp(help); });
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return box;
}
}  // namespace

// ---- Pause I/O. ----

PauseIoDialog::PauseIoDialog(PauseIoModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(Q(dlg::kPauseCaption));
  auto* layout = new QVBoxLayout(this);
  auto* question = new QLabel(Q(model_.Question()));
  question->setWordWrap(true);
  question->setObjectName("question");
  layout->addWidget(question);
  auto* row = new QFormLayout;
  // What is typed stays as typed: OK checks it and says why it is refused.
  spin_ = new widgets::NumberSpin;
  // The upper bound is raised to the minimum when the model's maximum is lower, so the range is
  // never inverted.
  spin_->setRange(static_cast<int>(kPauseMinSeconds),
                  static_cast<int>(std::max(model_.MaxSeconds(), kPauseMinSeconds)));
  // The step for each arrow repeat comes from PauseSpinStep, given how long the arrow has been
  // held.
  spin_->step_for_held = [](double held) { return static_cast<int>(PauseSpinStep(held)); };
  spin_->setValue(static_cast<int>(model_.InitialSeconds()));
  row->addRow(Q(dlg::kPausePeriod), spin_);
  layout->addLayout(row);
  auto* note = new QLabel(Q(dlg::kPauseNote));
  note->setWordWrap(true);
  note->setObjectName("note");
  // The note breaks its line itself; narrower than the words before that break, it
  // would break them too, leaving a stray short line.
  note->setMinimumWidth(note->fontMetrics().horizontalAdvance(note->text().section('\n', 0, 0).trimmed()) +
                        note->contentsMargins().left() + note->contentsMargins().right());
  layout->addWidget(note);
  layout->addWidget(Buttons(this, kHelpPauseIo));
  spin_->setFocus();
  // With an object, notices about it as an array or a device (element changed, array job and array
  // events) run OnObjectNotice while the dialog is open.
  if (RUIData* o = model_.Object())
    watch_ = std::make_unique<StoreWatch>(
        o->GetKey(), std::initializer_list<int32_t>{kTypeArray, kTypeDevice},
        std::initializer_list<uint32_t>{kNoteElementChanged, kNoteArrayJobEvent, kNoteArrayEvent},
        [this](uint32_t) { OnObjectNotice(); });
}

PauseIoDialog::~PauseIoDialog() = default;

void PauseIoDialog::accept() {
  // The model checks the typed text, not the spin value. On refusal its message is shown and the
  // text is selected, so typing replaces it.
  const PauseIoModel::Answer a = model_.Accept(Period()->text().toStdString());
  if (!a.accepted) {
    Messages().Show(a.message);
    spin_->setFocus();
    Period()->selectAll();
    return;
  }
  request_ = a.request;
  QDialog::accept();
}

void PauseIoDialog::OnObjectNotice() {
  // Notices that leave the object in place are ignored. Otherwise the user is told, the pending
  // request is dropped, and the dialog is cancelled.
  if (!model_.ObjectLost()) return;
  Messages().Show(std::string(ConsoleString(kStrCannotPause)));
  request_.reset();
  reject();
}

// ---- Change name, LUN, priority, cehed access, battery. ----

ChangeNameDialog::ChangeNameDialog(ChangeNameModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setWindowTitle(Q(model_.Caption()));
  auto* layout = new QFormLayout(this);
  edit_ = new QLineEdit(Q(model_.InitialName()));
  edit_->setMaxLength(static_cast<int>(kMaxArrayNameChars));
  layout->addRow(Q(dlg::kNewName), edit_);
  layout->addRow(Buttons(this, kHelpChangeName));
  edit_->setFocus();
  // Only an existing array is watched. The status notice updates the caption, and the other
  // notices may close the dialog.
  if (RUIArray* a = model_.Array())
    watch_ = std::make_unique<StoreWatch>(
        a->GetKey(), std::initializer_list<int32_t>{kTypeArray},
        std::initializer_list<uint32_t>{kNoteElementChanged, kNoteArrayStatus23, kNoteArrayJobEvent,
                                        kNoteArrayEvent},
        [this](uint32_t code) { OnArrayNotice(code); });
}

ChangeNameDialog::~ChangeNameDialog() = default;

void ChangeNameDialog::OnArrayNotice(uint32_t code) {
  // This notice keeps the dialog open: the model rereads the array and the caption shows its new
  // state.
  if (code == kNoteArrayStatus23) {
    model_.Reread();
    setWindowTitle(Q(model_.Caption()));
    return;
  }
  // Any other notice closes the dialog, with no name, only when the array is gone.
  if (!model_.ArrayStillThere()) {
    name_.reset();
    reject();
  }
}

void ChangeNameDialog::accept() {
  const ChangeNameModel::Answer a = model_.Accept(edit_->text().toStdString());
  if (!a.accepted) {
    Messages().Show(a.message);
    edit_->setFocus();
    return;
  }
  // name_ is set only by an accepted OK, so a caller reading it after reject gets nothing.
  name_ = a.name;
  QDialog::accept();
}

ChangeLunDialog::ChangeLunDialog(ChangeLunModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setWindowTitle(Q(dlg::kLunCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q(model_.Text())));
  layout->addWidget(new QLabel(Q(dlg::kChangeTo)));
  list_ = new QListWidget;
  for (const LunItem& i : model_.Choices()) list_->addItem(Q(i.text));
  // The first choice starts selected when there is any, so OK has a row to pass.
  if (list_->count()) list_->setCurrentRow(0);
  layout->addWidget(list_);
  layout->addWidget(Buttons(this, kHelpChangeLun));
}

void ChangeLunDialog::accept() {
  // The model receives -1 when no row is current. The dialog closes only when the result tests
  // true.
  lun_ = model_.Accept(list_->currentRow());
  if (lun_) QDialog::accept();
}

GuestAccessDialog::GuestAccessDialog(bool enabled, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q(dlg::kGuestCaption));
  auto* layout = new QVBoxLayout(this);
  box_ = new QCheckBox(Q(dlg::kGuestBox));
  box_->setChecked(enabled);
  layout->addWidget(box_);
  layout->addWidget(Buttons(this, kHelpGuestAccess));
}

bool GuestAccessDialog::Enabled() const { return box_->isChecked(); }

BatteryManagementDialog::BatteryManagementDialog(const RUIAdapter* adapter, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Q(dlg::kBatteryCaption));
  const BatteryView v = DescribeBattery(adapter);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* status = new QLabel(Q(v.status));
  status->setObjectName("status");
  form->addRow(Q(dlg::kStatus), status);
  layout->addLayout(form);
  auto* bar = new QProgressBar;
  // The bar runs from 1 to 10: it shows the battery's steps while a process is in progress, and
  // otherwise sits at 1 and is disabled.
  bar->setRange(1, 10);
  bar->setTextVisible(false);
  bar->setValue(v.progress ? v.steps : 1);
  bar->setEnabled(v.progress);
  layout->addWidget(bar);
  recondition_ = new QCheckBox(Q(dlg::kRecondition));
  // The checkbox and its note are greyed out when the battery view says reconditioning cannot be
  // scheduled.
  recondition_->setEnabled(v.can_schedule);
  layout->addWidget(recondition_);
  auto* note = new QLabel(Q(dlg::kReconditionNote));
  note->setWordWrap(true);
  note->setEnabled(v.can_schedule);
  layout->addWidget(note);
  layout->addWidget(Buttons(this, kHelpBatteryManagement));
}

bool BatteryManagementDialog::ScheduleRecondition() const { return recondition_->isChecked(); }

// ---- Performance setting. ----

PerformanceSettingDialog::PerformanceSettingDialog(SettingEditModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setWindowTitle(Q(dlg::kSettingCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q(dlg::kOptimizeFor)));
  auto* name_row = new QHBoxLayout;
  name_ = new QLineEdit(Q(model_.Name()));
  name_row->addWidget(name_, 1);
  auto* predefined_label = new QLabel(Q(dlg::kPredefined));
  predefined_label->setVisible(model_.Predefined());
  name_row->addWidget(predefined_label);
  layout->addLayout(name_row);
  default_ = new QCheckBox(Q(dlg::kUseAsDefault));
  default_->setChecked(model_.UseAsDefault());
  layout->addWidget(default_);
  predefined_ = new QCheckBox(Q(dlg::kMakePredefined));
  predefined_->setChecked(model_.Predefined());
  // The make-predefined box stays hidden until Ctrl+Shift+O, handled in keyPressEvent, shows it.
  predefined_->setVisible(false);
  layout->addWidget(predefined_);
  auto* form = new QFormLayout;
  const char* labels[4] = {dlg::kDemand, dlg::kLookAhead, dlg::kWriteBack, dlg::kWriteThrough};
  const char* units[4] = {dlg::kCacheBlocksUnit, dlg::kCmdSize, dlg::kCacheBlocksUnit, dlg::kCacheBlocksUnit};
  // Each figure index is passed to the model as a CacheFigure and picks the matching label and
  // unit. The combo's entries come from FigureEntries, and the model gives the index of its
  // current value.
  for (int f = 0; f < 4; ++f) {
    lists_[f] = new QComboBox;
    for (uint32_t v : FigureEntries(static_cast<CacheFigure>(f))) lists_[f]->addItem(QString::number(v));
    lists_[f]->setCurrentIndex(model_.Selection(static_cast<CacheFigure>(f)));
    auto* row = new QHBoxLayout;
    row->addWidget(lists_[f]);
    row->addWidget(new QLabel(Q(units[f])));
    form->addRow(Q(labels[f]), row);
  }
  layout->addLayout(form);
  layout->addWidget(Buttons(this, kHelpPerformanceSetting, dlg::kSave));
}

bool PerformanceSettingDialog::UseAsDefault() const { return default_->isChecked(); }

void PerformanceSettingDialog::keyPressEvent(QKeyEvent* e) {
  // Ctrl+Shift+O unlocks editing a predefined setting. Every other key goes to QDialog, so Enter
  // and Escape still accept and reject.
  if (e->key() == Qt::Key_O && (e->modifiers() & Qt::ShiftModifier) &&
      (e->modifiers() & Qt::ControlModifier)) {
    model_.AllowPredefinedEdit();
    predefined_->setVisible(true);
    return;
  }
  QDialog::keyPressEvent(e);
}

void PerformanceSettingDialog::accept() {
  SettingEditModel::Form form;
  form.name = name_->text().toStdString();
  form.use_default = default_->isChecked();
  form.make_predefined = predefined_->isChecked();
  for (int f = 0; f < 4; ++f) form.selection[f] = lists_[f]->currentIndex();
  // answer_ keeps the last result for the caller. A kAskCreate reply shows its message and then
  // asks; a yes saves again with creation allowed, and a no keeps the dialog open.
  answer_ = model_.Save(form);
  if (answer_.step == SettingEditModel::Step::kAskCreate) {
    Messages().Show(answer_.message);
    if (!Messages().Ask(std::string(ConsoleString(kStrCreateNewSetting)))) return;
    answer_ = model_.Save(form, true);
  }
  // A refusal, whether on the first save or after the user agreed to create, is shown and the
  // dialog stays open.
  if (answer_.step == SettingEditModel::Step::kRefused) {
    Messages().Show(answer_.message);
    return;
  }
  QDialog::accept();
}

// ---- Optimize Performance. ----

OptimizePerformanceDialog::OptimizePerformanceDialog(OptimizePerformanceModel& model,
                                                     const RUIPerformanceStore* store,
                                                     const std::string& server, QWidget* parent)
    : QDialog(parent), model_(model), store_(store) {
  setWindowTitle(Q(dlg::kOptimizeCaption) + Q(server));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QFormLayout;
  top->addRow(Q(dlg::kTargetDevice), new QLabel(Q(model_.TargetName())));
  layout->addLayout(top);
  caching_ = new QCheckBox(Q(dlg::kCachingEnabled));
  caching_->setChecked(model_.CachingChecked());
  caching_->setEnabled(model_.CachingBoxEnabled());
  layout->addWidget(caching_);
  auto* apps = new QFormLayout;
  applications_ = new QListWidget;
  applications_->setMaximumHeight(80);
  apps->addRow(Q(dlg::kOptimizedApplications), applications_);
  edit_apps_ = new QCheckBox(Q(dlg::kEditApplications));
  edit_apps_->setEnabled(model_.CachingChecked());
  apps->addRow(edit_apps_);
  settings_label_ = new QLabel(Q(dlg::kOptimizeFor));
  settings_ = new QComboBox;
  apps->addRow(settings_label_, settings_);
  auto* edit_row = new QHBoxLayout;
  edit_ = new QPushButton(Q(dlg::kEdit));
  delete_ = new QPushButton(Q(dlg::kDelete));
  edit_row->addStretch();
  edit_row->addWidget(edit_);
  edit_row->addWidget(delete_);
  apps->addRow(edit_row);
  layout->addLayout(apps);
  auto* cache = new QFormLayout;
  auto* block = new QComboBox;
  // The block size list only shows the model's entry; it is disabled, so the value cannot be
  // changed here.
  block->addItems({"0", "4", "8", "16", "32", "64"});
  block->setCurrentIndex(model_.BlockSizeEntry());
  block->setEnabled(false);
  cache->addRow(Q(dlg::kBlockSize), block);
  auto* blocks_row = new QHBoxLayout;
  blocks_ = new QLineEdit(QString::number(model_.AssignedBlocks()));
  blocks_->setEnabled(model_.CachingChecked());
  // The kilobyte label is computed from the text shown in the edit, as it is after every later
  // change.
  kb_ = new QLabel(Q(model_.KbFigure(blocks_->text().toStdString())));
  blocks_row->addWidget(blocks_);
  blocks_row->addWidget(new QLabel(Q(dlg::kCacheBlocksUnit)));
  blocks_row->addWidget(kb_);
  cache->addRow(Q(dlg::kAllocated), blocks_row);
  cache->addRow(Q(dlg::kAvailableCache), new QLabel(Q(model_.TotalFigure())));
  cache->addRow(Q(dlg::kUnusedCache), new QLabel(Q(model_.UnusedFigure())));
  cache->addRow(Q(dlg::kInternalCache), new QLabel(Q(model_.InternalFigure())));
  layout->addLayout(cache);
  auto* box = Buttons(this, kHelpOptimizePerformance);
  // ResetRole emits neither accepted nor rejected, so this button runs only its own handler below.
  auto* restore = box->addButton(Q(dlg::kRestoreDefaults), QDialogButtonBox::ResetRole);
  restore->setEnabled(model_.CachingChecked());
  layout->addWidget(box);
  // Typing recomputes the figure and says at once when the blocks are out of range.
  connect(blocks_, &QLineEdit::textEdited, this, [this](const QString& t) {
    const auto a = model_.BlocksTyped(t.toStdString());
    kb_->setText(Q(a.kb_figure));
    if (!a.message.empty()) Messages().Show(a.message);
  });
  connect(caching_, &QCheckBox::toggled, this, [this, restore](bool on) {
    // With caching off at opening, the edit offers the unused cache or goes back.
    if (const auto shown = model_.BlocksForCachingBox(on)) SetBlocks(*shown);
    blocks_->setEnabled(on);
    restore->setEnabled(on);
    edit_apps_->setEnabled(on);
    // Turning caching off also unchecks the edit box, whose toggled handler then hides the edit
    // and delete buttons.
    if (!on) edit_apps_->setChecked(false);
  });
  connect(edit_apps_, &QCheckBox::toggled, this, [this] { UpdateButtons(); });
  // Choosing another setting refills its applications and rechecks whether it may be edited or
  // deleted.
  connect(settings_, &QComboBox::currentTextChanged, this, [this] {
    FillApplications();
    UpdateButtons();
  });
  connect(edit_, &QPushButton::clicked, this, &OptimizePerformanceDialog::EditSelected);
  connect(delete_, &QPushButton::clicked, this, &OptimizePerformanceDialog::DeleteSelected);
  // After the defaults are restored, checking caching_ runs its toggled handler only if the box
  // was unchecked.
  connect(restore, &QPushButton::clicked, this, [this] {
    model_.RestoreDefaults();
    SetBlocks(model_.AssignedBlocks());
    caching_->setChecked(true);
  });
  FillSettings(model_.SelectedName());
}

void OptimizePerformanceDialog::SetBlocks(uint32_t blocks) {
  blocks_->setText(QString::number(blocks));
  kb_->setText(Q(model_.KbFigure(blocks_->text().toStdString())));
}

void OptimizePerformanceDialog::FillSettings(const std::string& select) {
  // Without the blocker, clearing and refilling would emit currentTextChanged for every step. The
  // two refreshes below run once, after the fill.
  const QSignalBlocker quiet(settings_);
  settings_->clear();
  for (const std::string& n : model_.SettingNames()) settings_->addItem(Q(n));
  // A name not in the list leaves the first entry current, since the first item added becomes
  // current.
  settings_->setCurrentText(Q(select));
  FillApplications();
  UpdateButtons();
}

void OptimizePerformanceDialog::FillApplications() {
  applications_->clear();
  for (const std::string& n : model_.ApplicationsOf(settings_->currentText().toStdString()))
    applications_->addItem(Q(n));
}

void OptimizePerformanceDialog::UpdateButtons() {
  const bool editing = edit_apps_->isChecked();
  const std::string name = settings_->currentText().toStdString();
  // Edit and Delete show only while editing. The setting choice is also locked outside editing, so
  // it always matches what Edit and Delete would act on.
  edit_->setVisible(editing);
  delete_->setVisible(editing);
  edit_->setEnabled(editing && model_.CanEdit(name));
  delete_->setEnabled(editing && model_.CanDelete(name));
  settings_->setEnabled(editing);
  settings_label_->setEnabled(editing);
}

void OptimizePerformanceDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_O && (e->modifiers() & Qt::ShiftModifier) &&
      (e->modifiers() & Qt::ControlModifier)) {
    // Ctrl+Shift+O lets predefined settings be deleted; UpdateButtons then re-enables Delete where
    // the model now allows it.
    model_.AllowPredefinedDelete();
    UpdateButtons();
    return;
  }
  QDialog::keyPressEvent(e);
}

void OptimizePerformanceDialog::EditSelected() {
  const std::string name = settings_->currentText().toStdString();
  // When there is no store, or no stored setting has this name, a new setting is made from new
  // figures instead of editing one.
  const RUIPerformanceSetting* stored = store_ ? store_->FindByName(name) : nullptr;
  if (!stored) {
    // Nothing stored is selected: a new setting from new figures.
    const std::string made = model_.CreateFromNewFigures();
    if (!made.empty()) FillSettings(made);
    return;
  }
  // The setting is edited in a nested modal dialog over a local SettingEditModel; cancelling it
  // leaves everything unchanged.
  SettingEditModel edit(*stored, store_);
  PerformanceSettingDialog dialog(edit, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // A refused save is reported, but the list is refilled in both cases and tries to select the
  // edited name.
  const std::string refused = model_.SaveEdited(name, dialog.Answer().edited, dialog.UseAsDefault());
  if (!refused.empty()) Messages().Show(refused);
  FillSettings(dialog.Answer().edited.name);
}

void OptimizePerformanceDialog::DeleteSelected() {
  const std::string name = settings_->currentText().toStdString();
  // The confirmation question appears only for a setting the model allows to be deleted.
  if (!model_.CanDelete(name) || !Messages().Ask(dlg::kRemoveSettings)) return;
  const std::string note = model_.Remove(name);
  if (!note.empty()) Messages().Show(note);
  FillSettings(model_.SelectedName());
}

void OptimizePerformanceDialog::accept() {
  // The model judges the caching state, the typed block count and the chosen setting together; the
  // dialog closes only when it says so.
  const auto a = model_.Ok(caching_->isChecked(), blocks_->text().toStdString(),
                           settings_->currentText().toStdString());
  if (!a.closes) {
    Messages().Show(a.message);
    return;
  }
  QDialog::accept();
}

// ---- Adapter caching and caching mode. ----

AdapterCachingDialog::AdapterCachingDialog(const RUIAdapter& adapter, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Q(dlg::kCachingCaption));
  const AdapterCachingView v = DescribeAdapterCaching(adapter);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->addRow(Q(dlg::kPciBus), new QLabel(Q(v.bus)));
  form->addRow(Q(dlg::kTotalCache), new QLabel(Q(v.total)));
  // With named settings the third row shows unused cache and an internal-cache row follows;
  // without them it shows the battery and a cache-state caption.
  form->addRow(v.named_settings ? Q(dlg::kUnusedCache)
                                : QString::fromUtf8(ConsoleString(kStrBatteryLabel).data()),
               new QLabel(Q(v.free_or_battery)));
  if (v.named_settings) form->addRow(Q(dlg::kInternalCache), new QLabel(Q(v.internal)));
  layout->addLayout(form);
  if (!v.named_settings)
    layout->addWidget(new QLabel(QString::fromUtf8(ConsoleString(kStrCacheStateLabel).data())));
  list_ = new QListWidget;
  for (const auto& line : v.lines) {
    // Each tab in a line's text is shown as four spaces, and the line's array pointer is stored
    // with the item for SelectedArray.
    auto* item = new QListWidgetItem(Q(line.text).replace('\t', "    "));
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(line.array)));
    list_->addItem(item);
  }
  if (list_->count()) list_->setCurrentRow(0);
  layout->addWidget(list_);
  auto* box = Buttons(this, kHelpAdapterCaching, dlg::kCachingButton, dlg::kClose);
  // The first button in the box's list is enabled only when there is a line to select.
  box->buttons().at(0)->setEnabled(list_->count() > 0);
  layout->addWidget(box);
}

RUIArray* AdapterCachingDialog::SelectedArray() const {
  QListWidgetItem* i = list_->currentItem();
  // Gives back the array pointer stored with the current line, or nullptr when no line is current.
  return i ? static_cast<RUIArray*>(i->data(Qt::UserRole).value<void*>()) : nullptr;
}

OptimizeArrayDialog::OptimizeArrayDialog(const std::string& array_name, RCacheSettings& settings,
                                         QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setWindowTitle(Q(dlg::kOptimizeArrayCaption));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->addRow(Q(dlg::kArray), new QLabel(Q(array_name)));
  layout->addLayout(form);
  box_ = new QCheckBox(Q(dlg::kEnableCaching));
  box_->setChecked(settings_.enabled != 0);
  layout->addWidget(box_);
  layout->addWidget(Buttons(this, kHelpOptimizeArray));
}

void OptimizeArrayDialog::accept() {
  // The settings are changed only on OK; cancelling leaves them untouched.
  ApplyEnableCaching(settings_, box_->isChecked());
  QDialog::accept();
}

CachingModeDialog::CachingModeDialog(const RUIAdapter& adapter, const std::string& adapter_text,
                                     QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Q(dlg::kCachingCaption) + Q(dlg::kJoin) + Q(adapter_text));
  auto* layout = new QVBoxLayout(this);
  const char* texts[3] = {dlg::kFavorAfa, dlg::kFavorBlock, dlg::kMix};
  // An index outside 0 to 2 checks no radio button, and Index then returns -1 until one is chosen.
  const int index = CachingModeIndex(adapter);
  for (int i = 0; i < 3; ++i) {
    radios_[i] = new QRadioButton(Q(texts[i]));
    radios_[i]->setChecked(i == index);
    layout->addWidget(radios_[i]);
  }
  layout->addWidget(Buttons(this, kHelpCachingMode));
}

int CachingModeDialog::Index() const {
  for (int i = 0; i < 3; ++i)
    if (radios_[i]->isChecked()) return i;
  return -1;
}

}  // namespace vmr::console::config::ui
