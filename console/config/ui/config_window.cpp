#include "console/config/ui/config_window.h"

#include <QMenuBar>
#include <QTabBar>

#include "console/config/dialogs/config_commands.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_server.h"
#include "console/config/performance/performance_store.h"
#include "console/config/ui/create_array_wizard_ui.h"
#include "console/config/ui/dialogs_ui.h"
#include "console/config/ui/pictures.h"
#include "console/config/views/context_menu.h"
#include "console/config/views/rename.h"
#include "console/config/views/server_commands.h"
#include "console/core/files/string_table.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console::config::ui {

ConfigWindow::ConfigWindow(CScDoc& doc, QWidget* parent) : QMainWindow(parent), doc_(doc) {
  setWindowTitle(Text(kCfgWindowCaption));
  splitter_ = new QSplitter(Qt::Horizontal, this);
  physical_ = new ConfigView(doc_, ViewKind::kPhysical, splitter_);
  logical_ = new ConfigView(doc_, ViewKind::kLogical, splitter_);
  splitter_->addWidget(physical_);
  splitter_->addWidget(logical_);
  setCentralWidget(splitter_);
  if (RUIServer* root = doc_.Root()) {
    const std::string& name = root->GetServerName();
    if (!name.empty()) setWindowTitle(windowTitle() + QStringLiteral(" - ") + QString::fromStdString(name));
  }

  tools_ = addToolBar(QString());
  tools_->setMovable(true);
  addToolBar(Qt::RightToolBarArea, tools_);
  operations_ = menuBar()->addMenu(Text(kCfgOperationsMenu));
  for (const MenuItem& item : BuildContextMenu(nullptr)) {
    QAction* a = operations_->addAction(QString::fromStdString(item.text));
    a->setData(item.command);
    connect(a, &QAction::triggered, this, [this, command = item.command] { Run(command, nullptr); });
    tools_->addAction(a);
  }
  for (ConfigView* v : {physical_, logical_}) {
    v->build_menu = [this](QMenu& menu, RUIData* object) { BuildMenu(menu, object); };
    v->run = [this](uint32_t command, RUIData* object) { Run(command, object); };
  }
  logical_->TreeModel().send_rename = [this](RUIArray& array, const std::string& name) {
    if (!AskUser(std::string(ConsoleString(kCfgConfirmRename)), 1)) return false;
    RenameRequest request = MakeRenameRequest(array, name);
    return theDataStore &&
           theDataStore->SubmitCommand(doc_.ServerKey(), CMD_CHANGE_ALIAS, request.data(), request.size());
  };
  // Tab moves physical tabs, logical tabs, physical tree or list, logical tree or
  // list (the hidden one of each pair is skipped).
  QWidget::setTabOrder(physical_->Tabs()->tabBar(), logical_->Tabs()->tabBar());
  QWidget::setTabOrder(logical_->Tabs()->tabBar(), physical_->Tree());
  QWidget::setTabOrder(physical_->Tree(), physical_->List());
  QWidget::setTabOrder(physical_->List(), logical_->Tree());
  QWidget::setTabOrder(logical_->Tree(), logical_->List());
  QWidget::setTabOrder(logical_->List(), physical_->Tabs()->tabBar());
  resize(900, 520);
}

void ConfigWindow::BuildMenu(QMenu& menu, RUIData* object) {
  for (const MenuItem& item : BuildContextMenu(object)) {
    QAction* a = menu.addAction(QString::fromStdString(item.text));
    a->setData(item.command);
    a->setEnabled(item.enabled);
    if (item.separator_after) menu.addSeparator();
  }
}

void ConfigWindow::Run(uint32_t command, RUIData* object) {
  RUIArray* array = object ? object->As<RUIArray>() : nullptr;
  switch (command) {
    case kIdCreateArray: CreateArray(); break;
    case kIdCreateSpare: CreateSpare(-1); break;
    case kIdRescan: RunRescan(doc_); break;
    case kIdUnblinkAll: RunUnblinkAll(doc_); break;
    case kIdArrayDedicatedSpare:
      if (array) CreateSpare(array->GetKey().Element());
      break;
    case kIdArrayForceSpare:
      if (array) ForceSpare(array);
      break;
    case kIdArrayExpand:
      if (array) ExpandMigrate(array);
      break;
    case kIdArrayRename:
      if (array) {
        logical_->ShowTab(0);
        logical_->Tree()->edit(logical_->TreeModel().IndexOf(array));
      }
      break;
    default: break;
  }
}

void ConfigWindow::CreateArray() {
  CreateArrayWizard model(CollectFacts(doc_), CurrentPerformanceStore());
  if (model.Failed()) {
    AskUser(std::string(ConsoleString(kCfgNoDrivesForArrays)), 0);
    return;
  }
  doc_.BeginCommand();
  CreateArrayWizardDialog wizard(model, this);
  wizard.send = [this, &model] { return SendCreateArray(doc_, model); };
  run_dialog(wizard);
  doc_.EndCommand(true);
}

void ConfigWindow::CreateSpare(int32_t preset_array) {
  doc_.BeginCommand();
  CreateSpareModel model(CollectFacts(doc_), preset_array);
  CreateSpareDialog dialog(model, this);
  if (run_dialog(dialog) == QDialog::Accepted &&
      AskUser(std::string(ConsoleString(kCfgConfirmCreateSpare)), 1))
    SendCreateSpare(doc_, model);
  doc_.EndCommand(true);
}

void ConfigWindow::ForceSpare(RUIArray* array) {
  const int32_t element = array->GetKey().Element();
  doc_.BeginCommand();
  ConfigFacts facts = CollectFacts(doc_);
  const ArrayFacts* found = nullptr;
  for (const AdapterFacts& a : facts.adapters)
    if (const ArrayFacts* x = a.FindArray(element)) found = x;
  ForceSpareModel model(found);
  ForceSpareDialog dialog(model, this);
  if (run_dialog(dialog) == QDialog::Accepted) {
    const SendOutcome out = SendForceSpare(doc_, element, model.Chosen());
    if (out.message) AskUser(out.message.text, 2);
  }
  doc_.EndCommand(true);
}

void ConfigWindow::ExpandMigrate(RUIArray* array) {
  const int32_t element = array->GetKey().Element();
  doc_.BeginCommand();
  ConfigFacts facts = CollectFacts(doc_);
  for (const AdapterFacts& a : facts.adapters) {
    const ArrayFacts* x = a.FindArray(element);
    if (!x) continue;
    ExpandMigrateModel model(a, *x);
    ExpandMigrateDialog dialog(model, this);
    if (run_dialog(dialog) == QDialog::Accepted &&
        AskUser(std::string(ConsoleString(kCfgConfirmExpand)), 1)) {
      const SendOutcome out = SendExpandMigrate(doc_, model);
      if (out.message) AskUser(out.message.text, 2);
    }
    break;
  }
  doc_.EndCommand(true);
}

}  // namespace vmr::console::config::ui
