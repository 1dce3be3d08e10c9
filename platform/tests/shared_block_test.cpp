#include "platform/shared_block.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/tests/test_util.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

TEST(PlatformSharedBlockTest, CreateThenOpenSeeTheSameZeroedBytes) {
  testing::TempRoot root;
  bool existed = true;
  auto a = SharedBlock::Create("VMR Block", 1659, &existed);
  ASSERT_TRUE(a);
  EXPECT_FALSE(existed);
  EXPECT_EQ(a->size(), 1659u);
  EXPECT_TRUE(std::all_of(a->data(), a->data() + a->size(), [](uint8_t b) { return b == 0; }));

  a->data()[0] = 'z';
  a->data()[1658] = 0x5a;
  auto b = SharedBlock::Create("VMR Block", 100, &existed);
  ASSERT_TRUE(b);
  EXPECT_TRUE(existed);
  EXPECT_EQ(b->size(), 1659u);  // an existing larger block is mapped whole
  auto c = SharedBlock::Open("VMR Block");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->size(), 1659u);
  EXPECT_EQ(b->data()[0], 'z');
  EXPECT_EQ(c->data()[1658], 0x5a);
  c->data()[7] = 7;
  EXPECT_EQ(a->data()[7], 7);
}

TEST(PlatformSharedBlockTest, ASmallerBlockGrowsAndKeepsItsBytes) {
  testing::TempRoot root;
  auto small = SharedBlock::Create("b", 16);
  ASSERT_TRUE(small);
  small->data()[15] = 0xaa;
  bool existed = false;
  auto big = SharedBlock::Create("b", 8192, &existed);
  ASSERT_TRUE(big);
  EXPECT_TRUE(existed);
  EXPECT_EQ(big->size(), 8192u);
  EXPECT_EQ(big->data()[15], 0xaa);
  EXPECT_EQ(big->data()[8191], 0);
}

TEST(PlatformSharedBlockTest, MissingEmptyAndRemovedBlocks) {
  testing::TempRoot root;
  EXPECT_FALSE(SharedBlock::Open("none"));
  EXPECT_FALSE(SharedBlock::Create("empty", 0));
  auto a = SharedBlock::Create("gone", 64);
  ASSERT_TRUE(a);
  SharedBlock::Remove("gone");
  EXPECT_FALSE(SharedBlock::Open("gone"));
  a->data()[63] = 1;  // the view outlives the name
  bool existed = true;
  auto fresh = SharedBlock::Create("gone", 64, &existed);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(existed);
  EXPECT_EQ(fresh->data()[63], 0);
}

TEST(PlatformSharedBlockTest, BytesWrittenByAnotherProcessAreSeen) {
  testing::TempRoot root;
  auto block = SharedBlock::Create("cross", 4096);
  ASSERT_TRUE(block);
  pid_t child = test::ForkChild([] {
    auto mine = SharedBlock::Open("cross");
    if (!mine || mine->size() != 4096) return 1;
    mine->data()[0] = 'z';
    mine->data()[4095] = 'k';
    return 0;
  });
  ASSERT_EQ(test::WaitChild(child), 0);
  EXPECT_EQ(block->data()[0], 'z');
  EXPECT_EQ(block->data()[4095], 'k');
}

}  // namespace
}  // namespace vmr::platform
