/*
 * Checks the collectable machinery end to end on two small classes registered for each test. A
 * tree holding a leaf, a null and an empty node is saved and rebuilt with the right classes. The
 * factory must refuse taken ids and forget removed ones. Four damaged byte images must each fail
 * with ok false. Records are built in memory, so nothing touches the disk.
 */
#include "platform/persist/collectable.h"

#include <gtest/gtest.h>

namespace vmr::persist {
namespace {

// Stored in little-endian order, so 0x7002 appears in the byte images below as 0x02, 0x70.
constexpr ClassId kLeafId = 0x7001;
constexpr ClassId kNodeId = 0x7002;

class Leaf : public Collectable {
 public:
  ClassId IsA() const override { return kLeafId; }
  void SaveGuts(RecordFile& f) const override { f.Write(value); }
  bool RestoreGuts(RecordFile& f) override { return f.Read(value); }
  uint32_t value = 0;
};

// Holds its children as an ordered collection, so restoring a Node recurses through RestoreOrdered
// and counts toward the depth limit.
class Node : public Collectable {
 public:
  ClassId IsA() const override { return kNodeId; }
  void SaveGuts(RecordFile& f) const override {
    std::vector<const Collectable*> v;
    for (auto& c : children) v.push_back(c.get());
    SaveOrdered(f, v);
  }
  bool RestoreGuts(RecordFile& f) override { return RestoreOrdered(f, children); }
  std::vector<std::unique_ptr<Collectable>> children;
};

class PersistCollectableTest : public ::testing::Test {
 protected:
  // These are fixture members, so the classes are added before each test body and removed after
  // it.
  FactoryRegistration leaf_{kLeafId, "Leaf", [] { return std::make_unique<Leaf>(); }};
  FactoryRegistration node_{kNodeId, "Node", [] { return std::make_unique<Node>(); }};
};

TEST_F(PersistCollectableTest, RecursiveStoreRebuildsTheClasses) {
  Node root;
  auto leaf = std::make_unique<Leaf>();
  leaf->value = 42;
  root.children.push_back(std::move(leaf));
  // Stored as the nil class id and restored as an empty slot, with ok still true.
  root.children.push_back(nullptr);
  root.children.push_back(std::make_unique<Node>());
  auto f = RecordFile::InMemory();
  SaveRecursive(*f, &root);
  // Writing left the cursor at the end, and the restore must start from the first byte.
  f->SeekToBegin();
  auto back = RestoreRecursiveAs<Node>(*f);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->children.size(), 3u);
  auto* l = dynamic_cast<Leaf*>(back->children[0].get());
  ASSERT_TRUE(l);
  EXPECT_EQ(l->value, 42u);
  EXPECT_EQ(back->children[1], nullptr);
  EXPECT_TRUE(dynamic_cast<Node*>(back->children[2].get()));
}

TEST_F(PersistCollectableTest, FactoryRefusesTakenIdsAndForgetsRemovedOnes) {
  EXPECT_FALSE(Factory::Global().Add(kLeafId, "Other", [] { return std::make_unique<Leaf>(); }));
  EXPECT_EQ(Factory::Global().NameOf(kLeafId), "Leaf");
  {
    FactoryRegistration temp(0x7003, "Temp", [] { return std::make_unique<Leaf>(); });
    EXPECT_TRUE(Factory::Global().Has(0x7003));
  }
  EXPECT_FALSE(Factory::Global().Has(0x7003));
}

struct BadFile {
  const char* what;
  std::vector<uint8_t> bytes;
};

TEST_F(PersistCollectableTest, DamagedInputFailsCleanly) {
  std::vector<uint8_t> deep;
  // Each six-byte step is a node id and a count of one, so 100 levels far exceed kMaxDepth: the
  // 33rd nested restore fails, and the failure travels up through every RestoreOrdered.
  for (int i = 0; i < 100; ++i) {
    deep.insert(deep.end(), {0x02, 0x70, 1, 0, 0, 0});  // a node holding one node ...
  }
  // The cases are id 0x7999, which nobody added; a leaf id followed by only two of the four value
  // bytes; and a count of 0x0FFFFFFF against two bytes left, where the limit is 2 / 2 = 1.
  const BadFile cases[] = {
      {"unknown class", {0x99, 0x79}},
      {"cut inside a leaf", {0x01, 0x70, 1, 2}},
      {"count beyond the bytes", {0x02, 0x70, 0xff, 0xff, 0xff, 0x0f, 0x01, 0x70}},
      {"nesting too deep", deep},
  };
  for (const auto& c : cases) {
    auto f = RecordFile::InMemory(c.bytes);
    // Starts true so the test shows that the restore clears it on every failing path.
    bool ok = true;
    EXPECT_EQ(RestoreRecursive(*f, &ok), nullptr) << c.what;
    EXPECT_FALSE(ok) << c.what;
  }
  // A leaf where a node is expected is refused by the typed restore.
  Leaf leaf;
  auto f = RecordFile::InMemory();
  SaveRecursive(*f, &leaf);
  f->SeekToBegin();
  // RestoreRecursive succeeds here, and only the dynamic_cast in RestoreRecursiveAs turns the leaf
  // down.
  EXPECT_EQ(RestoreRecursiveAs<Node>(*f), nullptr);
}

}  // namespace
}  // namespace vmr::persist
