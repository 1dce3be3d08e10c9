/*
 * Qt dialogs built on the console's dialog models, with texts from the string tables. The event
 * detail dialog shows one row of an EventViewModel: Previous and Next move the model, then Load
 * refreshes every field and the button states and emits rowShown. The password dialog gives the
 * typed text to its model and closes only when the model reports Ok. The splash window shows a
 * centred picture and hides on a left click, and the About box shows an icon and a title.
 */
#include "console/monitor/ui/dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "console/core/files/string_table.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/screen_ports.h"
#include "console/monitor/ui/pictures.h"
#include "platform/install_layout.h"

namespace vmr::console::ui {

namespace {
// The table text is a string_view, so it is converted with an explicit length rather than relying
// on a terminating null.
QString Control(uint32_t dialog, uint32_t control) {
  const std::string_view t = ConsoleControlText(dialog, control);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// A read-only label whose text can be selected and copied, 260 pixels wide at least so the value
// column doesn't collapse on short values.
QLabel* Value(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setMinimumWidth(260);
  return l;
}
}  // namespace

EventDetailDialog::EventDetailDialog(EventViewModel& view, int row, QWidget* parent)
    : QDialog(parent), model_(view, row) {
  setWindowTitle(FromStd(EventDetailModel::Title()));
  auto* form = new QFormLayout;
  when_ = Value(this);
  name_ = Value(this);
  description_ = Value(this);
  severity_ = Value(this);
  form->addRow(Tr(kStrColumnDate) + " / " + Tr(kStrColumnTime) + ":", when_);
  form->addRow(Tr(kStrColumnName) + ":", name_);
  // The system description row has an empty label and sits under the name.
  form->addRow(QString(), description_);
  form->addRow(Tr(kStrColumnSeverity) + ":", severity_);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setMinimumSize(420, 90);
  close_ = new QPushButton(Control(kDlgEventDetail, kControlOk), this);
  previous_ = new QPushButton(Control(kDlgEventDetail, kControlPrevious), this);
  next_ = new QPushButton(Control(kDlgEventDetail, kControlNext), this);
  auto* help = new QPushButton(Control(kDlgEventDetail, kControlHelp), this);
  close_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(close_);
  buttons->addStretch();
  buttons->addWidget(previous_);
  buttons->addWidget(next_);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(new QLabel(Tr(kStrColumnDescription) + ":", this));
  layout->addWidget(text_);
  layout->addLayout(buttons);

  // The model is told about Close before the dialog is accepted.
  connect(close_, &QPushButton::clicked, this, [this] {
    model_.Close();
    accept();
  });
  // After each move, Load updates PreviousEnabled/NextEnabled, so a button disables itself at the
  // first or last row.
  connect(previous_, &QPushButton::clicked, this, [this] {
    model_.Previous();
    Load();
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    model_.Next();
    Load();
  });
  // Does nothing when no help port is installed.
  connect(help, &QPushButton::clicked, this, [] {
    if (HelpPort* port = GetHelpPort()) port->ShowHelp(kHelpEventDetail);
  });
  Load();
}

// Refills every field from the model's current row, then emits rowShown so the list can select the
// same row.
void EventDetailDialog::Load() {
  when_->setText(FromStd(model_.DateTime()));
  name_->setText(FromStd(model_.SystemName()));
  description_->setText(FromStd(model_.SystemDescription()));
  severity_->setText(FromStd(model_.Severity()));
  text_->setPlainText(FromStd(model_.Description()));
  previous_->setEnabled(model_.PreviousEnabled());
  next_->setEnabled(model_.NextEnabled());
  Q_EMIT rowShown(model_.Row());
}

// The field numbers follow the order used in Load; any other number gives an empty string.
QString EventDetailDialog::Shown(int field) const {
  switch (field) {
    case 0: return when_->text();
    case 1: return name_->text();
    case 2: return description_->text();
    case 3: return severity_->text();
    case 4: return text_->toPlainText();
    default: return {};
  }
}

PasswordDialog::PasswordDialog(RSystemElement& server, QWidget* parent)
    : QDialog(parent), model_(server) {
  setWindowTitle(FromStd(model_.Title()));
  edit_ = new QLineEdit(this);
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMinimumWidth(220);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // An ActionRole button doesn't close the dialog; it only calls change_password, and only if that
  // is set.
  change_ = box->addButton(Control(kDlgPassword, kControlChange), QDialogButtonBox::ActionRole);
  QPushButton* help = box->addButton(QDialogButtonBox::Help);
  help->setText(Control(kDlgPassword, kControlHelp));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Control(kDlgPassword, kControlPasswordEdit), this));
  layout->addWidget(edit_);
  layout->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &PasswordDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &PasswordDialog::reject);
  connect(change_, &QPushButton::clicked, this, [this] {
    if (change_password) change_password();
  });
  connect(help, &QPushButton::clicked, this, [] {
    if (HelpPort* port = GetHelpPort()) port->ShowHelp(kHelpPassword);
  });
}

// The field is cleared whether or not the password is accepted. The dialog closes only when
// model_.Ok() holds; otherwise it stays open for another try.
void PasswordDialog::accept() {
  model_.SetPassword(edit_->text().toStdString());
  edit_->clear();
  if (model_.Ok()) QDialog::accept();
}

// Clears the field and cancels the model before closing.
void PasswordDialog::reject() {
  edit_->clear();
  model_.Cancel();
  QDialog::reject();
}

SplashWindow::SplashWindow(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  // The installation's picture; one an older console copied into its folder only
  // where the installation has none.
  const QPixmap picture = SplashPicture({platform::DataFolder(), "."});
  auto* label = new QLabel(this);
  label->setPixmap(picture);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
  setFixedSize(picture.size());
  // Lines the window's centre up with the screen's centre; for example, a 400x300 picture on a
  // 1920x1080 screen gets its top-left corner at about (760, 390).
  if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
}

// Only the left button counts; the window is hidden before `clicked` is emitted.
void SplashWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    hide();
    Q_EMIT clicked();
  }
}

// The tray tip string serves as both the window title and the bold heading; the only button, Ok,
// accepts the dialog.
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Tr(kStrTrayTip));
  auto* icon = new QLabel(this);
  icon->setPixmap(Picture(291).pixmap(48, 48));
  auto* title = new QLabel(Tr(kStrTrayTip), this);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(title, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

}  // namespace vmr::console::ui
