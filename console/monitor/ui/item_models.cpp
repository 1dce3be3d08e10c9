/*
 * Adapts the Qt-free server and event view models to Qt's table-model interface so that list,
 * table and icon views can show them. Each adapter keeps only a reference to its view model and
 * answers rowCount, data and headerData by asking that model. The server adapter is told about
 * changes through a single `changed` hook and resets the whole table. The event adapter maps the
 * model's insert, remove, reset and row hooks onto Qt's matching begin/end calls. Sorting is
 * passed to the view model's SortBy.
 */
#include "console/monitor/ui/item_models.h"

#include "console/monitor/ui/pictures.h"

namespace vmr::console::ui {

ServerItemModel::ServerItemModel(ServerViewModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {
  // Every server-model change becomes a full reset: views drop their indexes and selection and
  // query every row again.
  model_.changed = [this] {
    beginResetModel();
    endResetModel();
  };
}

void ServerItemModel::SetLargeIcons(bool large) {
  large_ = large;
  // Only column 0 carries a picture, so only that column's decoration role is refreshed. An empty
  // list is skipped because index(rowCount() - 1, 0) would then be index(-1, 0), which is invalid.
  if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

int ServerItemModel::rowCount(const QModelIndex& parent) const {
  // The model is a flat table: a valid parent means a child level, and this model has none.
  return parent.isValid() ? 0 : model_.RowCount();
}

int ServerItemModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kServerColumns;
}

QVariant ServerItemModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  switch (role) {
    case Qt::DisplayRole:
      return FromStd(model_.Text(row, index.column()));
    case Qt::DecorationRole: {
      if (index.column() != 0) return {};
      // Column 0's decoration combines the server's state pictures with the mark image. The marked
      // row gets kServerMarked and all other rows get kServerNotMarked.
      const ServerStatePictures p = PicturesOfState(model_.State(row));
      const int mark = model_.MarkedRow() == row ? kServerMarked : kServerNotMarked;
      // The large_ flag picks both the picture and the pixel size: the large one at 32 in icon
      // view, the small one at 16 in report view. Each pair goes through ServerRowPicture's cache.
      return large_ ? ServerRowPicture(mark, p.large, 32) : ServerRowPicture(mark, p.small, 16);
    }
    case Qt::ToolTipRole: {
      const std::string tip = model_.ToolTip(row);
      // An empty tip yields a null QVariant, so the view shows no tooltip rather than an empty
      // one.
      return tip.empty() ? QVariant() : QVariant(FromStd(tip));
    }
    default:
      return {};
  }
}

QVariant ServerItemModel::headerData(int section, Qt::Orientation o, int role) const {
  // Only horizontal display headers carry text; vertical headers and other roles get a null
  // QVariant.
  if (o == Qt::Horizontal && role == Qt::DisplayRole) return FromStd(ServerViewModel::ColumnTitle(section));
  return {};
}

// The Qt sort order is not passed on; SortBy receives only the column.
void ServerItemModel::sort(int column, Qt::SortOrder) { model_.SortBy(column); }

EventItemModel::EventItemModel(EventViewModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {
  // The view model brackets each insertion with before_insert(first, last) and after_insert. These
  // map one-to-one onto beginInsertRows/endInsertRows on the root, so a view updates only the new
  // rows.
  model_.before_insert = [this](int first, int last) { beginInsertRows({}, first, last); };
  model_.after_insert = [this] { endInsertRows(); };
  model_.before_remove = [this](int first, int last) { beginRemoveRows({}, first, last); };
  model_.after_remove = [this] { endRemoveRows(); };
  model_.before_reset = [this] { beginResetModel(); };
  model_.after_reset = [this] { endResetModel(); };
  // One changed row refreshes every column of that row, from 0 to kEventColumns - 1.
  model_.row_changed = [this](int row) {
    Q_EMIT dataChanged(index(row, 0), index(row, kEventColumns - 1));
  };
}

int EventItemModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : model_.RowCount();
}

int EventItemModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kEventColumns;
}

QVariant EventItemModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  if (role == Qt::DisplayRole) return FromStd(model_.Text(row, index.column()));
  if (role == Qt::DecorationRole && index.column() == 0) {
    // The event's decoration combines its mark picture with its severity picture, cached by
    // EventRowPicture.
    return EventRowPicture(model_.Mark(row), model_.SeverityPicture(row));
  }
  return {};
}

QVariant EventItemModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole) return FromStd(EventViewModel::ColumnTitle(section));
  return {};
}

void EventItemModel::sort(int column, Qt::SortOrder) { model_.SortBy(column); }

}  // namespace vmr::console::ui
