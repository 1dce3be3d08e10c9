// Marking a server with a click on its state image, in the System Monitor's icon
// and report views. The delegate only finds the click; the server view model keeps
// the mark.
//
// What a caller may rely on: a left-button release on the state image of column 0
// that was pressed on the same item calls `state_clicked` with the row, once per
// click, and the view does nothing else with that release (the press before it
// selects the row as any press does); every other mouse event goes on as the view
// handles it.
#pragma once

#include <QAbstractItemView>
#include <QStyledItemDelegate>
#include <functional>

namespace vmr::console::ui {

class ServerMarkDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Where `view` draws the state image of `row`, in its viewport's coordinates;
  // empty for a row it does not show.
  QRect StateArea(const QAbstractItemView& view, int row) const;

  std::function<void(int row)> state_clicked;

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QRect StateAreaIn(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace vmr::console::ui
