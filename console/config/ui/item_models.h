// Qt item models over the configuration document's trees: the tree of one view
// (items, labels, pictures, and the object each item carries) and the detail list
// built from it by walking the tree depth first. Both are rebuilt from the document
// when it reloads and refresh one object's row when it changes.
#pragma once

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/config/document/sc_doc.h"

namespace vmr::console::config {
class RUIArray;
}

namespace vmr::console::config::ui {

enum class ViewKind { kPhysical, kLogical };

// The object an index carries (nullptr for the "Spare Pool" node).
inline constexpr int kObjectRole = Qt::UserRole + 1;
// The key the list sorts by.
inline constexpr int kSortRole = Qt::UserRole + 2;

class ConfigTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  ConfigTreeModel(CScDoc& doc, ViewKind kind, QObject* parent = nullptr);
  ~ConfigTreeModel() override;

  void Rebuild();
  void RefreshObject(RUIData* object);
  QModelIndex IndexOf(const RUIData* object) const;
  RUIData* ObjectAt(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Asked before a rename is sent: true to go on. The view sets it.
  std::function<bool(RUIArray&, const std::string& name)> send_rename;
  // Renames the array in place (from the tree or the list): the command bracket, the
  // checks and their messages, and the send. `restore` shows the object's own text
  // again before the command ends (a rebuild may follow). True when renamed.
  bool RenameInPlace(RUIArray& array, const QString& text, const std::function<void()>& restore);
  // The array an item may be renamed from, or nullptr (logical view only).
  RUIArray* RenameableArray(RUIData* object) const;

  struct Node {
    std::string label;
    int image = -1;
    RUIData* data = nullptr;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    int row = 0;
  };
  // Depth first, in item order.
  void Walk(const std::function<void(Node&)>& visit);

 private:
  class Sink;
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOfNode(Node* node) const;

  CScDoc& doc_;
  ViewKind kind_;
  Node root_;
};

class ConfigListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  ConfigListModel(ConfigTreeModel& tree, ViewKind kind, QObject* parent = nullptr);

  void Rebuild();
  void RefreshObject(RUIData* object);
  RUIData* ObjectAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  // The logical list renames an array in place from its first column, as the tree does.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  struct Row {
    RUIData* object;
    RUIDisplayInfo info;
    int image;
  };
  QString Cell(const Row& row, int column) const;

  ConfigTreeModel& tree_;
  ViewKind kind_;
  std::vector<Row> rows_;
};

}  // namespace vmr::console::config::ui
