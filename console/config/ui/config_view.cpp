/*
 * Builds one pane of the configuration window: a title over two tabs, a tree bound to a
 * ConfigTreeModel and a sortable table bound to a ConfigListModel through a QSortFilterProxyModel.
 * The list model is built over the tree model, so both show the same objects. The pane registers
 * with the document on construction and removes itself on destruction, and OnUpdate turns the
 * document's hints into per-object refreshes or a full rebuild. Context menus and the Delete key
 * do not act on their own: they call the window's `build_menu` and `run` callbacks, which must be
 * set before either can do anything.
 */
#include "console/config/ui/config_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include "console/config/views/context_menu.h"
#include "console/config/ui/pictures.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config::ui {

namespace {
constexpr uint32_t kHintElementChanged = 12;
constexpr uint32_t kHintElementAdded = 13;
constexpr uint32_t kHintCacheChanged = 14;
constexpr uint32_t kHintRefreshA = 0x10600;
constexpr uint32_t kHintRefreshB = 0x10700;
}  // namespace

ConfigView::ConfigView(CScDoc& doc, ViewKind kind, QWidget* parent)
    : QWidget(parent), doc_(doc), kind_(kind) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  // The title names the view kind, physical or logical.
  title_ = new QLabel(Text(kind == ViewKind::kLogical ? kCfgLogicalTitle : kCfgPhysicalTitle), this);
  title_->setAlignment(Qt::AlignCenter);
  layout->addWidget(title_);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);

  tree_model_ = new ConfigTreeModel(doc_, kind_, this);
  // The list model reads from the tree model, so the tree model has to be created first.
  list_model_ = new ConfigListModel(*tree_model_, kind_, this);
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(list_model_);
  // Sorting uses the models' kSortRole data rather than the displayed text.
  sorted_->setSortRole(kSortRole);

  tree_ = new QTreeView(tabs_);
  tree_->setHeaderHidden(true);
  tree_->setModel(tree_model_);
  // Only the logical tree allows in-place editing (renaming); the physical tree never edits.
  tree_->setEditTriggers(kind_ == ViewKind::kLogical ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                                                     : QAbstractItemView::NoEditTriggers);
  tree_->expandAll();
  list_ = new QTableView(tabs_);
  list_->setModel(sorted_);
  list_->setSortingEnabled(true);
  // Column -1 leaves the rows in the list model's order until a header is clicked.
  list_->sortByColumn(-1, Qt::AscendingOrder);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The logical list selects one row at a time; the physical list allows extended selection.
  list_->setSelectionMode(kind_ == ViewKind::kLogical ? QAbstractItemView::SingleSelection
                                                      : QAbstractItemView::ExtendedSelection);
  // The logical list renames arrays in place like the tree: a click on the selected
  // row's name, or F2.
  list_->setEditTriggers(kind_ == ViewKind::kLogical
                             ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                             : QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->setShowGrid(false);
  list_->setTabKeyNavigation(false);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->resizeColumnsToContents();
  // The tree is added first, so tab index 0 is the tree and index 1 the list, which Selected
  // relies on.
  tabs_->addTab(tree_, ConfigIcon(233), Text(kCfgGraphicalView));
  tabs_->addTab(list_, ConfigIcon(234), Text(kCfgDetailedView));

  // Both views share one context-menu handler and one event filter, which watches for the Delete
  // key.
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(list_)}) {
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& at) { ContextMenu(at, v); });
    v->installEventFilter(this);
  }
  // A model reset (a rebuild) collapses the tree, so it is expanded again after each reset.
  connect(tree_model_, &QAbstractItemModel::modelReset, this, [this] { tree_->expandAll(); });
  // From here on the document delivers its notifications through OnUpdate.
  doc_.AddView(this);
}

// Unregistering keeps the document from notifying a destroyed view.
ConfigView::~ConfigView() { doc_.RemoveView(this); }

// The five element and cache hints refresh just the named object in both models. A hint with no
// object is ignored, and so is the cache hint in the physical view. A reload rebuilds the tree
// model, which resets it and the list built over it, and then the columns are sized again.
void ConfigView::OnUpdate(uint32_t hint, RUIData* object) {
  switch (hint) {
    case kHintElementChanged:
    case kHintElementAdded:
    case kHintCacheChanged:
    case kHintRefreshA:
    case kHintRefreshB:
      if (!object || (kind_ == ViewKind::kPhysical && hint == kHintCacheChanged)) return;
      tree_model_->RefreshObject(object);
      list_model_->RefreshObject(object);
      break;
    case kHintConfigReloaded:
      tree_model_->Rebuild();
      list_->resizeColumnsToContents();
      break;
    default: break;
  }
}

// On the tree tab the current index decides. On the list tab the first selected row is used: its
// proxy index is mapped back to the list model's row before the object is looked up. With no
// selected row the result is null.
RUIData* ConfigView::Selected() const {
  if (tabs_->currentIndex() == 0) return tree_model_->ObjectAt(tree_->currentIndex());
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  return list_model_->ObjectAt(sorted_->mapToSource(rows.first()).row());
}

// Selects the object in both views so that switching tabs keeps the selection. The list is
// searched row by row, mapping each sorted row back to its source row, because sorting changes the
// row order.
void ConfigView::Select(const RUIData* object) {
  const QModelIndex i = tree_model_->IndexOf(object);
  tree_->setCurrentIndex(i);
  for (int r = 0; r < sorted_->rowCount(); ++r) {
    const QModelIndex s = sorted_->index(r, 0);
    if (list_model_->ObjectAt(sorted_->mapToSource(s).row()) == object)
      list_->selectionModel()->select(s, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void ConfigView::ShowTab(int tab) { tabs_->setCurrentIndex(tab); }

void ConfigView::ContextMenu(const QPoint& at, QAbstractItemView* view) {
  // A click on empty space leaves the object null, and the menu is then built for no object.
  const QModelIndex hit = view->indexAt(at);
  RUIData* object = nullptr;
  if (hit.isValid()) {
    // The clicked item becomes current, so Selected and the menu agree on the object.
    view->setCurrentIndex(hit);
    object = static_cast<RUIData*>(hit.data(kObjectRole).value<void*>());
  }
  // Timers run inside the menu's loop, and a reload there destroys every object: only
  // the key is kept across it, and the object chosen is looked up again afterwards.
  const HeldObject held(object);
  QMenu menu(this);
  if (build_menu) build_menu(menu, object);
  QAction* chosen = menu.exec(view->viewport()->mapToGlobal(at));
  // The menu was dismissed, or the window set no run callback: nothing is done.
  if (!chosen || !run) return;
  RUIData* now = held.Find(doc_);
  if (!held.HoldsNothing() && !now) return;  // its element has gone: nothing to act on
  run(chosen->data().toUInt(), now);
}

// The Delete key is consumed in both views even when nothing is selected or DeleteKeyCommand
// returns 0, so it never reaches the views' own handling.
bool ConfigView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == tree_ || watched == list_)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Delete) {
      RUIData* o = Selected();
      if (const uint32_t command = DeleteKeyCommand(o); command && run) run(command, o);
      return true;  // handled, with or without a selection
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vmr::console::config::ui
