// Set Access Password, Add Server and the attention dialog of a critical event.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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

class AttentionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AttentionDialog(QWidget* parent = nullptr);
  void SetText(const QString& message, const QString& title);

  QPlainTextEdit* message;
};

}  // namespace vmr::console::ui
