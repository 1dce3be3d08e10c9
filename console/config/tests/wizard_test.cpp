// The create-array wizard's model driven without a screen: which RAID levels a member
// count allows, the name checks, the Advanced page's choices, a refused Finish, and
// the create request's bytes for a table of choices.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/config/performance/performance_store.h"
#include "console/config/wizard/create_array_wizard.h"
#include "console/config/wizard/create_request.h"
#include "console/core/files/string_table.h"
#include "platform/bytes.h"

namespace vmr::console::config {
namespace {

// The default level mask for every adapter built here. Cases below replace it with single bits to
// test one level at a time.
constexpr uint32_t kAllLevels = 0xBF;
// Set in flags2. In the member-count table it is what lets a single member offer RAID 0 next to
// the volume.
constexpr uint32_t kSingleDrive = 0x80;     // option word
constexpr uint32_t kDedicated = 0x2;        // capability word
// ORed into flags. Without it the Advanced page hides the cache offer entirely (the "no caching"
// case).
constexpr uint32_t kCaching = 0x2000;
// With caching but without this bit, the page offers only the box (the "box only" cases).
constexpr uint32_t kAssignable = 0x10;      // option word
// Sets both LUN option bits, so any adapter given it offers the LUN choice.
constexpr uint32_t kLunChoosable = 0x600;   // option word

// An adapter with `drives` free drives of `mb` MB each (elements 100, 101, ...).
AdapterFacts MakeAdapter(int drives, uint32_t mb = 1000, uint32_t levels = kAllLevels) {
  AdapterFacts a;
  a.element = 2;
  a.text = "Adapter  Test";
  a.raid_levels = levels;
  a.flags = kDedicated;
  // These limits are the baseline that many expectations rest on. For example, stripes of 8 to 128
  // KB give the default list {8, 16, 32, 64, 128}.
  a.max_members_per_array = 16;
  a.max_dedicated_spares = 4;
  a.max_arrays = 8;
  a.min_stripe_kb = 8;
  a.max_stripe_kb = 128;
  a.can_create_array = true;
  for (int i = 0; i < drives; ++i) {
    DriveFacts d;
    d.element = 100 + i;
    // mb << 11 is mb × 2048 blocks: the default 1000 MB gives 2048000, which the request test
    // expects when drive 100 is the only member.
    d.capacity_blocks = mb << 11;
    d.location = "Channel A, SCSI ID " + std::to_string(i);
    d.vendor = "V";
    d.product = "P";
    a.free_drives.push_back(d);
  }
  return a;
}

// Wraps the adapter as the only adapter of a configuration whose other counts stay at their
// defaults.
ConfigFacts Facts(AdapterFacts a) {
  ConfigFacts f;
  f.adapters.push_back(std::move(a));
  return f;
}

// Element ids start at 100 + from, matching MakeAdapter's numbering; FirstDrives(2, 3) gives {103,
// 104}.
std::vector<int32_t> FirstDrives(int n, int from = 0) {
  std::vector<int32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(100 + from + i);
  return out;
}

// A wizard with `n` members added.
CreateArrayWizard WithMembers(AdapterFacts a, int n, RUIPerformanceStore* store = nullptr) {
  // Activates the Members page before adding, the order every test here follows before Add.
  CreateArrayWizard w(Facts(std::move(a)), store);
  w.ActivateMembers();
  w.Add(FirstDrives(n));
  return w;
}

TEST(CreateArrayWizardTest, NoAdapterThatCanTakeAnArrayFailsTheWizard) {
  AdapterFacts a = MakeAdapter(3);
  a.can_create_array = false;
  // With can_create_array false the constructor already marks the wizard failed, before any page
  // is activated.
  CreateArrayWizard w(Facts(a), nullptr);
  EXPECT_TRUE(w.Failed());
  EXPECT_EQ(ConsoleString(kCfgNoDrivesForArrays), "No drives are available for creating arrays.");
}

TEST(CreateArrayWizardTest, MemberCountsEachLevelAcceptsAndRefuses) {
  struct Case {
    int members;
    uint32_t levels;
    uint32_t options;
    std::array<int, 9> max_by_code;
    std::vector<int> rows;
  };
  const std::array<int, 9> none{};
  std::array<int, 9> raid5_max4{};
  // max_by_code is indexed by the level's type code. Index 7 is the code the request test expects
  // for RAID 5, so a cap of 4 removes RAID 5 for five members.
  raid5_max4[7] = 4;
  const Case cases[] = {
      {1, kAllLevels, 0, none, {kRowVolume}},
      {1, kAllLevels, kSingleDrive, none, {kRowRaid0, kRowVolume}},
      {1, 0x01, 0, none, {}},
      {2, kAllLevels, 0, none, {kRowRaid0, kRowRaid1, kRowVolume}},
      // RAID 3 needs three members.
      {2, 0x04, 0, none, {}},
      {3, kAllLevels, 0, none, {kRowRaid0, kRowRaid3, kRowRaid4, kRowRaid5, kRowVolume}},
      {4, kAllLevels, 0, none, {kRowRaid0, kRowRaid3, kRowRaid4, kRowRaid5, kRowRaid01, kRowVolume}},
      {5, kAllLevels, 0, none, {kRowRaid0, kRowRaid3, kRowRaid4, kRowRaid5, kRowVolume}},
      {5, kAllLevels, 0, raid5_max4, {kRowRaid0, kRowRaid3, kRowRaid4, kRowVolume}},
      // An adapter's maximum of 0 leaves the table's 16 in force.
      {16, kAllLevels, 0, none, {kRowRaid0, kRowRaid3, kRowRaid4, kRowRaid5, kRowRaid01, kRowVolume}},
      {17, kAllLevels, 0, none, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    AdapterFacts a = MakeAdapter(20, 1000, c.levels);
    a.flags2 = c.options;
    // Raised to 20 so the adapter's member limit does not decide; the 16 and 17 cases then test
    // only the per-level limits.
    a.max_members_per_array = 20;
    a.max_by_code = c.max_by_code;
    CreateArrayWizard w = WithMembers(a, c.members);
    EXPECT_EQ(w.AllowedRows(), c.rows);
    const Message leave = w.LeaveMembers();
    // LeaveMembers refuses with kCfgMembersNeedType exactly when no row is allowed, and returns id
    // 0 otherwise.
    EXPECT_EQ(leave.id, c.rows.empty() ? kCfgMembersNeedType : 0u);
  }
}

TEST(CreateArrayWizardTest, NoMemberCannotLeaveTheMembersPage) {
  CreateArrayWizard w(Facts(MakeAdapter(3)), nullptr);
  w.ActivateMembers();
  EXPECT_EQ(w.LeaveMembers().text, "Member selections must support a RAID type.");
}

TEST(CreateArrayWizardTest, AddIsRefusedPastTheAdaptersMembersPerArray) {
  AdapterFacts a = MakeAdapter(6);
  a.max_members_per_array = 4;
  CreateArrayWizard w = WithMembers(a, 3);
  // CanAdd checks n more drives against the limit of 4: 3 + 1 fits, 3 + 2 does not.
  EXPECT_TRUE(w.CanAdd(1));
  EXPECT_FALSE(w.CanAdd(2));
  w.Add(FirstDrives(2, 3));
  // The refused Add of two drives is rejected as a whole: not even one of them joins.
  EXPECT_EQ(w.Params().members.size(), 3u);
  w.Remove({101});
  EXPECT_EQ(w.Params().members, (std::vector<int32_t>{100, 102}));
  // The removed 101 returns to the available list ahead of 103, so the list stays in ascending
  // element order here.
  EXPECT_EQ(w.Params().available, (std::vector<int32_t>{101, 103, 104, 105}));
}

TEST(CreateArrayWizardTest, PreselectedLevelFollowsTheMemberCount) {
  struct Case {
    int members;
    uint32_t levels;
    int row;
  };
  const Case cases[] = {
      {1, kAllLevels, kRowVolume},
      {2, kAllLevels, kRowRaid0},
      {2, 0x02, kRowRaid1},
      {5, kAllLevels, kRowRaid5},
      {6, kAllLevels & ~0x10u, kRowRaid01},
      {3, 0x04, -1},  // only RAID 3: nothing is chosen for the administrator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    CreateArrayWizard w = WithMembers(MakeAdapter(8, 1000, c.levels), c.members);
    w.ActivateNameType();
    // A row of -1 means no level is preselected.
    EXPECT_EQ(w.SelectedRow(), c.row);
  }
}

TEST(CreateArrayWizardTest, LimitTexts) {
  CreateArrayWizard w = WithMembers(MakeAdapter(4), 4);
  // Each row's member limit is rendered as a single count, a range, or a range with an evenness
  // rule.
  EXPECT_EQ(LimitText(w.LimitOf(kRowRaid1)), "2");
  EXPECT_EQ(LimitText(w.LimitOf(kRowRaid01)), "4 - 16, even");
  EXPECT_EQ(LimitText(w.LimitOf(kRowRaid3)), "3 - 16");
}

TEST(CreateArrayWizardTest, NamesAreCheckedOnLeavingTheNamePage) {
  AdapterFacts a = MakeAdapter(3);
  ArrayFacts existing;
  existing.name = "DATA";
  a.arrays.push_back(existing);
  struct Case {
    std::string typed;
    uint32_t message;
    std::string saved;
  };
  // Names are trimmed before checking, 15 characters is the maximum, and the duplicate check is
  // case-sensitive. A too-long name is still saved as typed.
  const Case cases[] = {
      {"", kCfgNameRequired, ""},
      {"   ", kCfgNameRequired, ""},
      {"  Vol1 ", 0, "Vol1"},
      {"ABCDEFGHIJKLMNO", 0, "ABCDEFGHIJKLMNO"},
      {"ABCDEFGHIJKLMNOP", kCfgRenameTooLong, "ABCDEFGHIJKLMNOP"},
      {"DATA", kCfgDuplicateName, "DATA"},
      {"data", 0, "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CreateArrayWizard w = WithMembers(a, 3);
    w.ActivateNameType();
    const Message m = w.LeaveNameType(c.typed);
    EXPECT_EQ(m.id, c.message);
    EXPECT_EQ(w.Params().name, c.saved);
  }
  CreateArrayWizard w = WithMembers(a, 3);
  // The too-long text comes back even when the Name page was never activated.
  EXPECT_EQ(w.LeaveNameType("ABCDEFGHIJKLMNOP").text, "The array name may have no more than 15 characters");
}

TEST(CreateArrayWizardTest, SpareSmallerThanTheMembersShrinksMemberSizeAndCapacity) {
  AdapterFacts a = MakeAdapter(4, 2000);
  a.free_drives[3].capacity_blocks = 1500u << 11;
  CreateArrayWizard w = WithMembers(a, 3);
  w.ActivateNameType();
  w.SelectRow(kRowRaid5);
  // A Message converts to false when there is no error, so this asserts the name was accepted.
  ASSERT_FALSE(w.LeaveNameType("R5"));
  w.ActivateAdvanced();
  EXPECT_TRUE(w.Advanced().spares_enabled);
  EXPECT_EQ(w.Advanced().member_size_mb, 2000u);
  // RAID 5 capacity is (members − 1) × member size: (3 − 1) × 2000 = 4000. With the 1500 MB spare
  // the member size drops to 1500, giving (3 − 1) × 1500 = 3000.
  EXPECT_EQ(w.Advanced().capacity_mb, 4000u);
  ASSERT_FALSE(w.SelectSpares({103}));
  EXPECT_EQ(w.Advanced().member_size_mb, 1500u);
  EXPECT_EQ(w.Advanced().capacity_mb, 3000u);
}

TEST(CreateArrayWizardTest, AdvancedPageByLevel) {
  struct Case {
    int row;
    int members;
    bool spares;
    bool stripe_shown;
    bool auto_init;
    uint32_t capacity;
  };
  // Capacities follow from 1000 MB drives: RAID 0 is 2 × 1000, RAID 1 keeps one copy (1000), RAID
  // 5 is (4 − 1) × 1000, RAID 0+1 is 4 × 1000 / 2, and the volume is 2 × 1000.
  const Case cases[] = {
      {kRowRaid0, 2, false, true, true, 2000},
      {kRowRaid1, 2, true, false, true, 1000},
      {kRowRaid5, 4, true, true, true, 3000},
      {kRowRaid01, 4, true, true, true, 2000},
      {kRowVolume, 2, false, false, false, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    CreateArrayWizard w = WithMembers(MakeAdapter(6), c.members);
    w.ActivateNameType();
    w.SelectRow(c.row);
    w.ActivateAdvanced();
    EXPECT_EQ(w.Advanced().spares_enabled, c.spares);
    EXPECT_EQ(w.Advanced().stripe_shown, c.stripe_shown);
    EXPECT_EQ(w.Params().auto_initialize, c.auto_init);
    EXPECT_EQ(w.Advanced().auto_init_enabled, c.auto_init);
    EXPECT_EQ(w.Advanced().capacity_mb, c.capacity);
  }
}

TEST(CreateArrayWizardTest, StripeListsStayWithinOneByteAndEnd) {
  struct Case {
    uint16_t smallest, largest;
    std::vector<uint8_t> sizes;
    uint8_t stripe_after;
  };
  // Sizes double from the smallest (0 counts as 1) up to the largest, stopping at 128 because 256
  // does not fit in a uint8_t; so 16 to 512 gives {16, 32, 64, 128}. The stripe keeps 64 when the
  // list contains it and otherwise takes the list's last entry.
  const Case cases[] = {
      {8, 128, {8, 16, 32, 64, 128}, 64},
      {16, 512, {16, 32, 64, 128}, 64},
      {0, 4, {1, 2, 4}, 4},            // a smallest stripe of 0 starts at 1 KB
      {0, 0, {}, 64},                  // no list: the stripe keeps its value
      {128, 0xFFFF, {128}, 128},       // 64 lies outside the range: the last entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    AdapterFacts a = MakeAdapter(3);
    a.min_stripe_kb = c.smallest;
    a.max_stripe_kb = c.largest;
    CreateArrayWizard w = WithMembers(a, 3);
    w.ActivateNameType();
    w.ActivateAdvanced();
    EXPECT_EQ(w.Advanced().stripes, c.sizes);
    EXPECT_EQ(w.Params().stripe_kb, c.stripe_after);
  }
}

class WizardWithStore : public ::testing::Test {
 protected:
  // The store's file is named by process id so concurrent test processes do not share it; the
  // destructor deletes it.
  WizardWithStore()
      : path_(std::filesystem::temp_directory_path() / ("perf-" + std::to_string(::getpid()))),
        store_(path_.string()) {
    // The first figure, 4, reappears as the array's cache demand when this setting is applied.
    store_.Add(std::make_unique<RUIPerformanceSetting>("Database", 4, 8, 16, 0));
  }
  ~WizardWithStore() override { std::filesystem::remove(path_); }
  std::filesystem::path path_;
  RUIPerformanceStore store_;
};

TEST_F(WizardWithStore, RefusedFinishLeavesThePageAsItWas) {
  AdapterFacts a = MakeAdapter(5);
  a.flags |= kCaching;
  a.flags2 = kAssignable;
  a.available_cache_blocks = 1000;
  CreateArrayWizard w = WithMembers(a, 3, &store_);
  w.ActivateNameType();
  w.SelectRow(kRowRaid5);
  ASSERT_FALSE(w.LeaveNameType("R5"));
  w.ActivateAdvanced();
  ASSERT_EQ(w.Advanced().cache, CacheOffer::kSettings);
  EXPECT_EQ(w.Advanced().settings, (std::vector<std::string>{"Database"}));
  EXPECT_EQ(w.Advanced().setting, 0);
  EXPECT_EQ(w.Advanced().blocks_text, "cache blocks (1000 available)");
  const CreateArrayParams before = w.Params();

  AdvancedChoices c;
  c.spares = {103};
  c.setting = 0;
  c.stripe = 0;
  // The accepted range is 144 to 1000. "143" and "1001" lie just outside it, and the rest are not
  // numbers. Each refusal must leave the spares, available drives, stripe and cache unchanged.
  for (const char* bad : {"abc", "143", "1001", "", "12x"}) {
    SCOPED_TRACE(bad);
    c.assigned_blocks = bad;
    const Message m = w.Finish(c);
    EXPECT_EQ(m.text, "Assigned cache must be between 144 and 1000 cache blocks.");
    EXPECT_EQ(w.Params().spares, before.spares);
    EXPECT_EQ(w.Params().available, before.available);
    EXPECT_EQ(w.Params().stripe_kb, before.stripe_kb);
    EXPECT_EQ(w.Params().cache, before.cache);
  }
  // Choosing a member as a spare makes Finish refuse, and no spare is stored.
  c.spares = {103, 104, 100};  // 100 is a member
  c.assigned_blocks = "500";
  EXPECT_TRUE(w.Finish(c));
  EXPECT_TRUE(w.Params().spares.empty());

  c.spares = {103};
  // Five drives with 100–102 as members and 103 as spare leave only 104 available. Stripe index 0
  // picks 8, the first entry of the list.
  ASSERT_FALSE(w.Finish(c));
  EXPECT_EQ(w.Params().spares, (std::vector<int32_t>{103}));
  EXPECT_EQ(w.Params().available, (std::vector<int32_t>{104}));
  EXPECT_EQ(w.Params().stripe_kb, 8);
  EXPECT_EQ(w.Params().cache.assigned_blocks, 500u);
  EXPECT_EQ(w.Params().cache.demand, 4u);
  EXPECT_EQ(w.Params().cache.setting_name, "Database");
  // The service refused the request: the same Finish passes again.
  EXPECT_FALSE(w.Finish(c));
  EXPECT_EQ(w.Params().spares, (std::vector<int32_t>{103}));
}

// Where the LUN is chosen the setting list is not shown, yet the setting it holds
// (the store's default) still gives the new array its cache figures and name.
TEST_F(WizardWithStore, AHiddenSettingListStillGivesItsSetting) {
  AdapterFacts a = MakeAdapter(5);
  a.flags |= kCaching;
  a.flags2 = kAssignable | kLunChoosable;
  a.available_cache_blocks = 1000;
  a.free_luns = {{3, "3"}, {4, "4"}};
  CreateArrayWizard w = WithMembers(a, 3, &store_);
  w.ActivateNameType();
  w.SelectRow(kRowRaid5);
  ASSERT_FALSE(w.LeaveNameType("R5"));
  w.ActivateAdvanced();
  ASSERT_FALSE(w.Advanced().setting_shown);
  ASSERT_TRUE(w.Advanced().lun_choosable);
  // ShownChoices passes the page exactly as shown: assigned blocks default to all 1000 available,
  // and the LUN to the first free one, 3.
  ASSERT_FALSE(w.Finish(w.ShownChoices()));
  EXPECT_EQ(w.Params().cache.setting_name, "Database");
  EXPECT_EQ(w.Params().cache.demand, 4u);
  EXPECT_EQ(w.Params().cache.assigned_blocks, 1000u);
  EXPECT_EQ(w.Params().lun, 3);
}

TEST(CreateArrayWizardTest, TooManySparesAreRefused) {
  AdapterFacts a = MakeAdapter(6);
  a.max_dedicated_spares = 1;
  CreateArrayWizard w = WithMembers(a, 3);
  w.ActivateNameType();
  w.ActivateAdvanced();
  // With at most one dedicated spare, two are refused both on selection and on Finish.
  EXPECT_EQ(w.SelectSpares({103, 104}).id, kCfgTooManySpares);
  EXPECT_TRUE(w.Params().spares.empty());
  AdvancedChoices c;
  c.spares = {103, 104};
  EXPECT_EQ(w.Finish(c).id, kCfgTooManySpares);
}

// Members and spares beyond the request's 34 slots are refused, never written past.
TEST(CreateArrayWizardTest, MoreElementsThanTheRequestHoldsAreRefused) {
  AdapterFacts a = MakeAdapter(40);
  a.max_members_per_array = 40;
  a.max_by_code[7] = 40;
  a.max_dedicated_spares = 8;
  CreateArrayWizard w = WithMembers(a, 33);
  w.ActivateNameType();
  w.SelectRow(kRowRaid5);
  w.ActivateAdvanced();
  AdvancedChoices c;
  c.spares = {133, 134};
  // 33 members and 2 spares make 35, more than the 34 slots; dropping one spare makes exactly 34.
  EXPECT_EQ(w.Finish(c).text, "Too many drives are chosen: members and spares may number at most 34.");
  c.spares = {133};
  EXPECT_FALSE(w.Finish(c));
  CreateArrayRequest r;
  EXPECT_TRUE(BuildCreateRequest(w, r));
  // Slots are 4 bytes each from offset 113, so slot 33 sits at 113 + 132 = 245 and holds the spare
  // 133. The 34 slots end at 249, where the cache record starts.
  EXPECT_EQ(platform::LoadU32(r.data() + 113 + 4 * 33), 133u);
}

// The Advanced page offers the LUN choice on the option bit "LUN at creation" (0x200)
// alone; "LUN changeable" (0x400) has no say in it.
TEST(CreateArrayWizardTest, TheLunChoiceFollowsTheCreationBitAlone) {
  struct Case {
    uint32_t flags2;
    bool choosable;
  } const cases[] = {{0, false}, {0x200, true}, {0x400, false}, {0x600, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags2);
    AdapterFacts a = MakeAdapter(6);
    a.flags2 = c.flags2;
    a.free_luns = {{3, "3"}, {4, "4"}};
    CreateArrayWizard w(Facts(a), nullptr);
    w.ActivateMembers();
    w.Add(FirstDrives(2));
    w.ActivateNameType();
    w.SelectRow(kRowRaid0);
    ASSERT_FALSE(w.LeaveNameType("LUNS"));
    w.ActivateAdvanced();
    EXPECT_EQ(w.Advanced().lun_choosable, c.choosable);
    EXPECT_EQ(w.Advanced().free_luns.size(), c.choosable ? 2u : 0u);
  }
}

// "Optimize Performance for:" shows where the page deals with performance settings
// (offered, or disabled for want of cache) and the LUN is not chosen; where it is,
// the LUN lists take its room. The assigned blocks stay either way.
TEST(CreateArrayWizardTest, TheSettingListGivesWayToTheLunChoice) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t flags2;
    uint32_t blocks;
    CacheOffer cache;
    bool setting_shown;
  };
  // 143 blocks is one below the 144 minimum for assigned cache, so the settings are offered but
  // disabled.
  const Case cases[] = {
      {"settings", kCaching, kAssignable, 1000, CacheOffer::kSettings, true},
      {"settings, LUN chosen", kCaching, kAssignable | kLunChoosable, 1000, CacheOffer::kSettings, false},
      {"settings, LUN at creation only", kCaching, kAssignable | 0x200, 1000, CacheOffer::kSettings, false},
      {"settings, LUN changeable only", kCaching, kAssignable | 0x400, 1000, CacheOffer::kSettings, true},
      {"too little cache", kCaching, kAssignable, 143, CacheOffer::kDisabled, true},
      {"too little cache, LUN chosen", kCaching, kAssignable | kLunChoosable, 143, CacheOffer::kDisabled, false},
      {"box only", kCaching, 0, 1000, CacheOffer::kBoxOnly, false},
      {"box only, LUN chosen", kCaching, kLunChoosable, 1000, CacheOffer::kBoxOnly, false},
      {"no caching", 0, kAssignable, 1000, CacheOffer::kHidden, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdapterFacts a = MakeAdapter(4);
    a.flags |= c.flags;
    a.flags2 = c.flags2;
    a.available_cache_blocks = c.blocks;
    a.free_luns = {{3, "3"}};
    CreateArrayWizard w = WithMembers(a, 3);
    w.ActivateNameType();
    w.ActivateAdvanced();
    ASSERT_EQ(w.Advanced().cache, c.cache);
    EXPECT_EQ(w.Advanced().setting_shown, c.setting_shown);
    // Back and Next again: the page decides anew from the same adapter.
    w.ActivateNameType();
    w.ActivateAdvanced();
    EXPECT_EQ(w.Advanced().setting_shown, c.setting_shown);
  }
}

// The request's bytes, laid out here by offset, for a table of choices.
TEST(CreateArrayRequestTest, BytesForATableOfChoices) {
  struct Case {
    int row;
    int members;
    std::vector<int32_t> spares;
    bool lun_choosable;
    int lun_index;
    int stripe_index;
    uint8_t lun;
    uint8_t type;
    uint8_t stripe;
  };
  // Without a choice the LUN is 2 arrays + 17 devices = 19, less members and spares: RAID 0 gives
  // 19 − 2 = 17, RAID 1 gives 19 − 3 = 16, RAID 0+1 gives 19 − 4 = 15, and the volume gives 19 − 1
  // = 18. With the choice, lun_index picks from {3, 4, 5}: 2 gives 5, 0 gives 3, and −1 leaves 0.
  // Stripe indexes 0–4 pick 8 to 128, and −1 keeps 64.
  const Case cases[] = {
      {kRowRaid0, 2, {}, false, -1, 0, 17, 1, 8},
      {kRowRaid1, 2, {104}, false, -1, -1, 16, 3, 64},
      {kRowRaid3, 3, {}, true, -1, 1, 0, 4, 16},
      {kRowRaid4, 3, {104}, true, 2, 2, 5, 5, 32},
      {kRowRaid5, 4, {104, 105}, true, 0, 3, 3, 7, 64},
      {kRowRaid01, 4, {}, false, -1, 4, 15, 6, 128},
      {kRowVolume, 1, {}, false, -1, -1, 18, 8, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    AdapterFacts a = MakeAdapter(6);
    a.free_drives[1].capacity_blocks = 1234567;  // the smallest
    if (c.lun_choosable) {
      a.flags2 = kLunChoosable;
      a.free_luns = {{3, "3"}, {4, "4"}, {5, "5"}};
    }
    // Without a choice the LUN is the arrays and devices less members and spares.
    ConfigFacts f = Facts(a);
    f.array_count = 2;
    f.device_count = 17;
    f.array_luns = {0, 1};
    CreateArrayWizard w(f, nullptr);
    w.ActivateMembers();
    w.Add(FirstDrives(c.members));
    w.ActivateNameType();
    w.SelectRow(c.row);
    ASSERT_FALSE(w.LeaveNameType("Vol " + std::to_string(c.row)));
    w.ActivateAdvanced();
    AdvancedChoices ch;
    ch.spares = c.spares;
    ch.stripe = c.stripe_index;
    ch.lun = c.lun_index;
    ch.auto_initialize = true;
    ASSERT_FALSE(w.Finish(ch));
    CreateArrayRequest r;
    ASSERT_TRUE(BuildCreateRequest(w, r));

    // The expected 280-byte image is all zeros except the fields set below.
    std::array<uint8_t, 280> want{};
    want[0] = c.lun;
    want[1] = c.type;
    want[2] = static_cast<uint8_t>(c.members);
    want[3] = static_cast<uint8_t>(c.spares.size());
    const std::string name = "Vol " + std::to_string(c.row);
    // The name is copied from offset 4 with no terminator; the rest of its field stays zero.
    std::copy(name.begin(), name.end(), want.begin() + 4);
    want[37] = want[38] = c.stripe;
    want[39] = 2;
    want[44] = c.type == 8 ? 8 : 3;
    want[45] = 32;
    platform::StoreU32(want.data() + 46, 2112);
    platform::StoreU32(want.data() + 52, 3600);
    const bool has_101 = c.members >= 2;
    // Drive 101 is made the smallest at 1234567 blocks, so offset 109 holds that value whenever
    // 101 is a member. A lone member 100 gives 1000 << 11 = 2048000.
    platform::StoreU32(want.data() + 109, has_101 ? 1234567u : 1000u << 11);
    size_t slot = 0;
    // Members and then spares fill consecutive 4-byte slots from offset 113.
    for (int i = 0; i < c.members; ++i) platform::StoreU32(want.data() + 113 + 4 * slot++, 100 + i);
    for (int32_t s : c.spares) platform::StoreU32(want.data() + 113 + 4 * slot++, s);
    // No caching on this adapter: the cache record has caching off, 0 blocks, mode 2.
    platform::StoreU32(want.data() + 249, 0);
    want[257] = 8;
    want[258] = 16;
    want[260] = 16;
    want[261] = 16;
    platform::StoreU32(want.data() + 263, 2);
    EXPECT_EQ(r, want);
  }
}

}  // namespace
}  // namespace vmr::console::config
