// The create-spare, force-spare and expand-and-migrate models driven without a
// screen, over adapters stated as facts.
#include <gtest/gtest.h>

#include "console/config/dialogs/expand_migrate.h"
#include "console/config/dialogs/spare_dialogs.h"
#include "console/core/files/string_table.h"
#include "platform/bytes.h"

namespace vmr::console::config {
namespace {

constexpr uint32_t kPool = 0x1, kDedicated = 0x2;

AdapterFacts SpareAdapter(uint32_t flags, std::vector<uint32_t> drive_mb) {
  AdapterFacts a;
  a.element = 2;
  a.flags = flags;
  a.raid_levels = 0xBF;
  a.can_pool_spare = flags & kPool;
  a.can_dedicated_spare = flags & kDedicated;
  for (size_t i = 0; i < drive_mb.size(); ++i) {
    DriveFacts d;
    d.element = static_cast<int32_t>(100 + i);
    d.capacity_blocks = drive_mb[i] << 11;
    a.free_drives.push_back(d);
  }
  ArrayFacts big;
  big.element = 50;
  big.name = "BIG";
  big.member_size_mb = 2000;
  big.takes_dedicated_spare = true;
  a.arrays.push_back(big);
  return a;
}

ConfigFacts One(AdapterFacts a) {
  ConfigFacts f;
  f.adapters.push_back(std::move(a));
  return f;
}

std::vector<int32_t> Elements(const std::vector<const DriveFacts*>& drives) {
  std::vector<int32_t> out;
  for (const DriveFacts* d : drives) out.push_back(d->element);
  return out;
}

TEST(CreateSpareModelTest, KindButtonsFollowTheAdapter) {
  struct Case {
    uint32_t flags;
    bool pool_enabled, dedicated_enabled, dedicated;
  };
  const Case cases[] = {
      {kPool | kDedicated, true, true, false},
      {kDedicated, false, true, true},
      {kPool, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    CreateSpareModel m(One(SpareAdapter(c.flags, {3000, 1000})));
    EXPECT_EQ(m.Enabling().pool_enabled, c.pool_enabled);
    EXPECT_EQ(m.Enabling().dedicated_enabled, c.dedicated_enabled);
    EXPECT_EQ(m.Dedicated(), c.dedicated);
  }
  // An adapter that offers neither kind is not listed at all.
  CreateSpareModel none(One(SpareAdapter(0, {3000})));
  EXPECT_EQ(none.Adapter(), nullptr);
  EXPECT_FALSE(none.Enabling().pool_enabled || none.Enabling().dedicated_enabled || none.Enabling().ok_enabled);
  EXPECT_EQ(none.Ok().text, "You must select a Drive for this operation");
}

TEST(CreateSpareModelTest, DedicatedSpareListsOnlyDrivesAsLargeAsTheMembers) {
  CreateSpareModel m(One(SpareAdapter(kPool | kDedicated, {3000, 1000, 2000})));
  EXPECT_EQ(Elements(m.Drives()), (std::vector<int32_t>{100, 101, 102}));
  m.SetDedicated(true);
  EXPECT_EQ(m.RequiredMb(), 2000u);
  EXPECT_EQ(Elements(m.Drives()), (std::vector<int32_t>{100, 102}));
  m.SelectDrive(1);
  ASSERT_FALSE(m.Ok());
  EXPECT_EQ(m.Code(), 6u);
  const CreateSpareRequest r = m.Request();
  EXPECT_EQ(platform::LoadU32(r.data()), 102u);
  EXPECT_EQ(platform::LoadU32(r.data() + 4), 50u);
  EXPECT_EQ(platform::LoadU32(r.data() + 8), 0u);

  m.SetDedicated(false);
  m.SelectDrive(1);
  ASSERT_FALSE(m.Ok());
  EXPECT_EQ(m.Code(), 41u);
  EXPECT_EQ(m.Request(), (CreateSpareRequest{101, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CreateSpareModelTest, DedicatedWithoutAnArrayThatTakesOneOffersNothing) {
  AdapterFacts a = SpareAdapter(kPool | kDedicated, {3000});
  a.arrays[0].takes_dedicated_spare = false;
  CreateSpareModel m(One(a));
  m.SetDedicated(true);
  EXPECT_TRUE(m.Drives().empty());
  EXPECT_FALSE(m.Enabling().ok_enabled);
  EXPECT_FALSE(m.Enabling().drives_enabled);
  EXPECT_EQ(m.Ok().id, kCfgNoDriveSelected);
  // The list is empty only because of the kind: both kinds stay enabled, and Pool
  // brings the free drive back.
  EXPECT_TRUE(m.Enabling().pool_enabled);
  EXPECT_TRUE(m.Enabling().dedicated_enabled);
  m.SetDedicated(false);
  EXPECT_FALSE(m.Dedicated());
  EXPECT_EQ(Elements(m.Drives()), (std::vector<int32_t>{100}));
  EXPECT_TRUE(m.Enabling().ok_enabled);
  // An adapter without a free drive opens with both kinds disabled.
  CreateSpareModel no_drives(One(SpareAdapter(kPool | kDedicated, {})));
  EXPECT_FALSE(no_drives.Enabling().pool_enabled || no_drives.Enabling().dedicated_enabled ||
               no_drives.Enabling().ok_enabled);
}

// Opened for one array, the dialog hides drives smaller than that array's members.
TEST(CreateSpareModelTest, PresetArrayHidesSmallerDrives) {
  AdapterFacts a = SpareAdapter(kPool | kDedicated, {3000, 1000});
  ArrayFacts small;
  small.element = 51;
  small.name = "SMALL";
  small.member_size_mb = 500;
  small.takes_dedicated_spare = true;
  a.arrays.push_back(small);
  CreateSpareModel m(One(a), 50);
  EXPECT_TRUE(m.Dedicated());
  EXPECT_FALSE(m.Enabling().pool_enabled);
  ASSERT_GE(m.ArrayIndex(), 0);
  EXPECT_EQ(m.Arrays()[m.ArrayIndex()]->name, "BIG");
  EXPECT_EQ(Elements(m.Drives()), (std::vector<int32_t>{100}));
  m.SetDedicated(false);  // no effect in this mode
  EXPECT_TRUE(m.Dedicated());
}

TEST(ForceSpareModelTest, OffersTheMembersOnly) {
  ArrayFacts a;
  DriveFacts d;
  d.element = 4;
  a.members.push_back(d);
  d.element = 5;
  a.members.push_back(d);
  ForceSpareModel m(&a);
  EXPECT_EQ(m.Chosen(), 4);
  m.Select(1);
  EXPECT_EQ(m.Chosen(), 5);
  ForceSpareModel none(nullptr);
  EXPECT_FALSE(none.Enabled());
  EXPECT_EQ(none.Chosen(), -1);
}

AdapterFacts ExpandAdapter(uint32_t migration, uint32_t flags2 = 0) {
  AdapterFacts a;
  a.raid_levels = 0xBF;
  a.migration = migration;
  a.flags2 = flags2;
  for (int i = 0; i < 4; ++i) {
    DriveFacts d;
    d.element = 100 + i;
    d.capacity_blocks = 1000u << 11;
    a.free_drives.push_back(d);
  }
  return a;
}

ArrayFacts ExpandArray(uint32_t type, uint32_t members) {
  ArrayFacts a;
  a.element = 29;
  a.raid_type = type;
  a.member_count = members;
  a.member_size_mb = 1000;
  a.member_blocks = 1000u << 11;
  // What the service reports: a RAID 5 keeps one member's worth for parity.
  a.capacity_mb = (type == 7 ? members - 1 : members) * 1000;
  return a;
}

// A drive joins an array only when it holds a whole member: a smaller one (even by a
// block) is not offered, cannot be chosen, and the dialog says why it is missing.
TEST(ExpandMigrateModelTest, OffersOnlyDrivesThatHoldAWholeMember) {
  AdapterFacts a = ExpandAdapter(0);
  a.free_drives[1].capacity_blocks = (1000u << 11) - 1;
  a.free_drives[2].capacity_blocks = 500u << 11;
  a.free_drives[3].capacity_blocks = 2000u << 11;
  ExpandMigrateModel m(a, ExpandArray(7, 3));
  std::vector<int32_t> offered;
  for (const DriveFacts& d : m.Drives()) offered.push_back(d.element);
  EXPECT_EQ(offered, (std::vector<int32_t>{100, 103}));
  EXPECT_EQ(m.SmallerDrivesNote(),
            "Drives smaller than the array's members (1000 MB) are not listed: they cannot be added.");
  m.Choose({100, 101, 102, 103});
  EXPECT_EQ(m.Chosen(), (std::vector<int32_t>{100, 103}));
  EXPECT_EQ(m.TargetMembers(), 5u);
  EXPECT_EQ(m.TargetCapacityMb(), 4000u);

  ExpandMigrateModel all_fit(ExpandAdapter(0), ExpandArray(7, 3));
  EXPECT_EQ(all_fit.Drives().size(), 4u);
  EXPECT_EQ(all_fit.SmallerDrivesNote(), "");
}

TEST(ExpandMigrateModelTest, TargetsByArrayAndChosenDrives) {
  struct Case {
    uint32_t type;
    uint32_t members;
    int chosen;
    uint32_t migration;
    uint32_t flags2;
    std::vector<int> targets;
    uint32_t target_type;
    uint32_t capacity;
  };
  const Case cases[] = {
      {3, 2, 2, 0x2, 0, {kRowRaid01}, 6, 2000},
      {3, 2, 2, 0x0, 0, {}, 0, 0},
      {1, 2, 1, {}, 0, {kRowRaid0}, 1, 3000},
      {1, 2, 1, 0x1, 0, {kRowRaid0, kRowRaid5}, 7, 2000},
      {7, 3, 0, 0, 0, {kRowRaid5}, 7, 2000},
      {8, 1, 2, 0, 0, {}, 0, 0},
      {8, 1, 2, 0, 0x4000, {kRowVolume}, 8, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 100 + c.chosen);
    ExpandMigrateModel m(ExpandAdapter(c.migration, c.flags2), ExpandArray(c.type, c.members));
    std::vector<int32_t> chosen;
    for (int i = 0; i < c.chosen; ++i) chosen.push_back(100 + i);
    m.Choose(chosen);
    EXPECT_EQ(m.Targets(), c.targets);
    EXPECT_EQ(m.TargetType(), c.target_type);
    EXPECT_EQ(m.TargetCapacityMb(), c.capacity);
    EXPECT_EQ(m.Ok().id, c.targets.empty() ? kCfgNoTargetLevel : 0u);
  }
}

// Nothing added and the type kept: the target is the array as it stands, its capacity
// as the service reports it (not one worked out again from a member size rounded to
// whole megabytes).
TEST(ExpandMigrateModelTest, WithNoDriveAddedTheTargetCapacityIsTheCurrentOne) {
  ArrayFacts array = ExpandArray(7, 3);
  array.member_size_mb = 52098;  // 52,099 MB less the part each member keeps
  array.capacity_mb = 104198;
  ExpandMigrateModel m(ExpandAdapter(0), array);
  m.Choose({});
  EXPECT_EQ(m.TargetType(), 7u);
  EXPECT_EQ(m.TargetCapacityMb(), 104198u);
}

// Every selection change (also one made with the keyboard) reaches the model: the
// drives sent are always the drives selected.
TEST(ExpandMigrateModelTest, ChosenDrivesFollowEverySelection) {
  ExpandMigrateModel m(ExpandAdapter(0), ExpandArray(7, 3));
  m.Choose({101, 100});
  EXPECT_EQ(m.Chosen(), (std::vector<int32_t>{100, 101}));
  EXPECT_EQ(m.TargetMembers(), 5u);
  m.Choose({103});
  EXPECT_EQ(m.Chosen(), (std::vector<int32_t>{103}));
  EXPECT_EQ(m.TargetMembers(), 4u);
  EXPECT_EQ(m.TargetCapacityMb(), 3000u);
}

TEST(ExpandMigrateModelTest, ChoosingPastTheAdaptersMaximumRemovesTheLevel) {
  AdapterFacts a = ExpandAdapter(0);
  a.max_by_code[7] = 4;
  ExpandMigrateModel m(a, ExpandArray(7, 3));
  m.Choose({100});
  EXPECT_EQ(m.TargetType(), 7u);
  m.Choose({100, 101});
  EXPECT_TRUE(m.Targets().empty());
  EXPECT_EQ(m.Ok().text, "There is no available target RAID level for the selected number of drives.");
}

TEST(ExpandMigrateModelTest, ScheduleStartsWithTheExpansionsFlags) {
  ExpandMigrateModel m(ExpandAdapter(0), ExpandArray(7, 3));
  EXPECT_EQ(platform::LoadU32(m.Schedule().data() + 1), 2112u);
}

}  // namespace
}  // namespace vmr::console::config
