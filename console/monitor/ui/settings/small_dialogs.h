// Set Access Password, Add Server, the attention dialog of a critical event and the
// Change Priority dialog of the Activity window.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <functional>

#include "console/monitor/settings/dialogs/password_rules.h"

namespace vmr::console::ui {

class SetAccessPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  // `rules` is RemoteSetAccessPassword or LocalSetAccessPassword bound to its peer.
  using Rules = std::function<PasswordOutcome(const PasswordFields&)>;
  SetAccessPasswordDialog(Rules rules, QWidget* parent = nullptr);
  void accept() override;

  QLineEdit *old_password, *new_password, *confirmation;

 private:
  Rules rules_;
};

class AddServerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AddServerDialog(QWidget* parent = nullptr);
  void accept() override;
  QString Name() const { return name->text(); }
  QString Description() const { return description->text(); }

  QLineEdit *name, *description;
};

// Picture 317, the attention dialog's sign of a critical event.
QIcon AttentionPicture();

class AttentionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AttentionDialog(QWidget* parent = nullptr);
  void SetText(const QString& message, const QString& title);

  QPlainTextEdit* message;
};

// Dialog 328: the group "Priority" with the radios "Low", "Medium" and "High".
// `index` presets a radio (0 low, 1 medium, 2 high); -1, or any other, presets none.
// PriorityIndex and PriorityOfIndex (priority_request.h) map it to job priorities.
class ChangePriorityDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ChangePriorityDialog(int index, QWidget* parent = nullptr);
  // The radio chosen: 0 low, 1 medium, 2 high, -1 none.
  int Index() const;

  QRadioButton* radios[3];
};

}  // namespace vmr::console::ui
