// The console's small dialogs over their models: Event Detail, Password, the splash
// window and the About box.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <memory>

#include "console/monitor/dialog_models.h"

namespace vmr::console::ui {

class EventDetailDialog : public QDialog {
  Q_OBJECT
 public:
  EventDetailDialog(EventViewModel& view, int row, QWidget* parent = nullptr);
  EventDetailModel& Model() { return model_; }
  QPushButton* PreviousButton() const { return previous_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* CloseButton() const { return close_; }
  QString Shown(int field) const;  // 0 date/time, 1 name, 2 system description, 3 severity, 4 text

 Q_SIGNALS:
  // The shown row changed (the list selects and shows it).
  void rowShown(int row);

 private:
  void Load();
  EventDetailModel model_;
  QLabel* when_;
  QLabel* name_;
  QLabel* description_;
  QLabel* severity_;
  QPlainTextEdit* text_;
  QPushButton* close_;
  QPushButton* previous_;
  QPushButton* next_;
};

class PasswordDialog : public QDialog {
  Q_OBJECT
 public:
  PasswordDialog(RSystemElement& server, QWidget* parent = nullptr);
  PasswordDialogModel& Model() { return model_; }
  QLineEdit* PasswordEdit() const { return edit_; }
  QPushButton* ChangeButton() const { return change_; }
  // Opens the Set Access Password dialog (the caller's).
  std::function<void()> change_password;

 public Q_SLOTS:
  void accept() override;
  void reject() override;

 private:
  PasswordDialogModel model_;
  QLineEdit* edit_;
  QPushButton* change_;
};

// The splash window: the splash picture, no caption; a left click hides it.
class SplashWindow : public QDialog {
  Q_OBJECT
 public:
  explicit SplashWindow(QWidget* parent = nullptr);

 Q_SIGNALS:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace vmr::console::ui
