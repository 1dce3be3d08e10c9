/*
 * Builds the mail setup sheet: a tabbed dialog with a connection page and a recipients page, plus
 * the modal form that adds, modifies or removes one recipient. Each is a thin Qt layer over its
 * own model: Show and Fill methods copy model values into widgets, and Read methods copy them
 * back. Validation lives in the models; a failure shows an information box and puts the focus on
 * the field at fault. MailSheet ties both pages to one RHeraldLink, checks and stores the
 * connection settings on OK, and cancels both models on Cancel. When the link is missing or
 * unusable it builds no pages at all.
 */
#include "console/monitor/ui/settings/mail_sheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "console/core/events/herald_link.h"
#include "console/monitor/ui/settings/settings_ui.h"

namespace vmr::console::ui {

namespace {
// Short names for the dialog ids that Ctl looks control texts up under.
constexpr uint32_t C = kDlgConnection;
constexpr uint32_t R = kDlgRecipients;
constexpr uint32_t F = kDlgRecipientForm;
}  // namespace

// ---- Connection settings. ----

ConnectionPage::ConnectionPage(RHeraldLink* link, QWidget* parent) : QWidget(parent), model_(link) {
  auto* net = new QGroupBox(Ctl(C, 1000), this);
  auto* net_layout = new QVBoxLayout(net);
  direct = new QRadioButton(Ctl(C, 1001), net);
  dial_up = new QRadioButton(Ctl(C, 1003), net);
  net_layout->addWidget(direct);
  net_layout->addWidget(dial_up);
  dial_group_ = new QWidget(net);
  auto* dial = new QFormLayout(dial_group_);
  entry = new QComboBox(dial_group_);
  user = new QLineEdit(dial_group_);
  // User name and password are limited to 31 characters and the organization to 63. Check formats
  // its too-long message with 63.
  user->setMaxLength(31);
  password = new QLineEdit(dial_group_);
  password->setEchoMode(QLineEdit::Password);
  password->setMaxLength(31);
  create_entry = new QPushButton(Ctl(C, 1013), dial_group_);
  configure_entry = new QPushButton(Ctl(C, 1014), dial_group_);
  auto* entry_row = new QHBoxLayout;
  entry_row->addWidget(entry, 1);
  entry_row->addWidget(create_entry);
  entry_row->addWidget(configure_entry);
  dial->addRow(new QLabel(Ctl(C, 1008), dial_group_));
  auto* entry_label = new QLabel(Ctl(C, 1010), dial_group_);
  entry_label->setBuddy(entry);
  dial->addRow(entry_label, entry_row);
  dial->addRow(Ctl(C, 1011), user);
  dial->addRow(Ctl(C, 1012), password);
  net_layout->addWidget(dial_group_);

  auto* identity = new QGroupBox(Ctl(C, 1015), this);
  auto* id_form = new QFormLayout(identity);
  sender = new QLineEdit(identity);
  organization = new QLineEdit(identity);
  organization->setMaxLength(63);
  server = new QLineEdit(identity);
  id_form->addRow(Ctl(C, 1016), sender);
  id_form->addRow(Ctl(C, 1017), organization);
  id_form->addRow(Ctl(C, 1021), server);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(net);
  layout->addWidget(identity);
  layout->addStretch();
  // Toggling either radio button changes direct, since the two are exclusive, so this one
  // connection covers both.
  connect(direct, &QRadioButton::toggled, this, [this] { EnableDialUp(); });
  connect(entry, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The model learns of the chosen entry before the enabling is recomputed. The user name is
    // selected so it can be typed over.
    model_.SelectEntry(index);
    EnableDialUp();
    user->selectAll();
  });
  connect(create_entry, &QPushButton::clicked, this, [this] {
    // The typed values reach the model before it creates the entry; the list is then refilled from
    // the model.
    ReadFields();
    model_.CreateEntry();
    FillEntries();
  });
  connect(configure_entry, &QPushButton::clicked, this, [this, link] {
    // With no link, or when the call fails, the user is told the phonebook entry is wrong.
    if (!link || !link->CreateModifyRasEntryNamed(entry->currentText().toStdString().c_str(), nullptr)) {
      Boxes().inform(this, Text(kSsPhonebookEntryWrong));
    }
  });
  // A model that is not usable disables the whole page.
  if (!model_.Usable()) setEnabled(false);
}

void ConnectionPage::Activate() {
  // Activate may return a message id (0 for none); the fields are shown either way.
  if (uint32_t message = model_.Activate()) Boxes().inform(this, Text(message));
  ShowFields();
}

void ConnectionPage::ShowFields() {
  const ConnectionValues& v = model_.Values();
  (v.dial_up ? dial_up : direct)->setChecked(true);
  FillEntries();
  user->setText(Q(v.user));
  password->setText(Q(v.password));
  sender->setText(Q(v.sender));
  organization->setText(Q(v.organization));
  server->setText(Q(v.server));
  EnableDialUp();
}

void ConnectionPage::FillEntries() {
  {
    // The blocker keeps the refill from calling SelectEntry through currentIndexChanged.
    const QSignalBlocker block(entry);
    entry->clear();
    for (const auto& e : model_.Entries()) entry->addItem(Q(e));
    // The entry stored or chosen before, or none (never the first one by default).
    entry->setCurrentIndex(model_.EntryIndex());
  }
  // Runs after the blocker is released, so the enabling follows the newly set index.
  EnableDialUp();
}

void ConnectionPage::EnableDialUp() {
  const bool installed = model_.DialUpInstalled();
  dial_up->setEnabled(installed);
  // The dial-up group needs both an installed dial-up and the dial-up choice. For example,
  // installed with direct checked leaves it disabled.
  dial_group_->setEnabled(installed && dial_up->isChecked());
  // The user name, the password and "Configure" go with a selected entry.
  const bool selected = entry->currentIndex() >= 0;
  for (QWidget* w : {static_cast<QWidget*>(user), static_cast<QWidget*>(password),
                     static_cast<QWidget*>(configure_entry)})
    w->setEnabled(selected);
}

void ConnectionPage::ReadFields() {
  ConnectionValues& v = model_.Values();
  v.dial_up = dial_up->isChecked();
  // The entry is stored by its text, not by its index.
  v.entry = entry->currentText().toStdString();
  v.user = user->text().toStdString();
  v.password = password->text().toStdString();
  v.sender = sender->text().toStdString();
  v.organization = organization->text().toStdString();
  v.server = server->text().toStdString();
}

bool ConnectionPage::Check() {
  ReadFields();
  ConnectionField field;
  // Validate returns 0 when all fields are acceptable; otherwise it returns a message id and sets
  // field.
  uint32_t id = model_.Validate(&field);
  if (id == 0) return true;
  // Only the too-long message is filled with the 63-character limit; the others are shown as they
  // are.
  Boxes().inform(this, id == kSsTextTooLong ? Q(FormatString(id, 63)) : Text(id));
  // Any field not listed, the sender among them, puts the focus on the sender box.
  QWidget* focus = field == ConnectionField::kServer         ? static_cast<QWidget*>(server)
                   : field == ConnectionField::kEntry        ? static_cast<QWidget*>(entry)
                   : field == ConnectionField::kUser         ? static_cast<QWidget*>(user)
                   : field == ConnectionField::kPassword     ? static_cast<QWidget*>(password)
                   : field == ConnectionField::kOrganization ? static_cast<QWidget*>(organization)
                                                             : static_cast<QWidget*>(sender);
  focus->setFocus();
  return false;
}

// ---- Recipient list. ----

RecipientsPage::RecipientsPage(RecipientBook* book, QWidget* parent)
    : QWidget(parent), model_(book) {
  list = new QTreeWidget(this);
  list->setRootIsDecorated(false);
  // One column each for nickname, immediate and email, filled from ColumnText 0, 1 and 2.
  list->setHeaderLabels({Text(kSsColNickname), Text(kSsColImmediate), Text(kSsColEmail)});
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->header()->setSectionsClickable(true);
  add = new QPushButton(Ctl(R, 1001), this);
  modify = new QPushButton(Ctl(R, 1002), this);
  remove = new QPushButton(Ctl(R, 1003), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(modify);
  buttons->addWidget(remove);
  buttons->addStretch();
  auto* details = new QGroupBox(Ctl(R, 1004), this);
  auto* form = new QFormLayout(details);
  nickname = new QLabel(details);
  address = new QLabel(details);
  delay = new QLabel(details);
  critical = new QCheckBox(Ctl(R, 1015), details);
  warning = new QCheckBox(Ctl(R, 1016), details);
  informational = new QCheckBox(Ctl(R, 1017), details);
  auto* boxes = new QHBoxLayout;
  for (QCheckBox* c : {critical, warning, informational}) {
    // Tristate so that a chosen severity can be shown partially checked, a mark that looks
    // different from a user's own check.
    c->setTristate(true);
    boxes->addWidget(c);
    // Display only: a click gives the focus back to the list.
    connect(c, &QCheckBox::clicked, this, [this] {
      // A click changes the box, so ShowDetails puts back the model's state right away.
      ShowDetails();
      list->setFocus();
    });
  }
  boxes->addStretch();
  form->addRow(Ctl(R, 1005), nickname);
  form->addRow(Ctl(R, 1006), address);
  form->addRow(Ctl(R, 1007), boxes);
  form->addRow(Ctl(R, 1008), delay);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addLayout(buttons);
  layout->addWidget(details);

  // The default form runs modally and copies its result into record only when accepted; on cancel
  // record stays as it was. The stored rows are passed on for the form's validation.
  run_form = [this](RecipientFormMode mode, Recipient* record) {
    RecipientFormDialog form(mode, *record, model_.Rows(), this);
    if (form.exec() != QDialog::Accepted) return false;
    *record = form.Result();
    return true;
  };
  connect(list, &QTreeWidget::currentItemChanged, this, [this] {
    model_.Select(list->indexOfTopLevelItem(list->currentItem()));
    ShowDetails();
  });
  connect(list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    model_.SortBy(column);
    ShowList();
  });
  // Shared by Add, Modify and Remove: message 0 means no box. The list is shown again in every
  // case.
  auto after = [this](uint32_t message) {
    // A recipient that could not be added is shown with the manager's reason.
    if (message == kSsRecipientNotAdded && !model_.FailureReason().empty())
      Boxes().inform(this, Text(message) + QLatin1Char('\n') + Q(model_.FailureReason()));
    else if (message)
      Boxes().inform(this, Text(message));
    ShowList();
  };
  connect(add, &QPushButton::clicked, this, [this, after] {
    // A new recipient starts value-initialized.
    Recipient r{};
    if (run_form(RecipientFormMode::kAdd, &r)) after(model_.Add(r));
  });
  connect(modify, &QPushButton::clicked, this, [this, after] {
    if (model_.Selected() < 0) return;
    Recipient r = model_.Rows()[model_.Selected()];
    if (run_form(RecipientFormMode::kModify, &r)) after(model_.Modify(r));
  });
  connect(remove, &QPushButton::clicked, this, [this, after] {
    if (model_.Selected() < 0) return;
    Recipient r = model_.Rows()[model_.Selected()];
    // Removing also goes through the form, read-only, as its confirmation. Remove acts on the
    // model's selection, not on r.
    if (run_form(RecipientFormMode::kRemove, &r)) after(model_.Remove());
  });
  ShowList();
}

void RecipientsPage::ShowList() {
  // The blocker keeps clear and refill from calling Select through currentItemChanged. The
  // selection is restored from the model afterwards.
  const QSignalBlocker block(list);
  list->clear();
  for (const Recipient& r : model_.Rows()) {
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{Q(RecipientsModel::ColumnText(r, 0)),
                                                          Q(RecipientsModel::ColumnText(r, 1)),
                                                          Q(RecipientsModel::ColumnText(r, 2))}));
  }
  if (model_.Selected() >= 0) list->setCurrentItem(list->topLevelItem(model_.Selected()));
  ShowDetails();
}

void RecipientsPage::ShowDetails() {
  const RecipientDetails d = model_.Details();
  nickname->setText(Q(d.nickname));
  address->setText(Q(d.address));
  delay->setText(Q(d.delay));
  // A chosen severity shows partially checked and any other unchecked.
  critical->setCheckState(d.critical ? Qt::PartiallyChecked : Qt::Unchecked);
  warning->setCheckState(d.warning ? Qt::PartiallyChecked : Qt::Unchecked);
  informational->setCheckState(d.informational ? Qt::PartiallyChecked : Qt::Unchecked);
  for (QCheckBox* c : {critical, warning, informational}) c->setEnabled(d.boxes_enabled);
  add->setEnabled(model_.CanAdd());
  modify->setEnabled(model_.CanModify());
  // Remove is enabled under the same condition as Modify.
  remove->setEnabled(model_.CanModify());
}

// ---- Recipient form. ----

RecipientFormDialog::RecipientFormDialog(RecipientFormMode mode, const Recipient& record,
                                         std::vector<Recipient> stored, QWidget* parent)
    : QDialog(parent), model_(mode, record), stored_(std::move(stored)) {
  setWindowTitle(Q(model_.Title()));
  nickname = new QLineEdit(this);
  address = new QLineEdit(this);
  enabled = new QCheckBox(Ctl(F, 1287), this);
  // The delay's edit (1022) in its spin control (1023, 0 to 999): what is typed
  // stays whole and OK checks it.
  delay_spin = new widgets::NumberSpin(this);
  delay_spin->setRange(0, 999);
  delay_spin->step_for_held = widgets::HeldSpinStep;
  delay = delay_spin->Edit();
  delay_unit = new QLabel(Ctl(F, 1024), this);
  critical = new QCheckBox(Ctl(F, 1025), this);
  warning = new QCheckBox(Ctl(F, 1026), this);
  informational = new QCheckBox(Ctl(F, 1027), this);
  auto* form = new QFormLayout;
  form->addRow(Ctl(F, 1019), nickname);
  form->addRow(Ctl(F, 1020), address);
  auto* delay_row = new QHBoxLayout;
  delay_row->addWidget(enabled);
  delay_row->addWidget(delay_spin);
  delay_row->addWidget(delay_unit);
  delay_row->addStretch();
  auto* delay_label = new QLabel(Ctl(F, 1022), this);
  delay_label->setBuddy(delay_spin);
  form->addRow(delay_label, delay_row);
  auto* severity = new QHBoxLayout;
  for (QCheckBox* c : {critical, warning, informational}) severity->addWidget(c);
  severity->addStretch();
  auto* severity_label = new QLabel(Ctl(F, 1028), this);
  severity_label->setBuddy(critical);
  form->addRow(severity_label, severity);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(box, &QDialogButtonBox::accepted, this, &RecipientFormDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(box);
  // clicked fires only on a user click, not on setChecked in Show. Read runs first, so typed text
  // survives Show rewriting every field from the model.
  connect(enabled, &QCheckBox::clicked, this, [this](bool on) {
    Read();
    model_.SetDelayEnabled(on);
    Show();
    if (on) {
      delay_spin->setFocus();
      delay->selectAll();
    }
  });
  const uint8_t bits[3] = {kRecipientCritical, kRecipientWarning, kRecipientInformational};
  QCheckBox* boxes[3] = {critical, warning, informational};
  for (int i = 0; i < 3; ++i) {
    // Each connection captures its own severity bit.
    connect(boxes[i], &QCheckBox::clicked, this, [this, bit = bits[i]](bool on) {
      model_.SetSeverity(bit, on);
      Show();
    });
  }
  Show();
  // A form that is not editable (the remove form) puts the focus on Cancel.
  if (model_.Editable()) {
    nickname->setFocus();
    nickname->selectAll();
  } else {
    box->button(QDialogButtonBox::Cancel)->setFocus();
  }
}

void RecipientFormDialog::Read() {
  model_.nickname = nickname->text().toStdString();
  model_.address = address->text().toStdString();
  model_.delay = delay->text().toStdString();
}

void RecipientFormDialog::Show() {
  nickname->setText(Q(model_.nickname));
  address->setText(Q(model_.address));
  delay->setText(Q(model_.delay));
  // setChecked does not emit clicked, so Show cannot set off the handlers above.
  enabled->setChecked(model_.DelayEnabled());
  critical->setChecked(model_.critical);
  warning->setChecked(model_.warning);
  informational->setChecked(model_.informational);
  const bool editable = model_.Editable();
  for (QWidget* w : {static_cast<QWidget*>(nickname), static_cast<QWidget*>(address),
                     static_cast<QWidget*>(enabled)}) {
    w->setEnabled(editable);
  }
  critical->setEnabled(model_.SeverityEnabled(kRecipientCritical));
  warning->setEnabled(model_.SeverityEnabled(kRecipientWarning));
  informational->setEnabled(model_.SeverityEnabled(kRecipientInformational));
  // The delay's spin box and unit appear only when the model says so.
  delay_spin->setVisible(model_.DelayShown());
  delay_unit->setVisible(model_.DelayShown());
}

void RecipientFormDialog::accept() {
  // A form that is not editable is accepted without any validation.
  if (!model_.Editable()) {
    QDialog::accept();
    return;
  }
  Read();
  RecipientField field;
  // A nonzero id keeps the dialog open: the message is shown and the focus goes to the field at
  // fault.
  if (uint32_t id = model_.Validate(stored_, &field)) {
    Boxes().inform(this, Q(RecipientFormModel::Message(id)));
    QWidget* focus = field == RecipientField::kAddress   ? static_cast<QWidget*>(address)
                     : field == RecipientField::kDelay    ? static_cast<QWidget*>(delay_spin)
                     : field == RecipientField::kCritical ? static_cast<QWidget*>(critical)
                                                          : static_cast<QWidget*>(nickname);
    focus->setFocus();
    return;
  }
  QDialog::accept();
}

// ---- The sheet. ----

MailSheet::MailSheet(RHeraldLink* link, int first_page, QWidget* parent)
    : QDialog(parent), link_(link) {
  setWindowTitle(Text(kSsMailSetupCaption));
  auto* layout = new QVBoxLayout(this);
  // Without a usable link the sheet keeps an empty layout and tabs_ stays null. Run, accept and
  // reject test for that.
  if (!link_ || !link_->IsUsable()) return;
  book_ = std::make_unique<HeraldRecipientBook>(link_);
  // Recipients are kept beside the connection settings: a first recipient before any
  // settings were stored (a new data folder) stores the ones on the first page.
  book_->store_settings = [this] {
    // The page's current widget values are read, so the stored settings are what the user sees.
    connection_->ReadFields();
    return connection_->Model().Store();
  };
  tabs_ = new QTabWidget(this);
  connection_ = new ConnectionPage(link_, tabs_);
  recipients_ = new RecipientsPage(book_.get(), tabs_);
  tabs_->addTab(connection_, Ctl(C, 0));
  tabs_->addTab(recipients_, Ctl(R, 0));
  // Activate runs before the first page is chosen, so its message and fields come first.
  connection_->Activate();
  // Any first_page other than 1 opens the connection page.
  tabs_->setCurrentIndex(first_page == 1 ? 1 : 0);
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == 1) {
      // Only moving to the recipients page reads the fields and calls Leave; going back does
      // nothing.
      connection_->ReadFields();
      connection_->Model().Leave();
    }
  });
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(box, &QDialogButtonBox::accepted, this, &MailSheet::accept);
  connect(box, &QDialogButtonBox::rejected, this, &MailSheet::reject);
  layout->addWidget(tabs_);
  layout->addWidget(box);
  resize(520, 480);
}

int MailSheet::Run() {
  // A sheet without pages is never shown.
  if (!tabs_) return QDialog::Rejected;
  // Without the socket layer the user is told so and the sheet is not shown.
  if (!link_->IsSocketLayerPresent()) {
    Boxes().inform(this, Text(kSsNoSocketLayer));
    return QDialog::Rejected;
  }
  return exec();
}

void MailSheet::accept() {
  // With no pages, OK behaves like Cancel.
  if (!tabs_) return QDialog::reject();
  if (!connection_->Check()) {
    // The connection page is brought back so the field Check focused is visible; the sheet stays
    // open.
    tabs_->setCurrentIndex(0);
    return;
  }
  // If the settings cannot be stored, the sheet stays open after the message.
  if (!connection_->Model().Store()) {
    Boxes().inform(this, Text(kSsSettingsNotStored));
    return;
  }
  QDialog::accept();
}

void MailSheet::reject() {
  if (tabs_) {
    // Both models are cancelled before the dialog closes, the recipients first.
    recipients_->Model().Cancel();
    connection_->Model().Cancel();
  }
  QDialog::reject();
}

}  // namespace vmr::console::ui
