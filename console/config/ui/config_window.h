// The "Storage Configuration" window of one server: the physical view on the left and
// the logical view on the right in a splitter, the toolbar of the four server
// commands, the "&Operations" menu, and the commands of the objects' menus that run
// through the configuration document: create array (the wizard), create spare and
// create dedicated spare, force a spare, expand/migrate and rename.
//
// Every command opens the document's command bracket before its dialog and closes
// it on every path. Dialogs run through `run_dialog` (exec by default) so that a
// test can drive them.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <functional>

#include "console/config/document/sc_doc.h"
#include "console/config/ui/config_view.h"

namespace vmr::console::config::ui {

class ConfigWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit ConfigWindow(CScDoc& doc, QWidget* parent = nullptr);

  ConfigView* Physical() const { return physical_; }
  ConfigView* Logical() const { return logical_; }
  QMenu* Operations() const { return operations_; }
  QToolBar* Tools() const { return tools_; }

  // Fills `menu` with the object's commands (the server's when null).
  void BuildMenu(QMenu& menu, RUIData* object);
  void Run(uint32_t command, RUIData* object);

  std::function<int(QDialog&)> run_dialog = [](QDialog& d) { return d.exec(); };

 private:
  void CreateArray();
  void CreateSpare(int32_t preset_array);
  void ForceSpare(RUIArray* array);
  void ExpandMigrate(RUIArray* array);

  CScDoc& doc_;
  QSplitter* splitter_;
  ConfigView* physical_;
  ConfigView* logical_;
  QToolBar* tools_;
  QMenu* operations_;
};

}  // namespace vmr::console::config::ui
