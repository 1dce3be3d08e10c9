#include "console/monitor/ui/server_marking.h"

#include <QApplication>
#include <QMouseEvent>

#include "console/monitor/ui/pictures.h"

namespace vmr::console::ui {

namespace {

// The view's own item options (font, icon size, decoration position) are kept by a
// protected member; this opens it to the hit test.
struct ViewOptions : QAbstractItemView {
  using QAbstractItemView::initViewItemOption;
};

}  // namespace

QRect ServerMarkDelegate::StateAreaIn(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  if (index.column() != 0) return {};
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  const QRect picture = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
  if (picture.isEmpty()) return {};
  // The drawn picture is the row's StatedPicture, as large as its rectangle.
  return QRect(picture.left(), picture.bottom() + 1 - kStateImageSize, kStateImageSize,
               kStateImageSize) & picture;
}

QRect ServerMarkDelegate::StateArea(const QAbstractItemView& view, int row) const {
  const QModelIndex index = view.model() ? view.model()->index(row, 0) : QModelIndex();
  if (!index.isValid()) return {};
  QStyleOptionViewItem opt;
  void (QAbstractItemView::*init)(QStyleOptionViewItem*) const = &ViewOptions::initViewItemOption;
  (view.*init)(&opt);
  opt.rect = view.visualRect(index);
  if (opt.rect.isEmpty()) return {};
  return StateAreaIn(opt, index);
}

bool ServerMarkDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  // The view hands the delegate the release of a click that began on the same item.
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        StateAreaIn(option, index).contains(mouse->position().toPoint())) {
      if (state_clicked) state_clicked(index.row());
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace vmr::console::ui
