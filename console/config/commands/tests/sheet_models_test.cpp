// The small dialogs' models without a server: strict input, request bytes, the
// performance-setting checks, the Optimize Performance rules and the enclosure texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/config/caching/adapter_caching.h"
#include "console/config/caching/optimize_performance.h"
#include "console/config/caching/setting_edit.h"
#include "console/config/commands/change_lun.h"
#include "console/config/commands/change_name.h"
#include "console/config/commands/number_input.h"
#include "console/config/commands/pause_io.h"
#include "console/config/commands/server_commands.h"
#include "console/config/enclosure/enclosure_pages.h"
#include "console/core/files/string_table.h"
#include "console/core/model/enclosure_element.h"
#include "testing/temp_root.h"

namespace vmr::console::config {
namespace {

// Blanks around the number are allowed, so "  7 " gives 7. A sign, an inner blank or a suffix is
// refused. Both ends of the range 5 to 30 are inclusive: 5 and 30 pass, while 4 and 31 are
// refused.
TEST(NumberInputTest, ReadsOnlyWholeNumbersWithinTheRange) {
  // The value field is compared only on accepted rows, so refused rows leave it at 0.
  struct Case {
    const char* text;
    InputRefusal refusal;
    uint32_t value;
  } const cases[] = {
      {"30", InputRefusal::kNone, 30},          {"  7 ", InputRefusal::kNone, 7},
      {"5", InputRefusal::kNone, 5},            {"", InputRefusal::kEmpty, 0},
      {"   ", InputRefusal::kEmpty, 0},         {"30s", InputRefusal::kTrailing, 0},
      {"3 0", InputRefusal::kTrailing, 0},      {"-5", InputRefusal::kNotANumber, 0},
      {"+5", InputRefusal::kNotANumber, 0},     {"x", InputRefusal::kNotANumber, 0},
      {"4", InputRefusal::kBelowRange, 0},      {"31", InputRefusal::kAboveRange, 0},
      {"99999999999999999999", InputRefusal::kAboveRange, 0},
      {"4294967301", InputRefusal::kAboveRange, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 4294967301 is 2^32 + 5. A parser that kept only 32 bits would read 5 and accept it, so the
    // row expects kAboveRange. The twenty-digit row is too large even for 64 bits and expects the
    // same.
    const NumberInput n = ParseNumberInRange(c.text, 5, 30);
    EXPECT_EQ(n.refusal, c.refusal);
    if (c.refusal == InputRefusal::kNone) {
      EXPECT_EQ(n.value, c.value);
    }
  }
  // RefusalReason builds the sentence from the two bounds it is given; only the kAboveRange text
  // is pinned here.
  EXPECT_EQ(RefusalReason(InputRefusal::kAboveRange, 5, 30), "Enter a number from 5 to 30.");
  // CheckTextFits allows text up to and including the limit: six characters against 5 give
  // kTooLong, while five pass.
  EXPECT_EQ(CheckTextFits("abcdef", 5), InputRefusal::kTooLong);
  EXPECT_EQ(CheckTextFits("abcde", 5), InputRefusal::kNone);
}

// The 11-byte pause request: element, scope at byte 4, period in units of five
// seconds (truncated) at byte 6, every other byte zero.
TEST(PauseRequestTest, BytesForPeriods) {
  // The element takes bytes 0 to 3, least significant byte first, as the 0x01020304 row shows with
  // bytes 4, 3, 2, 1. Scope 255 lands whole in byte 4.
  struct Case {
    int32_t element;
    uint8_t scope;
    uint32_t seconds;
    // Worked periods: 30 s / 5 = 6, 7 s / 5 = 1 with the remainder dropped, 60 s / 5 = 12, and
    // 1275 s / 5 = 255, the largest value byte 6 can hold.
    std::array<uint8_t, 11> bytes;
  } const cases[] = {
      {29, 0, 30, {29, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0}},
      {29, 0, 7, {29, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {4, 255, 5, {4, 0, 0, 0, 255, 0, 1, 0, 0, 0, 0}},
      {0x01020304, 0, 60, {4, 3, 2, 1, 0, 0, 12, 0, 0, 0, 0}},
      {7, 255, 1275, {7, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(BuildPauseRequest(c.element, c.scope, c.seconds), c.bytes);
  }
}

// Held down, the period's arrows step 1, then 2 after 2 s, 5 after 4 s, 10 after 10 s.
TEST(PauseIoModelTest, TheSpinStepsFasterWhileHeld) {
  // Each boundary is inclusive: 1.9 s still steps 1 and 2.0 s steps 2. Beyond 10 s the step stays
  // 10, as the 60 s row shows.
  const std::pair<double, uint32_t> cases[] = {{0, 1}, {1.9, 1}, {2, 2}, {3.9, 2}, {4, 5},
                                               {9.9, 5}, {10, 10}, {60, 10}};
  for (const auto& [held, step] : cases) EXPECT_EQ(PauseSpinStep(held), step) << held;
}

TEST(PauseIoModelTest, WithoutAnAdapterNothingIsAccepted) {
  // With a null adapter MaxSeconds is 0, so even 5 is refused with the general pause-period text.
  PauseIoModel model(nullptr);
  EXPECT_EQ(model.MaxSeconds(), 0u);
  const auto a = model.Accept("5");
  EXPECT_FALSE(a.accepted);
  EXPECT_EQ(a.message, "Invalid pause period.");
}

TEST(ArrayRequestTest, AliasAndLunBytes) {
  // The expected request is built by hand: element in byte 0, the name's bytes from byte 4 on, and
  // every other byte zero.
  AliasRequest alias;
  ASSERT_TRUE(BuildAliasRequest(29, "NEWNAME", alias));
  AliasRequest expected{};
  expected[0] = 29;
  const std::string name = "NEWNAME";
  std::copy(name.begin(), name.end(), expected.begin() + 4);
  EXPECT_EQ(alias, expected);
  // 32 characters fit the field with its terminator; 33 are refused, not cut.
  EXPECT_TRUE(BuildAliasRequest(1, std::string(32, 'A'), alias));
  // A copy of the accepted result lets the refused 33-character call be checked for leaving the
  // buffer exactly as it was.
  AliasRequest untouched = alias;
  EXPECT_FALSE(BuildAliasRequest(1, std::string(33, 'B'), alias));
  EXPECT_EQ(alias, untouched);

  // The LUN request holds the element in byte 0 and the LUN in byte 4 of nine bytes; the 255 row
  // shows the LUN byte is stored whole.
  EXPECT_EQ(BuildLunRequest(34, 3), (LunRequest{34, 0, 0, 0, 3, 0, 0, 0, 0}));
  EXPECT_EQ(BuildLunRequest(34, 255), (LunRequest{34, 0, 0, 0, 255, 0, 0, 0, 0}));
}

// The limit counts bytes, not letters. "ABCDEFGHIJKLMNO" is 15 ASCII bytes and passes, and one
// more letter fails. Twelve letters plus one two-byte letter make 14 bytes and pass.
TEST(ChangeNameModelTest, NamesAreTrimmedAndCheckedWhole) {
  // Both pointers are null; the trimming and length checks below still run.
  ChangeNameModel model(nullptr, nullptr);
  struct Case {
    const char* typed;
    bool accepted;
    // On refused rows result holds the expected message. On accepted rows it holds the trimmed
    // name, and an empty result skips the name check.
    const char* result;
  } const cases[] = {
      {"  NEW  ", true, "NEW"},
      {"", false, "Array name can not be empty"},
      {"   ", false, "Array name can not be empty"},
      {"ABCDEFGHIJKLMNO", true, ""},
      {"ABCDEFGHIJKLMNOP", false, "Enter at most 15 bytes; a letter outside plain ASCII takes two or more."},
      // 15 letters, two of them two bytes long: 17 bytes do not fit the name's field.
      {"ABCDEFGHIJKLM\xC3\x84\xC3\x96", false,
       "Enter at most 15 bytes; a letter outside plain ASCII takes two or more."},
      {"ABCDEFGHIJKL\xC3\x84", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto a = model.Accept(c.typed);
    EXPECT_EQ(a.accepted, c.accepted);
    // Accepted rows compare "" with "", so only refused rows actually compare the message.
    EXPECT_EQ(c.accepted ? std::string() : a.message, c.accepted ? "" : c.result);
    // The name is compared only on the row that gives one, "  NEW  " trimmed to "NEW".
    if (c.accepted && *c.result) {
      EXPECT_EQ(a.name, c.result);
    }
  }
}

// Each list maps on its own: the demand list has six entries, so 32 and above select
// its 16, never an index past its end.
TEST(SettingEditTest, FiguresSelectTheirOwnListEntries) {
  struct Case {
    CacheFigure figure;
    uint32_t value;
    int index;
  } const cases[] = {
      {CacheFigure::kDemand, 0, 0},      {CacheFigure::kDemand, 8, 4},
      {CacheFigure::kDemand, 16, 5},     {CacheFigure::kDemand, 3, 5},
      {CacheFigure::kDemand, 32, 5},     {CacheFigure::kDemand, 128, 5},
      {CacheFigure::kLookAhead, 32, 6},  {CacheFigure::kLookAhead, 128, 8},
      {CacheFigure::kWriteBack, 3, 5},   {CacheFigure::kWriteThrough, 64, 7},
  };
  // Each row checks the index and also that it falls inside that figure's own entry list. This
  // keeps an index valid for a longer list from passing for the six-entry demand list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const int i = FigureIndex(c.figure, c.value);
    EXPECT_EQ(i, c.index);
    ASSERT_LT(static_cast<size_t>(i), FigureEntries(c.figure).size());
  }
}

// Each test gets a new store file in its own temporary directory with three settings. In demand,
// look-ahead, write-back, write-through order they are Database 0/16/16/16, File server 0/32/8/32
// and Video 16/128/16/64. File server is the default.
class SettingStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<RUIPerformanceStore>((root_.path() / "perfset.vmr").string());
    // Only Database gets the trailing 1; the later tests treat it as predefined, since CanDelete
    // refuses it until AllowPredefinedDelete.
    store_->Add(std::make_unique<RUIPerformanceSetting>("Database", 0, 16, 16, 16, 1));
    store_->Add(std::make_unique<RUIPerformanceSetting>("File server", 0, 32, 8, 32));
    store_->Add(std::make_unique<RUIPerformanceSetting>("Video", 16, 128, 16, 64));
    store_->SetDefault(store_->FindByName("File server"), true);
  }
  // Converts a setting's four figures into the list positions the dialog would show, in the order
  // demand, look-ahead, write-back, write-through. A test can then change one selection and save.
  SettingEditModel::Form FormOf(const std::string& name, const RUIPerformanceSetting& s) {
    SettingEditModel::Form f;
    f.name = name;
    f.selection[0] = FigureIndex(CacheFigure::kDemand, s.demand);
    f.selection[1] = FigureIndex(CacheFigure::kLookAhead, s.look_ahead);
    f.selection[2] = FigureIndex(CacheFigure::kWriteBack, s.write_back);
    f.selection[3] = FigureIndex(CacheFigure::kWriteThrough, s.write_through);
    return f;
  }
  // root_ is declared before store_, so store_ is destroyed first and the directory is removed
  // only after the store is gone.
  vmr::testing::TempRoot root_;
  std::unique_ptr<RUIPerformanceStore> store_;
};

// The rows follow the order of the checks: a name must be present, at most 64 characters long (64
// passes, 65 is refused), and unused by another setting. Then write-back must not exceed
// write-through.
TEST_F(SettingStoreTest, SaveChecksInOrder) {
  const RUIPerformanceSetting& video = *store_->FindByName("Video");
  SettingEditModel edit(video, store_.get());
  using Step = SettingEditModel::Step;
  struct Case {
    std::string name;
    int write_back_index;  // -1: as the setting has it
    Step step;
    std::string message;
  } const cases[] = {
      {"", -1, Step::kRefused, "Performance settings name can not be empty"},
      {std::string(65, 'n'), -1, Step::kRefused,
       "The performance settings name must not exceed 64 characters."},
      {std::string(64, 'n'), -1, Step::kSaved, ""},
      {"Database", -1, Step::kAskCreate,
       "This Performance Setting name already exists. Please enter different name."},
      {"Video 2", 8, Step::kRefused, "Write Back cache can not be bigger than Write Through cache."},
      {"Video 2", 2, Step::kSaved, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 10));
    auto form = FormOf(c.name, video);
    // Write-back index 8 exceeds Video's write-through of 64 and is refused; index 2 is saved.
    if (c.write_back_index >= 0) form.selection[2] = c.write_back_index;
    const auto a = edit.Save(form);
    EXPECT_EQ(a.step, c.step);
    EXPECT_EQ(a.message, c.message);
  }
  // The saved edit carries write-back 2, keeps Video's write-through of 64 and has predefined 0.
  const auto saved = edit.Save([&] {
    auto f = FormOf("Video 2", video);
    f.selection[2] = 2;
    return f;
  }());
  EXPECT_EQ(saved.edited.name, "Video 2");
  EXPECT_EQ(saved.edited.write_back, 2u);
  EXPECT_EQ(saved.edited.write_through, 64u);
  EXPECT_EQ(saved.edited.predefined, 0);
}

// A Yes to "create a new setting?" under a name the store already holds cannot be
// saved: the dialog stays open with the edit instead of losing it.
TEST_F(SettingStoreTest, YesUnderAnExistingNameKeepsTheDialogOpen) {
  SettingEditModel edit(*store_->FindByName("Video"), store_.get());
  // The true argument answers Yes. The store still holds three settings, and Database keeps
  // look-ahead 16 rather than Video's 128, so nothing was overwritten.
  const auto a = edit.Save(FormOf("Database", *store_->FindByName("Video")), true);
  EXPECT_EQ(a.step, SettingEditModel::Step::kRefused);
  EXPECT_EQ(store_->Count(), 3);
  EXPECT_EQ(store_->FindByName("Database")->look_ahead, 16u);
}

TEST_F(SettingStoreTest, PredefinedSettingKeepsItsNameUnlessOnlyTheDefaultChanges) {
  const RUIPerformanceSetting& db = *store_->FindByName("Database");
  SettingEditModel edit(db, store_.get());
  auto form = FormOf("Database", db);
  // Saving a predefined setting under its own name is refused, unless only use_default changed,
  // which returns kDefaultOnly.
  EXPECT_EQ(edit.Save(form).message, "The Performance Setting name must be changed for these settings.");
  form.use_default = true;
  EXPECT_EQ(edit.Save(form).step, SettingEditModel::Step::kDefaultOnly);
  // After AllowPredefinedEdit the name rule no longer applies, and make_predefined comes back in
  // the saved setting as predefined 1.
  edit.AllowPredefinedEdit();
  form.use_default = false;
  form.make_predefined = true;
  const auto a = edit.Save(form);
  EXPECT_EQ(a.step, SettingEditModel::Step::kSaved);
  EXPECT_EQ(a.edited.predefined, 1);
}

// Builds cache settings with assigned_blocks and blocks_read both equal to blocks, 1024 unused
// adapter blocks, and the figures 0/16/16/16, which are Database's.
RCacheSettings Settings(uint32_t block_size, uint32_t blocks, bool enabled) {
  RCacheSettings s;
  s.block_size = block_size;
  s.assigned_blocks = s.blocks_read = blocks;
  s.enabled = enabled ? 1 : 0;
  s.unused_adapter_cache = 1024;  // 4 MB when the blocks are 4 KB
  s.demand = 0, s.look_ahead = 16, s.write_back = 16, s.write_through = 16;
  s.array_name = "DATA";
  return s;
}

// With caching off and no stored setting, the dialog opens without reading a setting.
TEST(OptimizePerformanceTest, EmptyStoreWithCachingOffOpens) {
  // Built without a screen. No question is asked and nothing is selected, so OK with an empty name
  // is refused.
  vmr::testing::TempRoot root;
  RUIPerformanceStore empty((root.path() / "perfset.vmr").string());
  OptimizePerformanceModel model(nullptr, Settings(8, 0, false), &empty);
  EXPECT_EQ(model.SelectedName(), "");
  EXPECT_EQ(model.Result().setting_name, "");
  EXPECT_FALSE(model.CachingChecked());
  EXPECT_EQ(model.Ok(true, "200", "").message, "A setting must be selected to perform this operation");
}

// The block range counts in the array's own blocks (KB per block), and a block size
// of 0 or 1 sector refuses instead of dividing by zero.
TEST_F(SettingStoreTest, OkRangeInTheArraysBlocks) {
  struct Case {
    uint32_t block_size;
    const char* blocks;
    bool closes;
    std::string message;
  } const cases[] = {
      // 16 KB blocks: (1024 x 8 KB unused + 300 x 8 KB at opening) / 8 = 1324 blocks.
      {16, "100", false, "Assigned cache must be between 144 and 1324 cache blocks."},
      {16, "1325", false, "Assigned cache must be between 144 and 1324 cache blocks."},
      {16, "1324", true, ""},
      {16, "300", true, ""},
      {0, "300", false, "Assigned cache must be between 144 and 0 cache blocks."},
      {1, "300", false, "Assigned cache must be between 144 and 0 cache blocks."},
      {16, "300x", false,
       "Assigned cache must be between 144 and 1324 cache blocks.\n"
       "The entry has characters after the number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.block_size) + " " + c.blocks);
    // Each row gets a fresh model that opens with 300 blocks and caching on. Database is chosen at
    // OK, so only the typed blocks decide the outcome. With "300x" the range sentence comes first
    // and a second line names the trailing characters.
    OptimizePerformanceModel model(nullptr, Settings(c.block_size, 300, true), store_.get());
    const auto a = model.Ok(true, c.blocks, "Database");
    EXPECT_EQ(a.closes, c.closes);
    EXPECT_EQ(a.message, c.message);
  }
}

// A named setting chosen at OK gives the four figures of the settings handed back.
TEST_F(SettingStoreTest, OkTakesTheChosenSettingsFigures) {
  // The opening figures match Database, but choosing Video at OK puts Video's 16/128/16/64 into
  // the result. The typed 400 blocks, the name and apply = 1 go with them, and the result then
  // needs sending.
  OptimizePerformanceModel model(nullptr, Settings(16, 300, true), store_.get());
  EXPECT_EQ(model.SelectedName(), "Database");  // the figures 0/16/16/16 match it
  ASSERT_TRUE(model.Ok(true, "400", "Video").closes);
  const RCacheSettings& r = model.Result();
  EXPECT_EQ(r.demand, 16u);
  EXPECT_EQ(r.look_ahead, 128u);
  EXPECT_EQ(r.write_back, 16u);
  EXPECT_EQ(r.write_through, 64u);
  EXPECT_EQ(r.assigned_blocks, 400u);
  EXPECT_EQ(r.setting_name, "Video");
  EXPECT_EQ(r.apply, 1u);
  EXPECT_TRUE(ShouldSendCacheSettings(r));
}

// Figures that match no stored setting: the opening asks once whether to create one;
// Yes edits a proposal of the array's figures and the saved setting becomes current,
// No (or Cancel in the setting dialog) falls back to the default setting.
TEST_F(SettingStoreTest, UnmatchedFiguresAskToCreateASetting) {
  // yes is the answer to the question, saved is whether the setting dialog returns a setting, and
  // selected is the name the model then holds.
  struct Case {
    bool yes;
    bool saved;
    std::string selected;
  } const cases[] = {{true, true, "Array figures"}, {true, false, "File server"}, {false, false, "File server"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.yes) + std::to_string(c.saved));
    // SetUp runs again so each row starts from the three original settings. The previous row's
    // model is already destroyed by then, so nothing still points at the freed store.
    SetUp();
    RCacheSettings figures = Settings(16, 300, true);
    // The figures 2/4/8/8 match none of the three stored settings, and that is what makes the
    // model ask.
    figures.demand = 2, figures.look_ahead = 4, figures.write_back = 8, figures.write_through = 8;
    std::vector<std::string> asked;
    std::vector<RUIPerformanceSetting> proposed;
    OptimizePerformanceModel::Screen screen;
    // The comma operator records the question and then returns the row's answer.
    screen.ask = [&](const std::string& q) { return asked.push_back(q), c.yes; };
    screen.create = [&](const RUIPerformanceSetting& p) {
      proposed.push_back(p);
      std::unique_ptr<RUIPerformanceSetting> made;
      if (c.saved) made = std::make_unique<RUIPerformanceSetting>("Array figures", p.demand, p.look_ahead,
                                                                  p.write_back, p.write_through);
      // A null result means the setting dialog saved nothing, so the model falls back to the
      // default.
      return made;
    };
    OptimizePerformanceModel model(nullptr, figures, store_.get(), screen);
    // The question is asked exactly once, while the model is being built.
    EXPECT_EQ(asked, std::vector<std::string>{"Do you really want to create a setting"});
    ASSERT_EQ(proposed.size(), c.yes ? 1u : 0u);
    if (c.yes) {
      // The proposal is compared with SameValues against an unnamed 2/4/8/8 setting.
      EXPECT_TRUE(proposed[0].SameValues(RUIPerformanceSetting("", 2, 4, 8, 8)));
    }
    EXPECT_EQ(model.SelectedName(), c.selected);
    EXPECT_EQ(model.Result().setting_name, c.selected);
  }
  // Figures that a stored setting has: no question.
  int questions = 0;
  OptimizePerformanceModel::Screen quiet;
  quiet.ask = [&](const std::string&) { return ++questions, true; };
  // These figures equal Database's, so a match exists and ask is never called.
  OptimizePerformanceModel matched(nullptr, Settings(16, 300, true), store_.get(), quiet);
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(matched.SelectedName(), "Database");
}

// Edit without a stored setting selected creates one from the figures of new cache
// settings (the default setting's); Cancel adds nothing.
TEST_F(SettingStoreTest, EditWithoutAStoredSelectionCreatesASetting) {
  // proposed records each proposal, and save switches the callback between saving nothing and
  // saving a setting named Mail.
  std::vector<RUIPerformanceSetting> proposed;
  bool save = false;
  OptimizePerformanceModel::Screen screen;
  screen.create = [&](const RUIPerformanceSetting& p) {
    proposed.push_back(p);
    std::unique_ptr<RUIPerformanceSetting> made;
    if (save) made = std::make_unique<RUIPerformanceSetting>("Mail", p.demand, p.look_ahead, p.write_back,
                                                             p.write_through);
    return made;
  };
  OptimizePerformanceModel model(nullptr, Settings(16, 300, false), store_.get(), screen);
  EXPECT_TRUE(model.CanEdit("not stored"));
  // While the callback returns null, the empty name comes back and the store keeps its three
  // settings.
  EXPECT_EQ(model.CreateFromNewFigures(), "");
  EXPECT_EQ(store_->Count(), 3);
  save = true;
  EXPECT_EQ(model.CreateFromNewFigures(), "Mail");
  ASSERT_EQ(proposed.size(), 2u);
  // The second proposal equals File server, the default, and not the array's 0/16/16/16, which
  // would have matched Database.
  EXPECT_TRUE(proposed[1].SameValues(*store_->FindByName("File server")));
  EXPECT_EQ(store_->Current(), store_->FindByName("Mail"));
  EXPECT_EQ(model.SelectedName(), "Mail");
}

// The blocks as they are typed: the figure, and at once the range or the refusal.
TEST_F(SettingStoreTest, BlocksTypedAreCheckedAtOnce) {
  // With this block size each block is 8 KB: 100 gives 800, 1324 gives 10592 and 1325 gives 10600.
  // While typing, only the upper bound produces a message.
  OptimizePerformanceModel model(nullptr, Settings(16, 300, true), store_.get());
  struct Case {
    const char* blocks;
    std::string figure;
    std::string message;
  } const cases[] = {
      {"100", "(800 KB)", ""},  // below 144: only OK says so
      {"1324", "(10592 KB)", ""},
      {"1325", "(10600 KB)", "Assigned cache must be between 144 and 1324 cache blocks."},
      {"-5", "Invalid input entered", "Invalid input entered"},
      {"", "(0 KB)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    const auto a = model.BlocksTyped(c.blocks);
    EXPECT_EQ(a.kb_figure, c.figure);
    EXPECT_EQ(a.message, c.message);
  }
}

// With caching off at opening, ticking the box offers the unused adapter cache and
// clearing it shows the blocks at opening again; with caching on, nothing moves.
TEST_F(SettingStoreTest, TheCachingBoxSwapsTheBlocksShown) {
  OptimizePerformanceModel off(nullptr, Settings(16, 300, false), store_.get());
  EXPECT_EQ(off.BlocksForCachingBox(true), std::optional<uint32_t>(1024));
  EXPECT_EQ(off.BlocksForCachingBox(false), std::optional<uint32_t>(300));
  // RestoreDefaults ends the swap: ticking the box afterwards no longer changes the blocks shown.
  off.RestoreDefaults();
  EXPECT_EQ(off.BlocksForCachingBox(true), std::nullopt);
  OptimizePerformanceModel on(nullptr, Settings(16, 300, true), store_.get());
  EXPECT_EQ(on.BlocksForCachingBox(true), std::nullopt);
  EXPECT_EQ(on.BlocksForCachingBox(false), std::nullopt);
}

TEST_F(SettingStoreTest, RemovingTheDefaultMovesItAndForgetsTheRemoved) {
  OptimizePerformanceModel model(nullptr, Settings(16, 300, true), store_.get());
  // File server is both the default and the current setting.
  store_->SetCurrent(store_->FindByName("File server"), true);
  // The removal still happens, but the reminder text comes back. Current is cleared, and the
  // default moves to Database.
  EXPECT_EQ(model.Remove("File server"), "You must select a settings as default");
  EXPECT_EQ(store_->FindByName("File server"), nullptr);
  EXPECT_EQ(store_->Current(), nullptr);
  ASSERT_NE(store_->Default(), nullptr);
  EXPECT_EQ(store_->Default()->name, "Database");
  // Removing a setting that is not the default needs no message and leaves one setting.
  EXPECT_EQ(model.Remove("Video"), "");
  EXPECT_EQ(store_->Count(), 1);
}

// What the setting dialog saved goes into the store; a name the store already holds is
// refused with a message instead of being dropped without a word.
TEST_F(SettingStoreTest, EditedSettingGoesIntoTheStoreOrIsRefusedAloud) {
  OptimizePerformanceModel model(nullptr, Settings(16, 300, true), store_.get());
  RUIPerformanceSetting edited = *store_->FindByName("Video");
  edited.look_ahead = 64;
  // SaveEdited takes the old name, the edited setting and whether to make it default. Under the
  // same name, Video is updated in place and becomes the default.
  EXPECT_EQ(model.SaveEdited("Video", edited, true), "");
  EXPECT_EQ(store_->FindByName("Video")->look_ahead, 64u);
  EXPECT_EQ(store_->Default(), store_->FindByName("Video"));
  edited.name = "Video HD";
  // Under a new name a fourth setting is added and made current, while the default stays Video.
  EXPECT_EQ(model.SaveEdited("Video", edited, false), "");
  ASSERT_NE(store_->FindByName("Video HD"), nullptr);
  EXPECT_EQ(store_->Current(), store_->FindByName("Video HD"));
  EXPECT_EQ(store_->Default(), store_->FindByName("Video"));
  edited.name = "Database";
  // A clash with a stored name is refused with text. The count stays 4 and Database keeps its
  // look-ahead of 16.
  EXPECT_EQ(model.SaveEdited("Video", edited, false),
            "This Performance Setting name already exists. Please enter different name.");
  EXPECT_EQ(store_->Count(), 4);
  EXPECT_EQ(store_->FindByName("Database")->look_ahead, 16u);
  EXPECT_FALSE(model.CanDelete("Database"));  // predefined
  model.AllowPredefinedDelete();
  EXPECT_TRUE(model.CanDelete("Database"));
}

// The enable-caching box: a change is always sent; no change sends nothing.
TEST(AdapterCachingTest, EnableBoxChangeIsSent) {
  RCacheSettings on;
  on.enabled = 1;
  // Passing the state caching already has needs no send. Switching on to off sets enabled 0 and
  // disable 1, and switching off to on leaves disable 0.
  ApplyEnableCaching(on, true);
  EXPECT_FALSE(ShouldSendCacheSettings(on));
  ApplyEnableCaching(on, false);
  EXPECT_TRUE(ShouldSendCacheSettings(on));
  EXPECT_EQ(on.enabled, 0u);
  EXPECT_EQ(on.disable, 1u);
  RCacheSettings off;
  off.enabled = 0;
  ApplyEnableCaching(off, true);
  EXPECT_TRUE(ShouldSendCacheSettings(off));
  EXPECT_EQ(off.disable, 0u);
  EXPECT_EQ(CachingModeToSend(0, 0), 0u);
  EXPECT_EQ(CachingModeToSend(0, 2), 3u);
  EXPECT_EQ(CachingModeToSend(1, 3), 0u);
}

// Minutes become hours with two decimals: 59 gives 0.98, 61 gives 1.02 and 1505 gives 25.08, the
// last shown with a leading blank. In these rows, parts equal to zero are left out of the
// breakdown.
TEST(EnclosureTextsTest, PowerOnTime) {
  struct Case {
    uint32_t minutes;
    const char* text;
  } const cases[] = {
      {0, "Not available"},
      {59, "0.98 hours ( 59 minute(s) )"},
      {61, "1.02 hours ( 1 hour(s), 1 minute(s) )"},
      {1440 + 65, " 25.08 hours ( 1 day(s), 1 hour(s), 5 minute(s) )"},
      {43830 + 1440 * 2, "778.50 hours ( approx. 1 month(s), 2 day(s) )"},
      {525960 + 43830 + 1440, "9520.50 hours ( approx. 1 year(s), 1 month(s), 1 day(s) )"},
  };
  // 525960 minutes is 365.25 days and 43830 is a twelfth of that; spans counted in these units are
  // marked approx. 46710 / 60 = 778.50 and 571230 / 60 = 9520.50.
  for (const Case& c : cases) EXPECT_EQ(PowerOnTimeText(c.minutes), c.text) << c.minutes;
}

TEST(EnclosureTextsTest, TemperaturesAndComponentStates) {
  EXPECT_EQ(TemperatureText(98, TemperatureUnit::kFahrenheit), "98  \xC2\xB0" "F");
  // Celsius is (F - 32) x 5 / 9 with the fraction dropped: 98 gives 36.67, shown as 36, and 20
  // gives -6.67, shown as -6.
  EXPECT_EQ(TemperatureText(98, TemperatureUnit::kCelsius), "36  \xC2\xB0" "C");
  EXPECT_EQ(TemperatureText(20, TemperatureUnit::kCelsius), "-6  \xC2\xB0" "C");  // toward zero
  struct Case {
    bool fan;
    int status;
    const char* text;
    // For both kinds, a status outside the known values (9 in these rows) gives the Unknown text
    // and picture.
    int32_t picture;
  } const cases[] = {
      // By the decoded state: what the enclosure reported.
      {true, kFanOperational, "OK", kPicComponentOk},
      {true, kFanMalfunctioning, "Malfunctioning", kPicComponentFault},
      {true, kFanAbsent, "Not installed", kPicComponentAbsent},
      {true, kFanUnknown, "Unknown", kPicComponentUnknown},
      {true, 9, "Unknown", kPicComponentUnknown},
      {false, kPowerStatusOn, "On", kPicComponentOk},
      {false, kPowerStatusOff, "Off", kPicComponentFault},
      {false, kPowerStatusBadOn, "Bad state on", kPicComponentFault},
      {false, kPowerStatusBadOff, "Bad state off", kPicComponentFault},
      {false, kPowerStatusNotReported, "Installed (status not reported)", kPicComponentUnknown},
      {false, kPowerStatusAbsent, "Not installed", kPicComponentAbsent},
      {false, kPowerUnknown, "Unknown", kPicComponentUnknown},
      {false, 9, "Unknown", kPicComponentUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ComponentItem i = c.fan ? FanItem(2, c.status) : PowerSupplyItem(2, c.status);
    EXPECT_EQ(i.text, c.text);
    EXPECT_EQ(i.picture, c.picture);
    // The index passed in, 2, comes back in the item unchanged.
    EXPECT_EQ(i.index, 2);
  }
}

TEST(EnclosureSheetTest, NoticesCloseOrRefreshTheSheet) {
  // In these four rows, the first flag set closes for a configuration change. The second flag
  // alone closes as not responding, the second with the third refreshes, and no flag gives kNone.
  EXPECT_EQ(EnclosureSheetNotice(true, false, true), SheetNotice::kCloseConfigChanged);
  EXPECT_EQ(EnclosureSheetNotice(false, false, false), SheetNotice::kNone);
  EXPECT_EQ(EnclosureSheetNotice(false, true, false), SheetNotice::kCloseNotResponding);
  EXPECT_EQ(EnclosureSheetNotice(false, true, true), SheetNotice::kRefresh);
  // The not-responding close uses this catalogue text, with its line break before the second
  // sentence.
  EXPECT_EQ(ConsoleString(1203), "This enclosure device is no longer responding.\n The dialog will now close.");
}

}  // namespace
}  // namespace vmr::console::config
