// The "Storage Configuration" window of one server: the physical view on the left and
// the logical view on the right in a splitter, the toolbar of the four server
// commands, the "&Operations" menu, and the commands of the objects' menus that run
// through the configuration document: create array (the wizard), create spare and
// create dedicated spare, force a spare, expand/migrate and rename.
//
// Every command of the object menus runs from here: the information sheets, the
// small dialogs (pause I/O, rename, LUN, caching, battery) and the direct commands
// (console/config/views/object_commands.h). Each command keeps the document's
// command bracket as it wants it and closes it on every path. Dialogs and sheets run
// through `run_dialog` (exec by default) so that a test can drive them. New jobs take
// their schedule from `schedule_job`; without one they run at once.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <functional>

#include "console/config/document/sc_doc.h"
#include "console/config/ui/config_view.h"
#include "console/config/views/object_commands.h"

namespace vmr::console::config::ui {

class ConfigWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit ConfigWindow(CScDoc& doc, QWidget* parent = nullptr);

  CScDoc& Document() const { return doc_; }
  ConfigView* Physical() const { return physical_; }
  ConfigView* Logical() const { return logical_; }
  QMenu* Operations() const { return operations_; }
  QToolBar* Tools() const { return tools_; }
  // The toolbar's right-click item "Hide toolbar".
  QAction* HideToolbar() const { return hide_toolbar_; }

  // Fills `menu` with the object's commands (the server's when null).
  void BuildMenu(QMenu& menu, RUIData* object);
  // The object menu of the main window's menu bar: the selected object of the view
  // whose control has the focus (else the physical view's), its commands connected
  // to Run. False (menu untouched) when nothing with a menu of its own is selected.
  bool BuildSelectionMenu(QMenu& menu);
  // Runs an object menu's command on `object`; the object must not be used after it.
  void Run(uint32_t command, RUIData* object);
  // Enables "Create Array" and "Create Spare" as the document's adapters allow.
  void UpdateCommandStates();

  std::function<int(QDialog&)> run_dialog = [](QDialog& d) { return d.exec(); };
  ScheduleJob schedule_job;

 private:
  void CreateArray();
  void CreateSpare(int32_t preset_array);
  void ForceSpare(RUIArray* array);
  void ExpandMigrate(RUIArray* array);
  void ShowInformation(RUIData* object);
  void PauseIo(RUIData* object);
  void Rename(RUIArray* array);
  void ChangeLun(RUIArray* array);
  void OptimizePerformance(RUIArray* array);
  void AdapterCaching(RUIAdapter* adapter);
  void BatteryManagement(RUIAdapter* adapter);

  CScDoc& doc_;
  QSplitter* splitter_;
  ConfigView* physical_;
  ConfigView* logical_;
  QToolBar* tools_;
  QAction* hide_toolbar_;
  QMenu* operations_;
};

}  // namespace vmr::console::config::ui
