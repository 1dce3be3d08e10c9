/*
 * A table view over an EventViewModel, through an EventItemModel it owns. User actions go into the
 * model: a header click sorts, a change of current row selects, and a double click or Enter asks
 * for detail. Model resets and insertions come back through ShowSelection. Scrolling, resizing,
 * resets and insertions each schedule CheckLastRow, which emits lastRowShown once the last row is
 * within the viewport, and Tab emits switchPane instead of moving focus.
 */
#include "console/monitor/ui/event_table.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

namespace vmr::console::ui {

EventTable::EventTable(EventViewModel& model, QWidget* parent)
    : QTableView(parent), items_(model), model_(model) {
  // The view points at the member items_, which lives exactly as long as the table.
  setModel(&items_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setShowGrid(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setIconSize(QSize(36, 16));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  // Fixed rows: the view never measures its rows, so 10,000 of them stay quick.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is the font height plus 4 pixels, the same for every row.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(true);
  // A width of 0 or less keeps Qt's default. Column 0 gets 40 pixels extra, so a width of 80
  // becomes 120.
  for (int c = 0; c < kEventColumns; ++c) {
    if (kEventColumnWidths[c] > 0) {
      horizontalHeader()->resizeSection(c, c == 0 ? kEventColumnWidths[c] + 40 : kEventColumnWidths[c]);
    }
  }
  horizontalHeader()->setStretchLastSection(true);
  // A selected row without focus: light grey with the window's text colour.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(192, 192, 192));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::WindowText));
  setPalette(p);

  // Sorting reorders the rows, so the model's selected row is selected again and scrolled into
  // view.
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    model_.SortBy(column);
    ShowSelection();
  });
  connect(this, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { Q_EMIT detailRequested(index.row()); });
  // ShowSelection's setCurrentIndex also lands here, passing back the row the model already holds.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { model_.Select(current.row()); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { CheckLastRow(); });
  connect(&items_, &QAbstractItemModel::modelReset, this, [this] {
    ShowSelection();
    CheckLastRow();
  });
  // Only a view with no current row gets the model's selection, so new rows don't move a selection
  // the user already has.
  connect(&items_, &QAbstractItemModel::rowsInserted, this, [this] {
    if (!selectionModel()->currentIndex().isValid()) ShowSelection();
    CheckLastRow();
  });
}

// A negative selected row leaves the view as it is.
void EventTable::ShowSelection() {
  const int row = model_.SelectedRow();
  if (row < 0) return;
  const QModelIndex index = items_.index(row, 0);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

// A last row counts as shown when its top lies within the viewport's height. Each call queues its
// own check, so several calls can emit several times.
void EventTable::CheckLastRow() {
  // Deferred: the rows' geometry is known only after layout.
  QTimer::singleShot(0, this, [this] {
    const int rows = items_.rowCount();
    if (rows == 0) return;
    const QRect last = visualRect(items_.index(rows - 1, 0));
    if (last.isValid() && last.top() < viewport()->height()) Q_EMIT lastRowShown();
  });
}

void EventTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  CheckLastRow();
}

// Tab and Backtab never move focus inside the table; both report that they were handled.
bool EventTable::focusNextPrevChild(bool) {
  Q_EMIT switchPane();
  return true;
}

// Enter with no selection is swallowed; every other key goes to the table view.
void EventTable::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (model_.SelectedRow() >= 0) Q_EMIT detailRequested(model_.SelectedRow());
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace vmr::console::ui
