// One pane of the Storage Configuration window: the title ("Physical Resources" or
// "Logical Resources") over a tab control whose "Graphical View" shows the tree and
// whose "Detailed View" shows the sortable detail list. It follows the document's
// notifications and asks the window to run the command an object's menu chose.
#pragma once

#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <functional>

#include "console/config/document/sc_doc.h"
#include "console/config/ui/item_models.h"

namespace vmr::console::config::ui {

class ConfigView : public QWidget, public ConfigViewPort {
  Q_OBJECT
 public:
  ConfigView(CScDoc& doc, ViewKind kind, QWidget* parent = nullptr);
  ~ConfigView() override;

  void OnUpdate(uint32_t hint, RUIData* object) override;

  // The object of the current tree item or list row.
  RUIData* Selected() const;
  void Select(const RUIData* object);
  void ShowTab(int tab);

  QTreeView* Tree() const { return tree_; }
  QTableView* List() const { return list_; }
  QTabWidget* Tabs() const { return tabs_; }
  ConfigTreeModel& TreeModel() const { return *tree_model_; }
  ConfigListModel& ListModel() const { return *list_model_; }
  QSortFilterProxyModel& SortedList() const { return *sorted_; }

  // Runs a command of an object's menu (set by the window).
  std::function<void(uint32_t command, RUIData* object)> run;
  // Fills a menu for the object (set by the window).
  std::function<void(QMenu& menu, RUIData* object)> build_menu;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ContextMenu(const QPoint& at, QAbstractItemView* view);

  CScDoc& doc_;
  ViewKind kind_;
  QLabel* title_;
  QTabWidget* tabs_;
  QTreeView* tree_;
  QTableView* list_;
  ConfigTreeModel* tree_model_;
  ConfigListModel* list_model_;
  QSortFilterProxyModel* sorted_;
};

}  // namespace vmr::console::config::ui
