// The create-array wizard on screen: three QWizard pages (Members, Name and Type,
// Advanced) over CreateArrayWizard. Each page shows what the model says and hands
// each action to it; a refusal is shown through the console's question box and the
// page stays. Finish asks `send` to send the request: the wizard closes only when
// the service accepted it.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QWizard>
#include <array>
#include <functional>

#include "console/config/dialogs/config_commands.h"
#include "console/config/wizard/create_array_wizard.h"

namespace vmr::console::config::ui {

class CreateArrayWizardDialog;

class MembersPage : public QWizardPage {
  Q_OBJECT
 public:
  explicit MembersPage(CreateArrayWizard& model);
  void initializePage() override;
  bool validatePage() override;

  QListWidget* controllers;
  QListWidget* available;
  QListWidget* members;
  QPushButton* add;
  QPushButton* remove;
  QLabel* count;
  QLabel* size;
  QListWidget* allowed;

 private:
  void Refill();
  static std::vector<int32_t> Chosen(QListWidget* list);
  CreateArrayWizard& model_;
};

class NameTypePage : public QWizardPage {
  Q_OBJECT
 public:
  explicit NameTypePage(CreateArrayWizard& model);
  void initializePage() override;
  bool validatePage() override;

  QLineEdit* name;
  QListWidget* types;
  std::array<QProgressBar*, 4> bars;
  QLabel* limits;

 private:
  void ShowRow();
  CreateArrayWizard& model_;
};

class AdvancedPage : public QWizardPage {
  Q_OBJECT
 public:
  explicit AdvancedPage(CreateArrayWizard& model);
  void initializePage() override;
  bool validatePage() override;
  AdvancedChoices Choices() const;

  QLabel* spares_label;
  QListWidget* spares;
  QLabel* members;
  QLabel* capacity;
  QLabel* member_size;
  QCheckBox* cache;
  QComboBox* setting;
  QLineEdit* assigned;
  QLabel* blocks;
  QListWidget* free_luns;
  QListWidget* used_luns;
  QComboBox* stripe;
  QCheckBox* auto_init;
  QPushButton* restore;

  std::function<bool()> finish;

 private:
  void ShowFigures();
  void ShowValues();
  CreateArrayWizard& model_;
  QWidget* cache_box_;
  QLabel* optimize_label_;
  QLabel* assigned_label_;
  QWidget* lun_box_;
  QLabel* stripe_label_;
};

class CreateArrayWizardDialog : public QWizard {
  Q_OBJECT
 public:
  CreateArrayWizardDialog(CreateArrayWizard& model, QWidget* parent = nullptr);
  MembersPage* members;
  NameTypePage* name_type;
  AdvancedPage* advanced;
  // Sends the request; the wizard closes on kSent.
  std::function<SendOutcome()> send;

 private:
  CreateArrayWizard& model_;
};

}  // namespace vmr::console::config::ui
