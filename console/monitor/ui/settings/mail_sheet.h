// The e-mail notification setup sheet: the connection settings page and the
// recipient list page over their models, and the recipient form.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <memory>

#include "console/monitor/settings/mail/connection_model.h"
#include "console/monitor/settings/mail/recipients_model.h"
#include "console/widgets/number_spin.h"

namespace vmr::console::ui {

class ConnectionPage : public QWidget {
  Q_OBJECT
 public:
  ConnectionPage(RHeraldLink* link, QWidget* parent = nullptr);
  ConnectionModel& Model() { return model_; }
  void Activate();
  // Validates and shows the refusal; true when the values may be stored.
  bool Check();
  void ReadFields();

  QRadioButton *direct, *dial_up;
  QComboBox* entry;
  QLineEdit *user, *password, *sender, *organization, *server;
  QPushButton *create_entry, *configure_entry;

 private:
  void ShowFields();
  void FillEntries();
  void EnableDialUp();
  ConnectionModel model_;
  QWidget* dial_group_;
};

class RecipientsPage : public QWidget {
  Q_OBJECT
 public:
  RecipientsPage(RecipientBook* book, QWidget* parent = nullptr);
  RecipientsModel& Model() { return model_; }
  void ShowList();

  QTreeWidget* list;
  QPushButton *add, *modify, *remove;
  QLabel *nickname, *address, *delay;
  QCheckBox *critical, *warning, *informational;
  // Runs the form (tests replace it): true on OK with `record` filled.
  std::function<bool(RecipientFormMode, Recipient* record)> run_form;

 private:
  void ShowDetails();
  RecipientsModel model_;
};

class RecipientFormDialog : public QDialog {
  Q_OBJECT
 public:
  RecipientFormDialog(RecipientFormMode mode, const Recipient& record,
                      std::vector<Recipient> stored, QWidget* parent = nullptr);
  RecipientFormModel& Model() { return model_; }
  Recipient Result() const { return model_.Result(); }
  void accept() override;

  QLineEdit *nickname, *address, *delay;  // delay: the edit of delay_spin
  widgets::NumberSpin* delay_spin;
  QCheckBox *enabled, *critical, *warning, *informational;
  QLabel* delay_unit;

 private:
  void Read();
  void Show();
  RecipientFormModel model_;
  std::vector<Recipient> stored_;
};

class MailSheet : public QDialog {
  Q_OBJECT
 public:
  MailSheet(RHeraldLink* link, int first_page, QWidget* parent = nullptr);
  // Without a usable binding answers Rejected at once; without the socket layer shows
  // why and answers Rejected; otherwise runs the sheet.
  int Run();
  ConnectionPage* Connection() const { return connection_; }
  RecipientsPage* Recipients() const { return recipients_; }
  QTabWidget* Tabs() const { return tabs_; }
  void accept() override;
  void reject() override;

 private:
  RHeraldLink* link_;
  std::unique_ptr<HeraldRecipientBook> book_;
  QTabWidget* tabs_ = nullptr;
  ConnectionPage* connection_ = nullptr;
  RecipientsPage* recipients_ = nullptr;
};

}  // namespace vmr::console::ui
