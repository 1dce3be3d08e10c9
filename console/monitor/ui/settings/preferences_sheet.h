// The Preferences sheet: five pages (ping, filter, notification, password, launch)
// over PreferencesModel, with "&Defaults", OK and Cancel. Ctrl+Shift+O in any of
// its controls makes OK store the values as defaults as well.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <functional>

#include "console/monitor/settings/preferences/preferences_model.h"
#include "console/widgets/number_spin.h"

namespace vmr::console::ui {

class PreferencesSheet : public QDialog {
  Q_OBJECT
 public:
  // All five pages, or with `single` only page `type`; `first` is shown first.
  PreferencesSheet(RDataStore* store, REventList* events, RHeraldLink* link, bool single,
                   int type, QWidget* parent = nullptr);
  void SetFilter(REventLog* record);

  PreferencesModel& Model() { return model_; }
  QTabWidget* Tabs() const { return tabs_; }
  QPushButton* DefaultsButton() const { return defaults_; }
  // After OK: the filter record changed (its owner tells the event views).
  bool FilterChanged() const { return filter_changed_; }
  // Opens the e-mail setup on page 0 or 1 (tests replace it).
  std::function<void(int page)> open_mail_setup;

  // The interval's edit (1254) inside its spin control (1255, 1 to 999).
  QLineEdit* ping;
  widgets::NumberSpin* ping_spin;
  QCheckBox *critical, *warning, *informational;
  QLabel* heading;
  QComboBox* styles_for;
  QCheckBox *popup, *beep, *flash, *email;
  QPushButton* configure_mail;
  QRadioButton *first_operation, *every_operation, *minutes_radio;
  // The minutes' edit (1150) inside its spin control (1152, 0 to 999).
  QLineEdit* minutes;
  widgets::NumberSpin* minutes_spin;
  QRadioButton *as_icon, *maximized;

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* PingPage();
  QWidget* FilterPage();
  QWidget* NotificationPage();
  QWidget* PasswordPage();
  QWidget* LaunchPage();
  void ReadStyles();
  void ShowStyles();
  void ShowAll();
  void ReadAll();
  bool CheckMail();

  PreferencesModel model_;
  QTabWidget* tabs_;
  QPushButton* defaults_;
  int style_index_ = 0;
  bool filter_changed_ = false;
};

}  // namespace vmr::console::ui
