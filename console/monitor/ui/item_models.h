// Qt item models over the monitor's Qt-free models: the server list and an event
// list. They hold no data of their own; sorting and filtering are the models'
// (their rules are the console's, not Qt's), and every change arrives row by row
// through the models' hooks, so a list of 10,000 events stays smooth.
#pragma once

#include <QAbstractTableModel>

#include "console/monitor/event_view_model.h"
#include "console/monitor/server_view_model.h"

namespace vmr::console::ui {

// The state image a server item shows in front of its state picture.
inline constexpr int kServerNotMarked = 1;
inline constexpr int kServerMarked = 2;

// Column 0's decoration is the item's state image and state picture (see
// StatedPicture); the picture is large in icon view, small in report view.
class ServerItemModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ServerItemModel(ServerViewModel& model, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  void sort(int column, Qt::SortOrder order) override;
  ServerViewModel& Model() { return model_; }
  // Icon view shows the large pictures, report view the small ones.
  void SetLargeIcons(bool large);

 private:
  ServerViewModel& model_;
  bool large_ = true;
};

class EventItemModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit EventItemModel(EventViewModel& model, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  void sort(int column, Qt::SortOrder order) override;
  EventViewModel& Model() { return model_; }

 private:
  EventViewModel& model_;
};

}  // namespace vmr::console::ui
