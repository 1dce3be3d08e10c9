// The Optimize Performance dialog of one array without a screen: caching on or off,
// the cache blocks the array gets, and the named performance setting whose four
// figures the array's cache takes. OK hands back the edited cache settings; the
// caller gives them to the array's SetCacheSettings.
//
// What a caller may rely on: an empty settings store is never read through; a block
// size of 0 or 1 sector never divides; the block range in messages is counted in the
// array's own blocks; Remove takes the setting out of the store (which forgets it as
// default or current) and destroys it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/config/performance/cache_settings.h"
#include "console/config/performance/performance_store.h"

namespace vmr::console::config {

class RUIArray;
class RUIAdapter;


class OptimizePerformanceModel {
 public:
  // What the model asks of the screen: a Yes/No question, and the setting dialog run
  // on a proposed new setting (answers the saved setting, or nullptr on Cancel).
  struct Screen {
    std::function<bool(const std::string& question)> ask;
    std::function<std::unique_ptr<RUIPerformanceSetting>(const RUIPerformanceSetting& proposal)> create;
  };

  // `array` and `store` are not owned; `settings` are the array's (GetCacheSettings).
  // With caching on and no stored setting of the array's four figures, the opening
  // asks "Do you really want to create a setting" and, on Yes, creates one from them.
  OptimizePerformanceModel(RUIArray* array, const RCacheSettings& settings,
                           RUIPerformanceStore* store, Screen screen = {});

  // Controls at opening.
  bool CachingChecked() const { return !caching_off_; }
  bool CachingBoxEnabled() const { return caching_box_enabled_; }
  std::string TargetName() const { return working_.array_name; }
  // "N cache blocks (V KB)" for the adapter's total, unused and internal cache.
  std::string TotalFigure() const { return Figure(total_kb_); }
  std::string UnusedFigure() const { return Figure(unused_kb_); }
  std::string InternalFigure() const { return Figure(internal_kb_); }
  // The block-size entry (0, 4, 8, 16, 32, 64 KB).
  int BlockSizeEntry() const;
  uint32_t AssignedBlocks() const { return working_.assigned_blocks; }
  // "(V KB)" for the blocks typed, or the refusal text when they are not a number.
  std::string KbFigure(std::string_view blocks) const;
  // The blocks as they are typed: the figure beside them and the message to show at
  // once ("Invalid input entered" for a negative number or no number, the range of
  // blocks when they take more than the cache at opening and the unused cache; empty
  // when none). An empty edit counts as 0 blocks.
  struct BlocksAnswer {
    std::string kb_figure;
    std::string message;
  };
  BlocksAnswer BlocksTyped(std::string_view blocks) const;
  // The blocks the edit shows when the caching box is ticked (the unused adapter
  // cache) or cleared (the blocks at opening); nothing unless caching was off at
  // opening.
  std::optional<uint32_t> BlocksForCachingBox(bool checked) const;
  // The setting names in name order and the one selected.
  std::vector<std::string> SettingNames() const;
  std::string SelectedName() const;
  // The names of the settings with the same four figures as the named one.
  std::vector<std::string> ApplicationsOf(const std::string& name) const;

  struct OkAnswer {
    bool closes = false;
    std::string message;  // why the dialog stays open
  };
  OkAnswer Ok(bool caching_checked, std::string_view blocks, const std::string& selected);
  // What OK hands back (valid after an OK that closes).
  const RCacheSettings& Result() const { return working_; }

  // Delete of the named setting; answers the note to show (the default removed while
  // others remain), empty when none.
  std::string Remove(const std::string& name);
  // Restore Defaults.
  void RestoreDefaults();

  // Edit and Delete of the named setting: Edit while there is a store (a name that is
  // not stored creates a new setting, CreateFromNewFigures); Delete while it is
  // stored and not predefined, or after Ctrl+Shift+O (AllowPredefinedDelete).
  bool CanEdit(const std::string& name) const;
  // Edit without a stored setting selected: a new setting from the figures of new
  // cache settings, edited in the setting dialog; on Save it joins the store and
  // becomes current. Answers its name, empty when cancelled.
  std::string CreateFromNewFigures();
  bool CanDelete(const std::string& name) const;
  void AllowPredefinedDelete() { override_ = true; }
  // Takes the setting dialog's saved copy of the named setting: under its own name the
  // figures go back into the stored setting; under a new name it is added as a new
  // setting. `use_default` makes it the default (or stops it being one). Answers the
  // message to show when the store refuses it (the name is taken), else empty.
  std::string SaveEdited(const std::string& name, const RUIPerformanceSetting& edited,
                         bool use_default);

 private:
  std::string Figure(uint32_t kb) const;
  std::string RangeMessage() const;
  uint32_t UpperBlocks() const;

  // The proposal edited in the setting dialog and added to the store; nullptr when
  // cancelled (or refused by the store).
  RUIPerformanceSetting* Create(const RUIPerformanceSetting& proposal);

  RUIArray* array_;
  RUIPerformanceStore* store_;
  Screen screen_;
  RCacheSettings working_;
  RCacheSettings defaults_;
  RCacheSettings opening_;
  uint32_t total_kb_ = 0;
  int64_t internal_kb_ = 0;
  uint32_t unused_kb_ = 0;
  uint32_t opening_kb_ = 0;
  bool caching_off_ = false;
  bool caching_box_enabled_ = true;
  bool override_ = false;
};

}  // namespace vmr::console::config
