/*
 * Builds the Qt pages of the create-array wizard (members, name and type, advanced) over one
 * shared CreateArrayWizard model that holds every choice and rule. Each page's initializePage
 * calls the model's Activate step before it reads Params or the Advanced view. Each validatePage
 * hands the page's choices to the model's Leave or Finish step; a set Message is shown and keeps
 * the wizard on that page. After every change the widgets are rebuilt from the model rather than
 * edited in place. The dialog's last step runs the optional send callback and goes back to the
 * start page when the configuration has changed.
 */
#include "console/config/ui/create_array_wizard_ui.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_data.h"
#include "console/config/ui/pictures.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config::ui {

namespace {

// A message box through the console's question port: 2 is OK/Cancel with a warning
// icon, kBoxExclamation OK with the exclamation icon, 0 an information box.
void Show(const Message& m, int kind = 0) { AskUser(m.text, kind); }

// Formats a size through the console's MB format string, passing the value to it as an int.
QString Mb(uint32_t mb) {
  return QString::fromStdString(Format(std::string(ConsoleString(kCfgMbFormat)).c_str(), static_cast<int>(mb)));
}

void AddDrive(QListWidget* list, const CreateArrayWizard& model, int32_t element) {
  const DriveFacts* d = model.Drive(element);
  // The text is the drive's line with each tab widened to four spaces, or only the element number
  // when the model has no facts for the drive.
  auto* item = new QListWidgetItem(d ? QString::fromStdString(DriveLine(*d)).replace('\t', QStringLiteral("    "))
                                     : QString::number(element), list);
  // The element number rides in UserRole so that Chosen and Choices can read it back from the
  // selection.
  item->setData(Qt::UserRole, element);
  // A drive's line is read whole (its size is at the end), never scrolled to.
  const int width = list->fontMetrics().horizontalAdvance(item->text()) + 2 * list->frameWidth() + 24;
  // The minimum only grows, so the widest line added so far sets it.
  if (width > list->minimumWidth()) list->setMinimumWidth(width);
}

}  // namespace

// ---- Members. ----

MembersPage::MembersPage(CreateArrayWizard& model) : model_(model) {
  setTitle(Text(kCfgPageMembers));
  auto* grid = new QGridLayout(this);
  controllers = new QListWidget(this);
  controllers->setMaximumHeight(60);
  grid->addWidget(controllers, 0, 0, 1, 3);
  available = new QListWidget(this);
  available->setSelectionMode(QAbstractItemView::ExtendedSelection);
  members = new QListWidget(this);
  members->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->addWidget(new QLabel(Text(kCfgAvailableDrives), this), 1, 0);
  grid->addWidget(new QLabel(Text(kCfgNewMembers), this), 1, 2);
  grid->addWidget(available, 2, 0);
  grid->addWidget(members, 2, 2);
  auto* buttons = new QVBoxLayout;
  add = new QPushButton(Text(kCfgAddButton), this);
  remove = new QPushButton(Text(kCfgRemoveButton), this);
  buttons->addStretch();
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  grid->addLayout(buttons, 2, 1);
  auto* figures = new QGridLayout;
  figures->addWidget(new QLabel(Text(kCfgArrayMembers), this), 0, 0);
  count = new QLabel(this);
  figures->addWidget(count, 0, 1);
  figures->addWidget(new QLabel(Text(kCfgMemberSize), this), 1, 0);
  size = new QLabel(this);
  figures->addWidget(size, 1, 1);
  grid->addLayout(figures, 3, 0);
  auto* types = new QVBoxLayout;
  types->addWidget(new QLabel(Text(kCfgAllowableTypes), this));
  allowed = new QListWidget(this);
  allowed->setEnabled(false);
  allowed->setMaximumHeight(80);
  types->addWidget(allowed);
  grid->addLayout(types, 3, 2);

  // Picking another controller switches the model's adapter and rebuilds the lists. Row -1 and the
  // adapter already selected change nothing.
  connect(controllers, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0 || row == model_.Params().adapter) return;
    model_.SelectAdapter(row);
    Refill();
  });
  // Add is enabled only when the model accepts the number of selected drives.
  connect(available, &QListWidget::itemSelectionChanged, this,
          [this] { add->setEnabled(model_.CanAdd(available->selectedItems().size())); });
  connect(members, &QListWidget::itemSelectionChanged, this,
          [this] { remove->setEnabled(!members->selectedItems().isEmpty()); });
  // CanAdd is checked again because a double-click reaches this path even while the button is
  // disabled. Focus moves to the members list once no drive is left available.
  auto do_add = [this] {
    if (!model_.CanAdd(available->selectedItems().size())) return;
    model_.Add(Chosen(available));
    Refill();
    (model_.Params().available.empty() ? members : available)->setFocus();
  };
  // Removal is not checked against the model: any selection may be taken back. Focus returns to
  // the available list once no member is left.
  auto do_remove = [this] {
    model_.Remove(Chosen(members));
    Refill();
    (model_.Params().members.empty() ? available : members)->setFocus();
  };
  connect(add, &QPushButton::clicked, this, do_add);
  connect(remove, &QPushButton::clicked, this, do_remove);
  // A double-click adds or removes the whole current selection, not just the clicked item, because
  // Chosen reads selectedItems.
  connect(available, &QListWidget::itemDoubleClicked, this, do_add);
  connect(members, &QListWidget::itemDoubleClicked, this, do_remove);
}

// Returns the UserRole element numbers of the selected items, in the order selectedItems gives
// them.
std::vector<int32_t> MembersPage::Chosen(QListWidget* list) {
  std::vector<int32_t> out;
  for (QListWidgetItem* i : list->selectedItems()) out.push_back(i->data(Qt::UserRole).toInt());
  return out;
}

// ActivateMembers runs first so that Candidates and Params are current. The blocker keeps clear
// and setCurrentRow from firing currentRowChanged, which would otherwise call SelectAdapter.
void MembersPage::initializePage() {
  model_.ActivateMembers();
  QSignalBlocker block(controllers);
  controllers->clear();
  for (const AdapterFacts& a : model_.Candidates()) controllers->addItem(QString::fromStdString(a.text));
  controllers->setCurrentRow(model_.Params().adapter);
  Refill();
}

// Every item is recreated, so earlier selections are lost. That is why both buttons restart
// disabled until the user selects again.
void MembersPage::Refill() {
  available->clear();
  members->clear();
  for (int32_t e : model_.Params().available) AddDrive(available, model_, e);
  for (int32_t e : model_.Params().members) AddDrive(members, model_, e);
  add->setEnabled(false);
  remove->setEnabled(false);
  allowed->clear();
  for (int row : model_.AllowedRows()) allowed->addItem(QString::fromStdString(RaidLevelName(row)));
  count->setText(QString::number(model_.Params().members.size()));
  // A negative smallest-member size is clamped and shown as 0 MB.
  size->setText(Mb(static_cast<uint32_t>(std::max(0, model_.Params().smallest_member_mb))));
}

// LeaveMembers returns an empty Message when the page may be left. Otherwise its text is shown in
// an information box and the page stays.
bool MembersPage::validatePage() {
  if (Message m = model_.LeaveMembers()) {
    Show(m);
    return false;
  }
  return true;
}

// ---- Name and Type. ----

NameTypePage::NameTypePage(CreateArrayWizard& model) : model_(model) {
  setTitle(Text(kCfgPageNameType));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(Text(kCfgArrayName), this), 0, 0);
  name = new QLineEdit(this);
  // The line edit itself caps the name at kMaxArrayName characters.
  name->setMaxLength(static_cast<int>(kMaxArrayName));
  layout->addWidget(name, 0, 1);
  auto* group = new QGroupBox(Text(kCfgSelectArrayType), this);
  auto* g = new QHBoxLayout(group);
  types = new QListWidget(group);
  g->addWidget(types);
  auto* ratings = new QGridLayout;
  // These are the four rating rows. ShowRow fills their 0–100 bars from the level's protection,
  // read, write and capacity values, in that order.
  const uint32_t labels[] = {kCfgDataProtection, kCfgReadPerformance, kCfgWritePerformance, kCfgCapacityUtilization};
  for (int i = 0; i < 4; ++i) {
    ratings->addWidget(new QLabel(Text(labels[i]), group), i, 0);
    bars[i] = new QProgressBar(group);
    bars[i]->setRange(0, 100);
    bars[i]->setTextVisible(false);
    ratings->addWidget(bars[i], i, 1);
  }
  ratings->addWidget(new QLabel(Text(kCfgAllowableMembers), group), 4, 0);
  limits = new QLabel(group);
  ratings->addWidget(limits, 4, 1);
  g->addLayout(ratings);
  layout->addWidget(group, 1, 0, 1, 2);
  // List positions map to model rows through ListedRows. For example, with ListedRows {0, 3, 5},
  // picking the second entry selects row 3. Out-of-range positions and -1 are ignored.
  connect(types, &QListWidget::currentRowChanged, this, [this](int i) {
    const std::vector<int> rows = model_.ListedRows();
    if (i < 0 || i >= static_cast<int>(rows.size())) return;
    model_.SelectRow(rows[i]);
    ShowRow();
  });
}

void NameTypePage::initializePage() {
  name->setText(QString::fromStdString(model_.Params().name));
  model_.ActivateNameType();
  QSignalBlocker block(types);
  types->clear();
  const std::vector<int> rows = model_.ListedRows();
  for (int row : rows) types->addItem(QString::fromStdString(RaidLevelName(row)));
  // The current entry is the position of SelectedRow among the listed rows. It is -1 when that row
  // is not listed, which leaves nothing selected and makes ShowRow clear the bars.
  const auto it = std::find(rows.begin(), rows.end(), model_.SelectedRow());
  types->setCurrentRow(it == rows.end() ? -1 : static_cast<int>(it - rows.begin()));
  ShowRow();
}

void NameTypePage::ShowRow() {
  const int row = model_.SelectedRow();
  if (row < 0) {
    // Nothing chosen: nothing of an earlier choice stays drawn.
    for (QProgressBar* bar : bars) bar->setValue(0);
    limits->clear();
    return;
  }
  const RaidLevel& l = RaidLevelAt(row);
  const int values[] = {l.protection, l.read, l.write, l.capacity};
  for (int i = 0; i < 4; ++i) bars[i]->setValue(values[i]);
  // The limits line is the text of the model's member limit for the chosen row.
  limits->setText(QString::fromStdString(LimitText(model_.LimitOf(row))));
}

// The typed name goes to LeaveNameType. A missing name (kCfgNameRequired) is shown in the
// OK/Cancel warning box; any other message is shown as information.
bool NameTypePage::validatePage() {
  if (Message m = model_.LeaveNameType(name->text().toStdString())) {
    Show(m, m.id == kCfgNameRequired ? 2 : 0);
    return false;
  }
  return true;
}

// ---- Advanced. ----

AdvancedPage::AdvancedPage(CreateArrayWizard& model) : model_(model) {
  setTitle(Text(kCfgPageAdvanced));
  auto* layout = new QGridLayout(this);
  spares_label = new QLabel(this);
  layout->addWidget(spares_label, 0, 0);
  spares = new QListWidget(this);
  // MultiSelection makes each click toggle one spare without modifier keys.
  spares->setSelectionMode(QAbstractItemView::MultiSelection);
  layout->addWidget(spares, 1, 0, 3, 1);
  layout->setColumnStretch(0, 1);
  auto* figures = new QGridLayout;
  members = new QLabel(this);
  capacity = new QLabel(this);
  member_size = new QLabel(this);
  figures->addWidget(new QLabel(Text(kCfgArrayMembers), this), 0, 0);
  figures->addWidget(members, 0, 1);
  figures->addWidget(new QLabel(Text(kCfgApproxCapacity), this), 1, 0);
  figures->addWidget(capacity, 1, 1);
  figures->addWidget(new QLabel(Text(kCfgMemberSize), this), 2, 0);
  figures->addWidget(member_size, 2, 1);
  layout->addLayout(figures, 1, 1);

  auto* cache_group = new QGroupBox(Text(kCfgPerformanceSettings), this);
  cache_box_ = cache_group;
  auto* c = new QGridLayout(cache_group);
  cache = new QCheckBox(Text(kCfgCacheEnabled), cache_group);
  c->addWidget(cache, 0, 0, 1, 2);
  optimize_label_ = new QLabel(Text(kCfgOptimizeFor), cache_group);
  c->addWidget(optimize_label_, 1, 0);
  setting = new QComboBox(cache_group);
  c->addWidget(setting, 1, 1);
  assigned_label_ = new QLabel(Text(kCfgAssigned), cache_group);
  c->addWidget(assigned_label_, 2, 0);
  assigned = new QLineEdit(cache_group);
  c->addWidget(assigned, 2, 1);
  blocks = new QLabel(cache_group);
  c->addWidget(blocks, 3, 1);
  auto* important = new QLabel(Text(kCfgCacheImportant), cache_group);
  important->setWordWrap(true);
  c->addWidget(important, 4, 0, 1, 2);
  auto* warning = new QLabel(Text(kCfgCacheWarning), cache_group);
  warning->setWordWrap(true);
  c->addWidget(warning, 5, 0, 1, 2);
  layout->addWidget(cache_group, 2, 1);

  auto* lun_group = new QGroupBox(Text(kCfgLunSettings), this);
  lun_box_ = lun_group;
  auto* l = new QGridLayout(lun_group);
  l->addWidget(new QLabel(Text(kCfgAvailableLuns), lun_group), 0, 0);
  l->addWidget(new QLabel(Text(kCfgOccupiedLuns), lun_group), 0, 1);
  free_luns = new QListWidget(lun_group);
  used_luns = new QListWidget(lun_group);
  free_luns->setMaximumHeight(70);
  used_luns->setMaximumHeight(70);
  l->addWidget(free_luns, 1, 0);
  l->addWidget(used_luns, 1, 1);
  l->setRowStretch(2, 1);
  layout->addWidget(lun_group, 3, 1);

  auto* bottom = new QHBoxLayout;
  stripe_label_ = new QLabel(Text(kCfgStripeSize), this);
  stripe = new QComboBox(this);
  auto_init = new QCheckBox(Text(kCfgAutoInitialize), this);
  restore = new QPushButton(Text(kCfgRestoreDefaults), this);
  bottom->addWidget(stripe_label_);
  bottom->addWidget(stripe);
  bottom->addWidget(auto_init);
  bottom->addStretch();
  bottom->addWidget(restore);
  layout->addLayout(bottom, 4, 0, 1, 2);

  // Every change to the spare selection goes to SelectSpares. A returned Message appears in the
  // warning box, and the figures are redrawn either way. Only the spares of Choices are used here.
  connect(spares, &QListWidget::itemSelectionChanged, this, [this] {
    if (Message m = model_.SelectSpares(Choices().spares)) Show(m, 2);
    ShowFigures();
  });
  // The checkbox enables the optimize and assigned fields only while the offer is kSettings. Under
  // other offers, the enabled state set by initializePage stays.
  connect(cache, &QCheckBox::toggled, this, [this](bool on) {
    if (model_.Advanced().cache != CacheOffer::kSettings) return;
    setting->setEnabled(on);
    assigned->setEnabled(on);
  });
  // RestoreDefaults changes only the model; ShowValues then copies the model's shown choices back
  // into the widgets.
  connect(restore, &QPushButton::clicked, this, [this] {
    model_.RestoreDefaults();
    ShowValues();
  });
}

// Reads the widgets into AdvancedChoices: selected spares in list order, the combo indices, and
// the assigned text as typed. The LUN is the row within free_luns (-1 when nothing is selected),
// not the LUN number.
AdvancedChoices AdvancedPage::Choices() const {
  AdvancedChoices c;
  for (int i = 0; i < spares->count(); ++i)
    if (spares->item(i)->isSelected()) c.spares.push_back(spares->item(i)->data(Qt::UserRole).toInt());
  c.cache_enabled = cache->isChecked();
  c.setting = setting->currentIndex();
  c.assigned_blocks = assigned->text().toStdString();
  c.stripe = stripe->currentIndex();
  c.auto_initialize = auto_init->isChecked();
  c.lun = free_luns->currentRow();
  return c;
}

void AdvancedPage::initializePage() {
  // ActivateAdvanced runs first so that Advanced describes the members and type chosen on the
  // earlier pages.
  model_.ActivateAdvanced();
  const AdvancedView& v = model_.Advanced();
  spares_label->setText(QString::fromStdString(v.spares_label));
  {
    // The blocker keeps clearing and refilling from calling SelectSpares.
    QSignalBlocker block(spares);
    spares->clear();
    for (int32_t e : v.spare_choices) AddDrive(spares, model_, e);
  }
  spares->setEnabled(v.spares_enabled);
  // kHidden hides the whole cache group. kSettings and kDisabled show the assigned rows, and only
  // kSettings enables any row. kDisabled also disables the checkbox. The optimize rows follow
  // setting_shown.
  const bool box = v.cache != CacheOffer::kHidden;
  const bool settings = v.cache == CacheOffer::kSettings || v.cache == CacheOffer::kDisabled;
  cache_box_->setVisible(box);
  cache->setEnabled(v.cache != CacheOffer::kDisabled);
  const std::pair<QWidget*, bool> cache_rows[] = {
      {optimize_label_, v.setting_shown}, {setting, v.setting_shown}, {assigned_label_, settings},
      {assigned, settings},               {blocks, settings},
  };
  for (const auto& [w, shown] : cache_rows) {
    w->setVisible(shown);
    w->setEnabled(v.cache == CacheOffer::kSettings);
  }
  setting->clear();
  for (const std::string& s : v.settings) setting->addItem(QString::fromStdString(s));
  setting->setCurrentIndex(v.setting);
  blocks->setText(QString::fromStdString(v.blocks_text));
  lun_box_->setVisible(v.lun_choosable);
  free_luns->clear();
  used_luns->clear();
  for (const LunItem& l : v.free_luns) free_luns->addItem(QString::number(l.number));
  for (const LunItem& l : v.used_luns) used_luns->addItem(QString::fromStdString(l.text));
  // The first free LUN is preselected, so Choices gives row 0 rather than -1 whenever any LUN is
  // free.
  if (free_luns->count()) free_luns->setCurrentRow(0);
  if (used_luns->count()) used_luns->setCurrentRow(0);
  stripe->clear();
  // Each stripe size in KB is formatted for display, but Choices returns only the combo index, not
  // the size.
  for (uint8_t kb : v.stripes)
    stripe->addItem(QString::fromStdString(Format(std::string(ConsoleString(kCfgKbFormat)).c_str(), kb)));
  stripe->setVisible(v.stripe_shown);
  stripe_label_->setVisible(v.stripe_shown);
  auto_init->setEnabled(v.auto_init_enabled);
  // ShowValues runs last so that indices land on filled combos. Its setChecked emits toggled when
  // the state changes, which re-applies the kSettings enabling.
  ShowValues();
}

void AdvancedPage::ShowFigures() {
  const AdvancedView& v = model_.Advanced();
  members->setText(QString::number(v.member_count));
  member_size->setText(Mb(v.member_size_mb));
  capacity->setText(Mb(v.capacity_mb));
}

void AdvancedPage::ShowValues() {
  // The model decides what is shown, whether that is the defaults after a restore or the earlier
  // choices.
  const AdvancedChoices shown = model_.ShownChoices();
  cache->setChecked(shown.cache_enabled);
  assigned->setText(QString::fromStdString(shown.assigned_blocks));
  auto_init->setChecked(shown.auto_initialize);
  stripe->setCurrentIndex(shown.stripe);
  setting->setCurrentIndex(shown.setting);
  ShowFigures();
}

// Finish validates every choice together. kCfgTooManySpares gets the warning box; other messages
// are shown as information. Only when Finish accepts does the finish callback run, and a page
// without one simply accepts.
bool AdvancedPage::validatePage() {
  if (Message m = model_.Finish(Choices())) {
    Show(m, m.id == kCfgTooManySpares ? 2 : 0);
    return false;
  }
  return !finish || finish();
}

// ---- The wizard. ----

CreateArrayWizardDialog::CreateArrayWizardDialog(CreateArrayWizard& model, QWidget* parent)
    : QWizard(parent), model_(model) {
  setWindowTitle(Text(kCfgCreateArrayCaption));
  // The classic style is used, and the start page has no Back button.
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnStartPage);
  members = new MembersPage(model);
  name_type = new NameTypePage(model);
  advanced = new AdvancedPage(model);
  addPage(members);
  addPage(name_type);
  addPage(advanced);
  resize(920, 600);
  // With no send callback, the wizard accepts. kSent accepts. kConfigChanged shows a notice and
  // restarts at the members page, with the choices already refreshed. Any other result shows its
  // message in the warning box. In each of these last cases the wizard stays open.
  advanced->finish = [this] {
    if (!send) return true;
    const SendOutcome out = send();
    if (out.result == SendResult::kSent) return true;
    if (out.result == SendResult::kConfigChanged) {
      // Nothing was sent and the choices were refreshed: a notice, nothing to decide.
      if (out.message.id == kCfgConfigChanged) ShowConfigChanged();
      else if (out.message) Show(out.message, kBoxExclamation);
      restart();
    } else if (out.message) {
      Show(out.message, 2);
    }
    return false;
  };
}

}  // namespace vmr::console::config::ui
