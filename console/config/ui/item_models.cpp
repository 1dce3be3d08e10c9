/*
 * Puts the configuration document's tree into Qt item models. ConfigTreeModel owns a tree of Node
 * objects that the document fills through Sink, and each QModelIndex carries a raw pointer to its
 * Node. Rebuild frees all nodes, so it sits inside a model reset that tells views to drop their
 * indexes. ConfigListModel turns the same tree into one row per object, depth first. It rebuilds
 * whenever the tree resets and borrows the tree's pictures and rename logic. A rename from either
 * model goes through ConfigTreeModel::RenameInPlace, which then refreshes the affected rows.
 */
#include "console/config/ui/item_models.h"

#include "console/config/objects/ui_array.h"
#include "console/config/ui/pictures.h"
#include "console/config/views/rename.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config::ui {

// Adapts the document's tree-filling calls to Node objects: each Item handed back is a Node
// pointer, so the next Insert can name it as a parent.
class ConfigTreeModel::Sink : public ConfigTreeSink {
 public:
  explicit Sink(Node& root) : root_(root) {}
  Item Insert(Item parent, const std::string& label, int image, int, RUIData* data) override {
    // A null parent means a top-level item under the hidden root.
    Node* p = parent ? reinterpret_cast<Node*>(parent) : &root_;
    auto node = std::make_unique<Node>();
    node->label = label;
    node->image = image;
    node->data = data;
    node->parent = p;
    // The row is the child's position among its siblings, recorded before the push so it equals
    // the new element's index, as index() and parent() expect.
    node->row = static_cast<int>(p->children.size());
    p->children.push_back(std::move(node));
    return reinterpret_cast<Item>(p->children.back().get());
  }

 private:
  Node& root_;
};

ConfigTreeModel::ConfigTreeModel(CScDoc& doc, ViewKind kind, QObject* parent)
    : QAbstractItemModel(parent), doc_(doc), kind_(kind) {
  Rebuild();
}

ConfigTreeModel::~ConfigTreeModel() = default;

// The reset bracket is needed because clearing the children destroys every Node that existing
// indexes point to.
void ConfigTreeModel::Rebuild() {
  beginResetModel();
  root_.children.clear();
  Sink sink(root_);
  if (kind_ == ViewKind::kLogical) doc_.FillLogicalTree(sink);
  else doc_.FillPhysicalTree(sink);
  endResetModel();
}

// Visits every node except the root, each before its own children, and siblings in row order.
void ConfigTreeModel::Walk(const std::function<void(Node&)>& visit) {
  std::function<void(Node&)> walk = [&](Node& n) {
    for (auto& c : n.children) {
      visit(*c);
      walk(*c);
    }
  };
  walk(root_);
}

// Every node carrying the object is updated; an object whose display row cannot be read keeps its
// old label and picture.
void ConfigTreeModel::RefreshObject(RUIData* object) {
  Walk([&](Node& n) {
    if (n.data != object) return;
    object->Refresh();
    RUIDisplayInfo info;
    if (!object->GetDisplayRow(info)) return;
    const RUIImageList& images = kind_ == ViewKind::kLogical ? doc_.LogicalImages() : doc_.PhysicalImages();
    n.label = info.tree_label;
    // The picture is looked up in the image list of this view's kind, and that position is what
    // the data method later uses to pick the picture.
    n.image = images.IndexOf(info.picture);
    const QModelIndex i = IndexOfNode(&n);
    Q_EMIT dataChanged(i, i);
  });
}

ConfigTreeModel::Node* ConfigTreeModel::NodeOf(const QModelIndex& index) const {
  // An invalid index stands for the hidden root, so top-level queries read the root's children.
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&root_);
}

QModelIndex ConfigTreeModel::IndexOfNode(Node* node) const {
  // The root has no index of its own; this is how top-level items report an invalid parent.
  return node == &root_ ? QModelIndex() : createIndex(node->row, 0, node);
}

// Returns the first node in depth-first order that carries the object, or an invalid index when
// none does. The const_cast is there only because Walk is not const.
QModelIndex ConfigTreeModel::IndexOf(const RUIData* object) const {
  QModelIndex found;
  const_cast<ConfigTreeModel*>(this)->Walk([&](Node& n) {
    if (!found.isValid() && n.data == object) found = IndexOfNode(&n);
  });
  return found;
}

RUIData* ConfigTreeModel::ObjectAt(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index)->data : nullptr;
}

QModelIndex ConfigTreeModel::index(int row, int column, const QModelIndex& parent) const {
  Node* p = NodeOf(parent);
  // Only column 0 exists; a bad row or column gives an invalid index instead of reading past the
  // children.
  if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
  return createIndex(row, 0, p->children[row].get());
}

QModelIndex ConfigTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOfNode(NodeOf(child)->parent);
}

int ConfigTreeModel::rowCount(const QModelIndex& parent) const {
  return static_cast<int>(NodeOf(parent)->children.size());
}

int ConfigTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ConfigTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* n = NodeOf(index);
  const RUIImageList& images = kind_ == ViewKind::kLogical ? doc_.LogicalImages() : doc_.PhysicalImages();
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(n->label);
    // An array is edited by its own name rather than by its tree label.
    case Qt::EditRole: {
      const RUIArray* a = n->data ? n->data->As<RUIArray>() : nullptr;
      return QString::fromStdString(a ? a->Name() : n->label);
    }
    case Qt::DecorationRole:
      // A picture position outside the image list shows no picture.
      if (n->image < 0 || n->image >= static_cast<int>(images.Ids().size())) return {};
      return ConfigPixmap(images.Ids()[n->image]);
    case Qt::ToolTipRole: {
      RUIArray* a = n->data ? n->data->As<RUIArray>() : nullptr;
      RUIDisplayInfo info;
      if (!a || !a->GetDisplayRow(info)) return {};
      // Tooltips exist only for arrays whose display row can be read, and they are cut to 255
      // characters.
      std::string tip = std::string(ConsoleString(61598)) + info.status + "   " + info.type;
      if (tip.size() > 255) tip.resize(255);
      return QString::fromStdString(tip);
    }
    case kObjectRole: return QVariant::fromValue(static_cast<void*>(n->data));
    default: return {};
  }
}

RUIArray* ConfigTreeModel::RenameableArray(RUIData* object) const {
  // Renaming is offered only in the logical view, and only for arrays that report they can be
  // renamed.
  RUIArray* a = kind_ == ViewKind::kLogical && object ? object->As<RUIArray>() : nullptr;
  return a && a->CanRename() ? a : nullptr;
}

Qt::ItemFlags ConfigTreeModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractItemModel::flags(index);
  if (RenameableArray(ObjectAt(index))) f |= Qt::ItemIsEditable;
  return f;
}

// Every outcome runs inside one document command. The rename is sent only when the check accepts
// it, the document reports no configuration change, and send_rename is set and returns true.
// restore runs on every path, before EndCommand.
bool ConfigTreeModel::RenameInPlace(RUIArray& array, const QString& text, const std::function<void()>& restore) {
  doc_.BeginCommand();
  const RenameCheck check = CheckRename(doc_, array, text.toStdString());
  bool renamed = false;
  if (!check.accepted) {
    if (check.message) AskUser(check.message.text, 0);
  } else if (!doc_.ConfigChanged() && send_rename && send_rename(array, check.name)) {
    renamed = true;
  }
  // A refused or failed rename shows the object's own text again.
  if (restore) restore();
  doc_.EndCommand(true);
  return renamed;
}

bool ConfigTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  RUIArray* a = ObjectAt(index) ? ObjectAt(index)->As<RUIArray>() : nullptr;
  if (!a) return false;
  // The result tells the view whether the edit was taken; the tree row is refreshed either way.
  return RenameInPlace(*a, value.toString(), [this, a] { RefreshObject(a); });
}

// ---- The detail list. ----

ConfigListModel::ConfigListModel(ConfigTreeModel& tree, ViewKind kind, QObject* parent)
    : QAbstractTableModel(parent), tree_(tree), kind_(kind) {
  Rebuild();
  // Each tree reset rebuilds the list, so its rows never outlive the nodes and objects they were
  // copied from.
  connect(&tree_, &QAbstractItemModel::modelReset, this, &ConfigListModel::Rebuild);
}

void ConfigListModel::Rebuild() {
  beginResetModel();
  rows_.clear();
  tree_.Walk([&](ConfigTreeModel::Node& n) {
    // Nodes without an object, such as the spare-pool node, get no row.
    if (!n.data) return;
    Row r{n.data, {}, n.image};
    n.data->GetDisplayRow(r.info);
    rows_.push_back(std::move(r));
  });
  endResetModel();
}

void ConfigListModel::RefreshObject(RUIData* object) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].object != object) continue;
    // The info is cleared first, so fields this object's GetDisplayRow does not fill are left
    // empty instead of keeping old values.
    rows_[i].info = {};
    object->GetDisplayRow(rows_[i].info);
    Q_EMIT dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), columnCount() - 1));
  }
}

RUIData* ConfigListModel::ObjectAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].object : nullptr;
}

int ConfigListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Six logical and seven physical columns, which must match the field tables in Cell and the header
// tables in headerData.
int ConfigListModel::columnCount(const QModelIndex&) const { return kind_ == ViewKind::kLogical ? 6 : 7; }

QString ConfigListModel::Cell(const Row& r, int column) const {
  const RUIDisplayInfo& i = r.info;
  static const std::string RUIDisplayInfo::*const kLogical[] = {
      &RUIDisplayInfo::list_name, &RUIDisplayInfo::utilization, &RUIDisplayInfo::status,
      &RUIDisplayInfo::capacity, &RUIDisplayInfo::order, &RUIDisplayInfo::type};
  static const std::string RUIDisplayInfo::*const kPhysical[] = {
      &RUIDisplayInfo::list_name, &RUIDisplayInfo::utilization, &RUIDisplayInfo::status,
      &RUIDisplayInfo::capacity, &RUIDisplayInfo::scsi_id, &RUIDisplayInfo::model,
      &RUIDisplayInfo::manufacturer};
  const auto field = kind_ == ViewKind::kLogical ? kLogical[column] : kPhysical[column];
  return QString::fromStdString(i.*field);
}

QVariant ConfigListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& r = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole: return Cell(r, index.column());
    case Qt::EditRole: {
      // The editor of the first column starts with the array's own name.
      const RUIArray* a = index.column() == 0 ? r.object->As<RUIArray>() : nullptr;
      return a ? QString::fromStdString(a->Name()) : Cell(r, index.column());
    }
    case Qt::DecorationRole:
      // The list shows the same picture as the tree node for this object, and none when the tree
      // no longer holds it.
      if (index.column() == 0) return tree_.data(tree_.IndexOf(r.object), Qt::DecorationRole);
      return {};
    case kSortRole: {
      // The first column sorts by row, which keeps the tree's depth-first order.
      if (index.column() == 0) return index.row();
      // Devices sort by their element keys in the "SCSI ID" column.
      if (kind_ == ViewKind::kPhysical && index.column() == 4 && r.object->Class() == UIClass::kScsi)
        return QStringLiteral("%1").arg(r.object->GetKey().Element(), 10, 10, QLatin1Char('0'));
      const QString t = Cell(r, index.column());
      // Empty cells sort as "zzz", so ascending order puts them after any text that compares
      // lower.
      return t.isEmpty() ? QStringLiteral("zzz") : t;
    }
    case kObjectRole: return QVariant::fromValue(static_cast<void*>(r.object));
    default: return {};
  }
}

Qt::ItemFlags ConfigListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == 0 && tree_.RenameableArray(ObjectAt(index.row())))
    f |= Qt::ItemIsEditable;
  return f;
}

bool ConfigListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != 0) return false;
  RUIArray* a = ObjectAt(index.row()) ? ObjectAt(index.row())->As<RUIArray>() : nullptr;
  if (!a) return false;
  // After a rename attempt the list row and the tree node are both refreshed, since the edit began
  // in the list.
  return tree_.RenameInPlace(*a, value.toString(), [this, a] {
    RefreshObject(a);
    tree_.RefreshObject(a);
  });
}

QVariant ConfigListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const uint32_t kLogical[] = {61292, 61291, 61241, 61242, 61284, 61243};
  static const uint32_t kPhysical[] = {61292, 61291, 61241, 61242, 61283, 61290, 61282};
  if (section < 0 || section >= columnCount()) return {};
  return Text(kind_ == ViewKind::kLogical ? kLogical[section] : kPhysical[section]);
}

}  // namespace vmr::console::config::ui
