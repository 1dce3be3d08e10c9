// A tree control for the tests: records what the document inserts.
#pragma once

#include <string>
#include <vector>

#include "console/config/document/sc_doc.h"

namespace vmr::console::config {

class TreeRecorder : public ConfigTreeSink {
 public:
  struct Node {
    Item parent;
    std::string label;
    int image;
    int has_children;
    RUIData* data;
  };
  Item Insert(Item parent, const std::string& label, int image, int has_children,
              RUIData* data) override {
    nodes.push_back(Node{parent, label, image, has_children, data});
    return nodes.size();  // handles start at 1; 0 is the top level
  }
  const Node& At(Item item) const { return nodes.at(item - 1); }
  // The labels of the items below `parent`, in order.
  std::vector<std::string> Labels(Item parent) const {
    std::vector<std::string> out;
    for (const Node& n : nodes)
      if (n.parent == parent) out.push_back(n.label);
    return out;
  }
  std::vector<Item> ChildrenOf(Item parent) const {
    std::vector<Item> out;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].parent == parent) out.push_back(i + 1);
    return out;
  }
  // One line per item, indented by depth: "label [image]".
  std::string Dump() const {
    std::string out;
    DumpBelow(0, 0, out);
    return out;
  }

  std::vector<Node> nodes;

 private:
  void DumpBelow(Item parent, int depth, std::string& out) const {
    for (Item i : ChildrenOf(parent)) {
      out += std::string(2 * depth, ' ') + At(i).label + " [" + std::to_string(At(i).image) + "]\n";
      DumpBelow(i, depth + 1, out);
    }
  }
};

}  // namespace vmr::console::config
