/*
 * Builds the Preferences dialog's controls over a PreferencesModel and moves values between them:
 * ShowAll copies the model into every control, ReadAll copies every control back, and accept
 * validates, runs the e-mail check and applies. The notification page edits one of two AlertStyles
 * entries at a time, chosen by style_index_, and switching the combo reads the current entry back
 * before showing the next, so edits to both survive. open_mail_setup is set here to run a
 * MailSheet modally and can be replaced. Each child widget present at construction gets this
 * dialog as event filter, so the Ctrl+Shift+O release is seen wherever the focus is.
 */
#include "console/monitor/ui/settings/preferences_sheet.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTabBar>
#include <QVBoxLayout>

#include "console/monitor/ui/settings/mail_sheet.h"
#include "console/monitor/ui/settings/settings_ui.h"

namespace vmr::console::ui {

PreferencesSheet::PreferencesSheet(RDataStore* store, REventList* events, RHeraldLink* link,
                                   bool single, int type, QWidget* parent)
    : QDialog(parent), model_(store, events, link) {
  setWindowTitle(Text(kSsPreferences));
  open_mail_setup = [this, link](int page) {
    MailSheet sheet(link, page, this);
    sheet.Run();
  };
  // With `single`, the model is narrowed to page `type` before any page is built.
  if (single) model_.KeepOnlyPage(type);
  tabs_ = new QTabWidget(this);
  // All five pages are always built, because ShowAll and ReadAll read and write every control
  // whichever pages are shown.
  QWidget* pages[kPreferencesPages] = {PingPage(), FilterPage(), NotificationPage(), PasswordPage(),
                                       LaunchPage()};
  const uint32_t titles[kPreferencesPages] = {kDlgPing, kDlgFilter, kDlgNotification,
                                              kDlgPasswordPolicy, kDlgLaunch};
  for (int i = 0; i < kPreferencesPages; ++i) {
    if (single && i != type) {
      // A page not shown still holds controls the sheet reads and writes: the sheet owns it.
      pages[i]->setParent(this);
      pages[i]->hide();
      continue;
    }
    tabs_->addTab(pages[i], Ctl(titles[i], 0));
  }
  // In single mode the lone tab is already current, so `type` picks a tab only when all pages are
  // shown; an out-of-range `type` leaves the first tab current.
  if (!single && type >= 0 && type < kPreferencesPages) tabs_->setCurrentIndex(type);
  auto* box = new QDialogButtonBox(this);
  defaults_ = box->addButton(Text(kSsDefaultsButton), QDialogButtonBox::ResetRole);
  box->addButton(QDialogButtonBox::Ok);
  box->addButton(QDialogButtonBox::Cancel);
  connect(box, &QDialogButtonBox::accepted, this, &PreferencesSheet::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(defaults_, &QPushButton::clicked, this, [this] {
    model_.LoadDefaults();
    // After the reload, style_index_ is set from the combo so ShowAll's ShowStyles shows the entry
    // for the kind the combo names.
    style_index_ = styles_for->currentIndex();
    ShowAll();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(box);
  // Every page's tab shows whole.
  tabs_->setUsesScrollButtons(false);
  // The minimum width is the tab bar's preferred width plus 40 pixels, so with scroll buttons off
  // no tab title is clipped.
  setMinimumWidth(tabs_->tabBar()->sizeHint().width() + 40);
  // The notification state is prepared only when that page is kept, and before the first ShowAll
  // so the first display reflects it.
  if (model_.HasPage(kPageNotification)) model_.ActivateNotification();
  ShowAll();
  // Only widgets that exist now are filtered; a control created later would not see the
  // Ctrl+Shift+O release.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// ShowAll writes every control without a ReadAll first, so values typed but not yet accepted are
// replaced by the model's.
void PreferencesSheet::SetFilter(REventLog* record) {
  model_.SetFilter(record);
  ShowAll();
}

QWidget* PreferencesSheet::PingPage() {
  auto* page = new QWidget;
  auto* group = new QGroupBox(Ctl(kDlgPing, 1253), page);
  auto* row = new QHBoxLayout(group);
  // What is typed stays as typed (no digit is dropped): OK refuses a number out of
  // range with its message.
  ping_spin = new widgets::NumberSpin(group);
  // NumberSpin gets the range 1 to 999; the text is still read as a string by ReadAll and checked
  // by Validate.
  ping_spin->setRange(1, 999);
  ping = ping_spin->Edit();
  auto* label = new QLabel(Ctl(kDlgPing, 1254), group);
  label->setBuddy(ping_spin);
  row->addWidget(label);
  row->addWidget(ping_spin);
  row->addWidget(new QLabel(Ctl(kDlgPing, 1256), group));
  row->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  layout->addStretch();
  return page;
}

QWidget* PreferencesSheet::FilterPage() {
  auto* page = new QWidget;
  heading = new QLabel(page);
  auto* group = new QGroupBox(Ctl(kDlgFilter, 1141), page);
  auto* col = new QVBoxLayout(group);
  critical = new QCheckBox(Ctl(kDlgFilter, 1142), group);
  warning = new QCheckBox(Ctl(kDlgFilter, 1143), group);
  informational = new QCheckBox(Ctl(kDlgFilter, 1144), group);
  for (QCheckBox* c : {critical, warning, informational}) col->addWidget(c);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(heading);
  layout->addWidget(group);
  layout->addStretch();
  return page;
}

QWidget* PreferencesSheet::NotificationPage() {
  auto* page = new QWidget;
  styles_for = new QComboBox(page);
  styles_for->addItems({Ctl(kDlgNotification, 1293), Ctl(kDlgNotification, 1294)});
  popup = new QCheckBox(Ctl(kDlgNotification, 1133), page);
  beep = new QCheckBox(Ctl(kDlgNotification, 1134), page);
  flash = new QCheckBox(Ctl(kDlgNotification, 1135), page);
  email = new QCheckBox(Ctl(kDlgNotification, 1136), page);
  configure_mail = new QPushButton(Ctl(kDlgNotification, 1139), page);
  auto* layout = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  form->addRow(Ctl(kDlgNotification, 1292), styles_for);
  layout->addLayout(form);
  for (QCheckBox* c : {popup, beep, flash, email}) layout->addWidget(c);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(configure_mail);
  layout->addLayout(row);
  layout->addStretch();
  // When this runs the combo already shows the new index but style_index_ still holds the old one,
  // so ReadStyles stores the boxes into the old entry. Example: switching from 0 to 1 writes email
  // into styles[0], sets style_index_ to 1, then shows styles[1].
  connect(styles_for, &QComboBox::currentIndexChanged, this, [this](int index) {
    ReadStyles();
    CheckMail();  // a refusal switches e-mail off for both kinds of events
    style_index_ = index;
    ShowStyles();
  });
  connect(email, &QCheckBox::toggled, this, [this] {
    // The setup button is enabled only when e-mail is ticked and the model says mail is usable.
    configure_mail->setEnabled(email->isChecked() && model_.MailUsable());
  });
  connect(configure_mail, &QPushButton::clicked, this, [this] {
    // Usability is checked again at click time rather than trusting the button's enabled state.
    if (model_.MailUsable()) open_mail_setup(0);
  });
  return page;
}

QWidget* PreferencesSheet::PasswordPage() {
  auto* page = new QWidget;
  auto* group = new QGroupBox(Ctl(kDlgPasswordPolicy, 1145), page);
  auto* col = new QVBoxLayout(group);
  first_operation = new QRadioButton(Ctl(kDlgPasswordPolicy, 1146), group);
  every_operation = new QRadioButton(Ctl(kDlgPasswordPolicy, 1147), group);
  minutes_radio = new QRadioButton(Ctl(kDlgPasswordPolicy, 1148), group);
  minutes_spin = new widgets::NumberSpin(group);
  minutes_spin->setRange(0, 999);
  // Held down, the arrows step by 1, then 2 after 2 s, 5 after 4 s and 10 after 10 s.
  minutes_spin->step_for_held = widgets::HeldSpinStep;
  minutes = minutes_spin->Edit();
  col->addWidget(first_operation);
  col->addWidget(every_operation);
  auto* row = new QHBoxLayout;
  row->addWidget(minutes_radio);
  row->addWidget(minutes_spin);
  row->addWidget(new QLabel(Ctl(kDlgPasswordPolicy, 1151), group));
  row->addStretch();
  col->addLayout(row);
  for (QRadioButton* r : {first_operation, every_operation, minutes_radio}) {
    connect(r, &QRadioButton::toggled, this, [this] { minutes_spin->setEnabled(minutes_radio->isChecked()); });
  }
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  layout->addStretch();
  return page;
}

QWidget* PreferencesSheet::LaunchPage() {
  auto* page = new QWidget;
  auto* group = new QGroupBox(Ctl(kDlgLaunch, 1272), page);
  auto* col = new QVBoxLayout(group);
  as_icon = new QRadioButton(Ctl(kDlgLaunch, 1273), group);
  maximized = new QRadioButton(Ctl(kDlgLaunch, 1274), group);
  col->addWidget(as_icon);
  col->addWidget(maximized);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  layout->addStretch();
  return page;
}

void PreferencesSheet::ReadStyles() {
  // Entry 0 has its popup, beep and flash boxes disabled, so only email is read for it; its other
  // three flags keep the model's values.
  AlertStyles& s = model_.styles[style_index_];
  if (style_index_ == 1) {
    s.popup = popup->isChecked();
    s.beep = beep->isChecked();
    s.flash = flash->isChecked();
  }
  s.email = email->isChecked();
}

void PreferencesSheet::ShowStyles() {
  const AlertStyles& s = model_.styles[style_index_];
  popup->setChecked(s.popup);
  beep->setChecked(s.beep);
  flash->setChecked(s.flash);
  email->setChecked(s.email);
  // Critical events always pop up, beep and flash.
  for (QCheckBox* c : {popup, beep, flash}) c->setEnabled(style_index_ == 1);
  // E-mail can be ticked only when mail is usable; the setup button further needs it ticked.
  email->setEnabled(model_.MailUsable());
  configure_mail->setEnabled(model_.MailUsable() && email->isChecked());
}

void PreferencesSheet::ShowAll() {
  ping->setText(Q(model_.ping_minutes));
  heading->setText(Q(model_.FilterHeadingText()));
  critical->setChecked(model_.critical);
  warning->setChecked(model_.warning);
  informational->setChecked(model_.informational);
  ShowStyles();
  QRadioButton* policy[] = {first_operation, every_operation, minutes_radio};
  // The PasswordPolicy value indexes this array directly, so its order must stay first operation,
  // every operation, minutes.
  policy[static_cast<int>(model_.policy)]->setChecked(true);
  minutes->setText(Q(model_.policy_minutes));
  minutes_spin->setEnabled(model_.policy == PasswordPolicy::kMinutes);
  (model_.launch == 0 ? as_icon : maximized)->setChecked(true);
}

void PreferencesSheet::ReadAll() {
  // The interval is stored as typed text; its range is checked only by Validate in accept.
  model_.ping_minutes = ping->text().toStdString();
  model_.critical = critical->isChecked();
  model_.warning = warning->isChecked();
  model_.informational = informational->isChecked();
  ReadStyles();
  // If none of the three radios is checked the policy falls to kMinutes.
  model_.policy = first_operation->isChecked()   ? PasswordPolicy::kFirstOperation
                  : every_operation->isChecked() ? PasswordPolicy::kEveryOperation
                                                 : PasswordPolicy::kMinutes;
  model_.policy_minutes = minutes->text().toStdString();
  model_.launch = as_icon->isChecked() ? 0 : 1;
}

// Repeats the model's mail check: a "no" to either question switches e-mail off through
// DeclineMail and redraws, a "yes" opens setup on page 0 (connection) or 1 (recipients) and checks
// again. After ten rounds without kFine it returns false without switching e-mail off.
bool PreferencesSheet::CheckMail() {
  for (int guard = 0; guard < 10; ++guard) {
    switch (model_.CheckMail()) {
      case MailCheck::kFine: return true;
      case MailCheck::kAskConnection:
        if (!Boxes().ask(this, Text(kSsNoConnectionSettings))) {
          model_.DeclineMail();
          ShowStyles();
          return false;
        }
        open_mail_setup(0);
        break;
      case MailCheck::kAskRecipients:
        if (!Boxes().ask(this, Text(kSsNoRecipients))) {
          model_.DeclineMail();
          ShowStyles();
          return false;
        }
        open_mail_setup(1);
        break;
    }
  }
  return false;
}

void PreferencesSheet::accept() {
  ReadAll();
  int page = -1;
  // Validate returns a nonzero message id on refusal and names the page; the ping edit gets the
  // focus when that page is kPagePing, the minutes edit otherwise.
  if (uint32_t id = model_.Validate(&page)) {
    Boxes().inform(this, Q(model_.Message(id)));
    QLineEdit* refused = page == kPagePing ? ping : minutes;
    // Looks for the tab holding the refused edit; a hidden page in single mode has no tab, so no
    // tab changes.
    for (int i = 0; i < tabs_->count(); ++i) {
      if (tabs_->widget(i)->isAncestorOf(refused)) tabs_->setCurrentIndex(i);
    }
    refused->setFocus();
    refused->selectAll();
    return;
  }
  // The answer does not stop OK: a refusal has already switched e-mail off in the model through
  // DeclineMail, after ReadAll, so Apply stores that.
  if (model_.HasPage(kPageNotification)) CheckMail();
  // Apply's answer is kept for FilterChanged.
  filter_changed_ = model_.Apply();
  QDialog::accept();
}

bool PreferencesSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers();
    // Any key release of O with both Shift and Control held, other modifiers allowed, marks the
    // model to store as defaults; the event is still passed on.
    if (key->key() == Qt::Key_O && (mods & Qt::ShiftModifier) && (mods & Qt::ControlModifier)) {
      model_.SetStoreAsDefaults();
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace vmr::console::ui
