/*
 * Builds four small dialogs from dialog and settings texts, each with a button box wired to accept
 * and reject. The password and server dialogs override accept so that they check their fields
 * before closing. The password dialog passes its three fields to the injected rules and acts on
 * the outcome it gets back. The server dialog asks CheckAddServer for a message id. The attention
 * dialog takes its picture from a compiled-in resource, which is registered on first use, and the
 * priority dialog reports the checked radio as an index.
 */
#include "console/monitor/ui/settings/small_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "console/monitor/ui/settings/settings_ui.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so the registration sits in this file-scope
// helper.
static void InitSettingsPictures() { Q_INIT_RESOURCE(activity_pictures); }

namespace vmr::console::ui {

QIcon AttentionPicture() {
  // The static's initializer runs the registration exactly once, on the first call, before the
  // icon is looked up by its resource path.
  static const bool loaded = (InitSettingsPictures(), true);
  (void)loaded;
  return QIcon(QStringLiteral(":/settings/icon_317.svg"));
}

namespace {
// The box is parented to the dialog, which deletes it. OK goes to accept, where the overrides run
// their checks, and Cancel goes to reject. Accepted and rejected are the only signals connected
// here.
QDialogButtonBox* Buttons(QDialog* dialog, QDialogButtonBox::StandardButtons which) {
  auto* box = new QDialogButtonBox(which, dialog);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}
}  // namespace

SetAccessPasswordDialog::SetAccessPasswordDialog(Rules rules, QWidget* parent)
    : QDialog(parent), rules_(std::move(rules)) {
  setWindowTitle(Ctl(kDlgSetAccessPassword, 0));
  old_password = new QLineEdit(this);
  new_password = new QLineEdit(this);
  confirmation = new QLineEdit(this);
  auto* form = new QFormLayout;
  form->addRow(Ctl(kDlgSetAccessPassword, 1030), old_password);
  form->addRow(Ctl(kDlgSetAccessPassword, 1036), new_password);
  form->addRow(Ctl(kDlgSetAccessPassword, 1033), confirmation);
  for (QLineEdit* e : {old_password, new_password, confirmation}) e->setEchoMode(QLineEdit::Password);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(Buttons(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help));
  setMinimumWidth(340);
}

void SetAccessPasswordDialog::accept() {
  // The dialog stays disabled while the rules run and while any message box is up, so no further
  // click or key reaches it until the outcome has been handled.
  setEnabled(false);
  const PasswordOutcome o = rules_({old_password->text().toStdString(),
                                    new_password->text().toStdString(),
                                    confirmation->text().toStdString()});
  // A message id of zero shows no box.
  if (o.message) Boxes().inform(this, Text(o.message));
  setEnabled(true);
  // Result 1 closes the dialog as accepted. Result 2 closes it with code 2, which is neither
  // Accepted nor Rejected. Any other result keeps it open for another try.
  if (o.result == 1) return QDialog::accept();
  if (o.result == 2) return done(2);
  // The new password and its confirmation are cleared together, so both have to be typed again.
  // Focus then moves to the field the outcome names, if it names one.
  if (o.clear_new) {
    new_password->clear();
    confirmation->clear();
  }
  if (o.focus == PasswordFocus::kOld) old_password->setFocus();
  if (o.focus == PasswordFocus::kNew) new_password->setFocus();
}

AddServerDialog::AddServerDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Ctl(kDlgAddServer, 0));
  name = new QLineEdit(this);
  description = new QLineEdit(this);
  // Both fields are capped at kServerFieldMax characters as the user types.
  name->setMaxLength(static_cast<int>(kServerFieldMax));
  description->setMaxLength(static_cast<int>(kServerFieldMax));
  auto* form = new QFormLayout;
  form->addRow(Text(kSsNameOrAddress), name);
  form->addRow(Text(kSsDescription), description);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(Buttons(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help));
  setMinimumWidth(360);
  name->setFocus();
}

void AddServerDialog::accept() {
  // A nonzero id names the problem, for example an empty name, and the dialog stays open with
  // focus back on the name. An id of zero lets the dialog close as accepted.
  if (uint32_t id = CheckAddServer(Name().toStdString(), Description().toStdString())) {
    Boxes().inform(this, Q(AddServerMessage(id)));
    name->setFocus();
    return;
  }
  QDialog::accept();
}

AttentionDialog::AttentionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Ctl(kDlgAttention, 0));
  // Picture 317: the critical event's own sign.
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("picture317"));
  icon->setPixmap(AttentionPicture().pixmap(32, 32));
  auto* heading = new QLabel(Ctl(kDlgAttention, 1048), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  message = new QPlainTextEdit(this);
  message->setReadOnly(true);
  message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(heading);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(message);
  layout->addWidget(Buttons(this, QDialogButtonBox::Ok | QDialogButtonBox::Help));
  resize(420, 260);
}

// The title is replaced as a whole, so callers pass the complete title.
void AttentionDialog::SetText(const QString& text, const QString& title) {
  message->setPlainText(text);
  setWindowTitle(title);
}

ChangePriorityDialog::ChangePriorityDialog(int index, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Ctl(kDlgChangePriority, 0));
  auto* group = new QGroupBox(Ctl(kDlgChangePriority, 1240), this);
  auto* inner = new QVBoxLayout(group);
  // The radios take texts 1241, 1242 and 1243 in order. Only the radio equal to index is checked,
  // so an index outside 0..2 leaves all three off.
  for (int i = 0; i < 3; ++i) {
    radios[i] = new QRadioButton(Ctl(kDlgChangePriority, 1241 + i), group);
    radios[i]->setChecked(i == index);
    inner->addWidget(radios[i]);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(Buttons(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help));
}

int ChangePriorityDialog::Index() const {
  // The first checked radio wins. Exclusive radios in one group leave at most one checked anyway.
  for (int i = 0; i < 3; ++i)
    if (radios[i]->isChecked()) return i;
  return -1;
}

}  // namespace vmr::console::ui
