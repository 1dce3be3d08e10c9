// The owner-drawn event list of the current and historic logs: a report list with
// one selection bar per row, single selection that stays visible without focus (in
// light grey), columns Date, Time, Name, Severity and Description, sorting by a
// click on a header, Detail on a double click.
#pragma once

#include <QTableView>

#include "console/monitor/ui/item_models.h"

namespace vmr::console::ui {

class EventTable : public QTableView {
  Q_OBJECT
 public:
  EventTable(EventViewModel& model, QWidget* parent = nullptr);
  EventItemModel& Items() { return items_; }
  // Selects the model's selected row in the list and scrolls to it.
  void ShowSelection();

 Q_SIGNALS:
  void detailRequested(int row);
  // The last row became visible (a historic log then reads its next batch).
  void lastRowShown();
  // Tab: the other pane of the window.
  void switchPane();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void CheckLastRow();
  EventItemModel items_;
  EventViewModel& model_;
};

}  // namespace vmr::console::ui
