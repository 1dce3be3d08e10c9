/*
 * Hosts the storage configuration window: a splitter with the physical and logical views, an
 * Operations menu and a toolbar built from the server's context-menu items, and the dispatch of
 * every command id. Both views send their context-menu building and their chosen commands back to
 * BuildMenu and Run. Run sorts commands by the object's type and hands them to command functions
 * or dialogs. Commands that use dialogs are bracketed by the document's BeginCommand/EndCommand.
 * Objects needed after a modal loop are kept as a HeldObject key and looked up again, because a
 * reload during the loop can destroy them.
 */
#include "console/config/ui/config_window.h"

#include <QApplication>
#include <QMenuBar>
#include <QTabBar>

#include "api/component_record.h"
#include "console/config/caching/adapter_caching.h"
#include "console/config/caching/caching_commands.h"
#include "console/config/commands/array_commands.h"
#include "console/config/commands/pause_io.h"
#include "console/config/dialogs/config_commands.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_server.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/performance/performance_store.h"
#include "console/config/ui/create_array_wizard_ui.h"
#include "console/config/ui/dialogs_ui.h"
#include "console/config/ui/pictures.h"
#include "console/config/ui/sheets/sheet_widgets.h"
#include "console/config/views/context_menu.h"
#include "console/config/views/rename.h"
#include "console/config/views/server_commands.h"
#include "console/core/files/message_catalog.h"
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
  // The server's name is appended to the caption only when a root exists and its name is not
  // empty.
  if (RUIServer* root = doc_.Root()) {
    const std::string& name = root->GetServerName();
    if (!name.empty()) setWindowTitle(windowTitle() + QStringLiteral(" - ") + QString::fromStdString(name));
  }

  tools_ = addToolBar(QString());
  tools_->setMovable(true);
  // Adding the same toolbar again moves it to the right-hand area.
  addToolBar(Qt::RightToolBarArea, tools_);
  operations_ = menuBar()->addMenu(Text(kCfgOperationsMenu));
  // The items built for a null object are the server-level commands. Each QAction is shared by the
  // Operations menu and the toolbar, so enabling one enables both.
  for (const MenuItem& item : BuildContextMenu(nullptr)) {
    // The server's context menu says "&Stop blinking lights"; the menu bar and the
    // toolbar name the same command "&Unblink All".
    const QString text =
        item.command == kIdUnblinkAll ? Text(kCfgUnblinkAllMenu) : QString::fromStdString(item.text);
    QAction* a = operations_->addAction(text);
    a->setData(item.command);
    // Menu-bar and toolbar commands always run with a null object.
    connect(a, &QAction::triggered, this, [this, command = item.command] { Run(command, nullptr); });
    tools_->addAction(a);
  }
  // A right click on the toolbar offers "Hide toolbar" (command 33057) alone.
  hide_toolbar_ = new QAction(Text(kStrHideToolbar), this);
  hide_toolbar_->setData(kIdCloseToolbar);
  connect(hide_toolbar_, &QAction::triggered, tools_, &QToolBar::hide);
  tools_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tools_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(tools_);
    menu.addAction(hide_toolbar_);
    menu.exec(tools_->mapToGlobal(at));
  });
  // Enable states are recomputed each time the menu opens, because the server's state can change
  // while the menu is closed.
  connect(operations_, &QMenu::aboutToShow, this, &ConfigWindow::UpdateCommandStates);
  // A rebuilt document may have other adapters.
  connect(&physical_->TreeModel(), &QAbstractItemModel::modelReset, this, &ConfigWindow::UpdateCommandStates);
  UpdateCommandStates();
  for (ConfigView* v : {physical_, logical_}) {
    v->build_menu = [this](QMenu& menu, RUIData* object) { BuildMenu(menu, object); };
    v->run = [this](uint32_t command, RUIData* object) { Run(command, object); };
  }
  // A rename typed into the logical tree is sent only after the user confirms. It returns false
  // when the user declines, when there is no data store, or when the submission of
  // CMD_CHANGE_ALIAS for the server's key fails.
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

// An item is enabled only when the context menu allows it and ServerCommandEnabled agrees, so a
// server-level block overrides the object's own state.
void ConfigWindow::BuildMenu(QMenu& menu, RUIData* object) {
  for (const MenuItem& item : BuildContextMenu(object)) {
    QAction* a = menu.addAction(QString::fromStdString(item.text));
    a->setData(item.command);
    a->setEnabled(item.enabled && ServerCommandEnabled(doc_, item.command));
    if (item.separator_after) menu.addSeparator();
  }
}

bool ConfigWindow::BuildSelectionMenu(QMenu& menu) {
  // The logical view is used when it holds the focus; otherwise the physical view is used.
  ConfigView* view = logical_->isAncestorOf(QApplication::focusWidget()) ? logical_ : physical_;
  RUIData* object = view->Selected();
  const uint32_t title = SelectionMenuTitle(object);
  // An object with no selection-menu title gets no menu, and false tells the caller to leave it
  // out.
  if (!title) return false;
  menu.setTitle(Text(title));
  BuildMenu(menu, object);
  // The menu bar's loop may see a reload before the choice: keep the key, not the object.
  const HeldObject held(object);
  for (QAction* a : menu.actions())
    if (!a->isSeparator())
      connect(a, &QAction::triggered, this, [this, command = a->data().toUInt(), held] {
        // The command runs only if the object can still be found after the menu loop; a vanished
        // object makes the choice do nothing.
        if (RUIData* now = held.Find(doc_)) Run(command, now);
      });
  return true;
}

// Each Operations action carries its command id as data, and that id decides its enabled state.
void ConfigWindow::UpdateCommandStates() {
  for (QAction* a : operations_->actions()) a->setEnabled(ServerCommandEnabled(doc_, a->data().toUInt()));
}

void ConfigWindow::Run(uint32_t command, RUIData* object) {
  // As<> yields null for objects of another type, so each command receives null when it is applied
  // to the wrong kind of object. The Run* helpers are handed that null; the window's own handlers
  // check it.
  RUIArray* array = object ? object->As<RUIArray>() : nullptr;
  RUISpare* spare = object ? object->As<RUISpare>() : nullptr;
  RUIScsi* device = object ? object->As<RUIScsi>() : nullptr;
  RUIAdapter* adapter = object ? object->As<RUIAdapter>() : nullptr;
  switch (command) {
    case kIdCreateArray:
      // The enabled check is repeated here because Run can also be reached from a context menu or
      // the Delete key.
      if (ServerCommandEnabled(doc_, command)) CreateArray();
      break;
    case kIdCreateSpare:
      if (ServerCommandEnabled(doc_, command)) CreateSpare(-1);
      break;
    case kIdRescan: RunRescan(doc_); break;
    case kIdUnblinkAll: RunUnblinkAll(doc_); break;

    case kIdArrayInformation:
    case kIdSpareInformation:
    case kIdAdapterInformation:
    case kIdChannelInformation:
    case kIdDeviceInformation:
    case kIdEnclosureInformation: ShowInformation(object); break;

    case kIdArrayCheckPartition: RunArrayCheckPartition(array); break;
    case kIdArrayInitialize: RunArrayInitialize(doc_, array); break;
    case kIdArrayVerify: RunArrayVerify(doc_, array, schedule_job); break;
    case kIdArrayReconstruct: RunArrayReconstruct(doc_, array, schedule_job); break;
    case kIdArrayForceSpare:
      if (array) ForceSpare(array);
      break;
    case kIdArrayExpand:
      if (array) ExpandMigrate(array);
      break;
    case kIdArrayOptimize: OptimizePerformance(array); break;
    case kIdArrayFirstVirtual: RunMakeFirstVirtual(doc_, array); break;
    case kIdArrayRename: Rename(array); break;
    case kIdArrayPause: PauseIo(array); break;
    case kIdArrayBlink: RunArrayBlink(doc_, array); break;
    case kIdArrayReactivate: RunArrayReactivate(doc_, array); break;
    case kIdArrayChangeLun: ChangeLun(array); break;
    case kIdArrayDelete:
      // Deletion goes ahead only when the object itself allows it.
      if (array && array->CanDelete()) RunArrayDelete(doc_, array);
      break;
    case kIdArrayDedicatedSpare:
      // A dedicated spare is created with the array's element preset, where the menu bar passes
      // -1.
      if (array) CreateSpare(array->GetKey().Element());
      break;

    case kIdSpareBlink: RunSpareBlink(doc_, spare); break;
    case kIdSpareTest: RunTestSpares(doc_, spare, schedule_job); break;
    case kIdSpareDelete:
      if (spare && spare->CanDelete()) RunSpareDelete(doc_, spare);
      break;

    case kIdAdapterCaching: AdapterCaching(adapter); break;
    case kIdAdapterBattery: BatteryManagement(adapter); break;

    case kIdDeviceCheckPartition: RunDeviceCheckPartition(device); break;
    case kIdDeviceBlink: RunDeviceBlink(doc_, device); break;
    case kIdDevicePause: PauseIo(device); break;
    case kIdDeviceDown: RunDownDrive(doc_, device); break;

    // The three "Monitor Performance" items are never enabled and do nothing.
    default: break;
  }
}

// An enclosure sheet runs inside a command that ends with false. Other objects get whatever sheet
// MakeInformationSheet builds, and no sheet is shown when it returns null.
void ConfigWindow::ShowInformation(RUIData* object) {
  if (!object) return;
  if (RUIEncl* enclosure = object->As<RUIEncl>()) {
    doc_.BeginCommand();
    EnclosureSheet sheet(enclosure, &doc_, this);
    sheet.setWindowTitle(QString::fromStdString(InformationCaption(enclosure)));
    run_dialog(sheet);
    doc_.EndCommand(false);
    return;
  }
  if (std::unique_ptr<InfoSheet> sheet = MakeInformationSheet(object, this)) run_dialog(*sheet);
}

namespace {
void ShowText(const std::string& text) { AskUser(text, 0); }
}  // namespace

void ConfigWindow::PauseIo(RUIData* object) {
  if (!object || !object->CanPauseIO()) return;
  // RunPauseIo calls back with its model; the dialog runs modally and its Request is handed back.
  RunPauseIo(doc_, object, [this](PauseIoModel& model) {
    PauseIoDialog dialog(model, this);
    run_dialog(dialog);
    return dialog.Request();
  });
}

namespace {
// Bundles the screen callbacks that command functions use to ask a question, show text, report a
// changed configuration and format a status code.
CommandScreen MakeCommandScreen() {
  CommandScreen screen;
  screen.ask = [](const std::string& question) { return AskUser(question, 1); };
  screen.show = ShowText;
  screen.config_changed = ShowConfigChanged;
  screen.status_text = [](uint32_t status) { return MessageCatalogs().FormatStatus(status); };
  return screen;
}
}  // namespace

void ConfigWindow::Rename(RUIArray* array) {
  if (!array || !array->CanRename()) return;
  CommandScreen screen = MakeCommandScreen();
  // The rename dialog's name is returned to RunRename, which decides what to send.
  screen.rename_dialog = [this](ChangeNameModel& model) {
    ChangeNameDialog dialog(model, this);
    run_dialog(dialog);
    return dialog.Name();
  };
  RunRename(doc_, array, screen);
}

void ConfigWindow::ChangeLun(RUIArray* array) {
  if (!array || !array->CanChangeLun()) return;
  CommandScreen screen = MakeCommandScreen();
  screen.lun_dialog = [this](ChangeLunModel& model) {
    ChangeLunDialog dialog(model, this);
    run_dialog(dialog);
    return dialog.Lun();
  };
  RunChangeLun(doc_, array, screen);
}

namespace {
// The screen captures the window pointer and the document by reference, so it must not outlive
// either. Setting creation returns a null pointer when its dialog is cancelled, and the optimize
// and enable callbacks report acceptance as a bool.
CachingScreen MakeCachingScreen(ConfigWindow* window, CScDoc& doc, const std::string& array_name) {
  CachingScreen screen;
  screen.config_changed = ShowConfigChanged;
  screen.optimize = [window, &doc](OptimizePerformanceModel& model) {
    const std::string server = doc.Root() ? doc.Root()->GetServerName() : std::string();
    OptimizePerformanceDialog dialog(model, CurrentPerformanceStore(), server, window);
    return window->run_dialog(dialog) == QDialog::Accepted;
  };
  screen.settings.ask = [](const std::string& question) { return AskUser(question, 1); };
  screen.settings.create = [window](const RUIPerformanceSetting& proposal) {
    std::unique_ptr<RUIPerformanceSetting> made;
    SettingEditModel edit(proposal, CurrentPerformanceStore());
    PerformanceSettingDialog dialog(edit, window);
    if (window->run_dialog(dialog) == QDialog::Accepted) made = dialog.Answer().edited.Copy();
    return made;
  };
  screen.enable = [window, array_name](RCacheSettings& settings) {
    OptimizeArrayDialog dialog(array_name, settings, window);
    return window->run_dialog(dialog) == QDialog::Accepted;
  };
  return screen;
}
}  // namespace

void ConfigWindow::OptimizePerformance(RUIArray* array) {
  if (!array || !array->CanOptimizeCache()) return;
  RunArrayCaching(doc_, array, CurrentPerformanceStore(), MakeCachingScreen(this, doc_, array->Name()));
}

void ConfigWindow::AdapterCaching(RUIAdapter* adapter) {
  // Adapters without the caching feature flag are ignored. ChooseCachingDialog chooses between the
  // caching-mode path and the list of the adapter's arrays.
  if (!adapter || !(adapter->GetFeatureFlags() & api::comp::kAfCaching)) return;
  if (ChooseCachingDialog(*adapter) == CachingDialogKind::kCachingMode) {
    CachingScreen screen = MakeCachingScreen(this, doc_, std::string());
    screen.mode = [this, adapter](int) {
      CachingModeDialog dialog(*adapter, adapter->GetModelName(), this);
      // A cancelled mode dialog gives -1 instead of an index.
      return run_dialog(dialog) == QDialog::Accepted ? dialog.Index() : -1;
    };
    RunCachingMode(doc_, adapter, screen);
    return;
  }
  // The list of the adapter's arrays; "Caching..." edits the chosen array's cache
  // inside the same command.
  doc_.BeginCommand();
  AdapterCachingDialog dialog(*adapter, this);
  // Only an accepted dialog with a selected array leads to the cache edit; otherwise the outcome
  // stays cancelled.
  RUIArray* chosen = run_dialog(dialog) == QDialog::Accepted ? dialog.SelectedArray() : nullptr;
  CachingOutcome outcome = CachingOutcome::kCancelled;
  if (chosen)
    outcome = EditArrayCaching(doc_, chosen, CurrentPerformanceStore(),
                               MakeCachingScreen(this, doc_, chosen->Name()));
  // Closed or cancelled, the command says nothing.
  doc_.EndCommand(outcome != CachingOutcome::kCancelled);
}

void ConfigWindow::BatteryManagement(RUIAdapter* adapter) {
  // Only adapters with the battery-backed flag take part.
  if (!adapter || !(adapter->GetFeatureFlags2() & api::comp::kAf2BatteryBacked)) return;
  // The adapter is used after the dialog's loop: only its key is held across it.
  const HeldObject held(adapter);
  BatteryManagementDialog dialog(adapter, this);
  if (run_dialog(dialog) != QDialog::Accepted || !dialog.ScheduleRecondition()) return;
  // The adapter is looked up again by key, and nothing is scheduled if it disappeared during the
  // dialog.
  if (RUIData* now = held.Find(doc_)) RunBatteryRecondition(doc_, now->As<RUIAdapter>(), schedule_job);
}

void ConfigWindow::CreateArray() {
  CreateArrayWizard model(CollectFacts(doc_), CurrentPerformanceStore());
  // A failed wizard shows its message without starting a command, so no BeginCommand has to be
  // balanced.
  if (model.Failed()) {
    AskUser(std::string(ConsoleString(kCfgNoDrivesForArrays)), 0);
    return;
  }
  doc_.BeginCommand();
  CreateArrayWizardDialog wizard(model, this);
  // `send` captures the local model by reference, which is valid only while run_dialog is running.
  wizard.send = [this, &model] { return SendCreateArray(doc_, model); };
  run_dialog(wizard);
  doc_.EndCommand(true);
}

void ConfigWindow::CreateSpare(int32_t preset_array) {
  doc_.BeginCommand();
  CreateSpareModel model(CollectFacts(doc_), preset_array);
  CreateSpareDialog dialog(model, this);
  // The spare is sent only when the dialog is accepted and the confirmation is answered yes.
  if (run_dialog(dialog) == QDialog::Accepted &&
      AskUser(std::string(ConsoleString(kCfgConfirmCreateSpare)), 1))
    SendCreateSpare(doc_, model);
  doc_.EndCommand(true);
}

void ConfigWindow::ForceSpare(RUIArray* array) {
  // The caller must pass a non-null array; Run checks this before calling.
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
    if (out.result == SendResult::kConfigChanged) ShowConfigChanged();
  }
  doc_.EndCommand(true);
}

void ConfigWindow::ExpandMigrate(RUIArray* array) {
  const int32_t element = array->GetKey().Element();
  doc_.BeginCommand();
  ConfigFacts facts = CollectFacts(doc_);
  // The loop stops after the first adapter that holds the array. If none does, no dialog appears,
  // but the command is still ended.
  for (const AdapterFacts& a : facts.adapters) {
    const ArrayFacts* x = a.FindArray(element);
    if (!x) continue;
    ExpandMigrateModel model(a, *x);
    ExpandMigrateDialog dialog(model, this, schedule_job);
    if (run_dialog(dialog) == QDialog::Accepted &&
        AskUser(std::string(ConsoleString(kCfgConfirmExpand)), 1)) {
      const SendOutcome out = SendExpandMigrate(doc_, model);
      // A changed configuration gets its own notice; any other message from the send is shown as
      // text.
      if (out.result == SendResult::kConfigChanged) ShowConfigChanged();
      else if (out.message) AskUser(out.message.text, 2);
    }
    break;
  }
  doc_.EndCommand(true);
}

}  // namespace vmr::console::config::ui
