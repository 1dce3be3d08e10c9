/*
 * Holds the Optimize Performance dialog's state and rules. The constructor builds working, opening
 * and default copies of the array's cache settings and picks a named setting from the store. The
 * field handlers (BlocksTyped, KbFigure, BlocksForCachingBox) answer from those copies, and Ok
 * checks the typed blocks and the chosen setting before writing them into working_. Create, Remove
 * and SaveEdited change the store and its current and default marks; RestoreDefaults puts working_
 * back to defaults_.
 */
#include "console/config/caching/optimize_performance.h"

#include <algorithm>

#include "console/config/commands/number_input.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace {
constexpr const char* kCacheBlocks = " cache blocks";
constexpr const char* kNoSetting = "A setting must be selected to perform this operation";
constexpr const char* kDefaultRemoved = "You must select a settings as default";
constexpr const char* kCreateQuestion = "Do you really want to create a setting";
constexpr const char* kInvalidInput = "Invalid input entered";

// Only the four named figures move from a setting into the cache settings; blocks, flags and the
// name are left as they were.
void CopyFigures(const RUIPerformanceSetting& s, RCacheSettings& c) {
  c.demand = s.demand;
  c.look_ahead = s.look_ahead;
  c.write_back = s.write_back;
  c.write_through = s.write_through;
}
}  // namespace

OptimizePerformanceModel::OptimizePerformanceModel(RUIArray* array, const RCacheSettings& settings,
                                                   RUIPerformanceStore* store, Screen screen)
    : array_(array), store_(store), screen_(std::move(screen)), working_(settings) {
  const RUIAdapter* adapter = array_ ? array_->GetAdapter() : nullptr;
  // A quarter of the adapter's unused cache (4096 gives 1024); this is the block count the caching
  // box offers when it turns caching on.
  if (adapter) working_.unused_adapter_cache = adapter->GetUnusedCache() / 4;
  // opening_ keeps the values as the dialog opened them, for Ok's no-change test and for the range
  // limit.
  opening_ = working_;
  opening_kb_ = working_.AssignedKb();
  defaults_ = working_;
  // The defaults take blocks_read as their block count, or the unused quarter when blocks_read is
  // 0.
  defaults_.assigned_blocks =
      working_.blocks_read ? working_.blocks_read : working_.unused_adapter_cache;

  RUIPerformanceSetting* chosen = nullptr;
  if (store_) {
    // With caching on, the setting whose four figures match is chosen. Failing that the user may
    // create one, then the store's default or its first setting is used. The chosen figures
    // overwrite both working_ and defaults_.
    if (working_.enabled) {
      chosen = store_->FindByValues(working_.demand, working_.look_ahead, working_.write_back,
                                    working_.write_through);
      if (!chosen && screen_.ask && screen_.ask(kCreateQuestion)) {
        const RUIPerformanceSetting proposal(working_.setting_name, working_.demand, working_.look_ahead,
                                             working_.write_back, working_.write_through);
        chosen = Create(proposal);
      }
      if (!chosen) chosen = store_->Default() ? store_->Default() : store_->At(0);
      if (chosen) {
        CopyFigures(*chosen, working_);
        CopyFigures(*chosen, defaults_);
      }
    } else {
      // With caching off the figures are kept and a setting is only selected; when the store has
      // no default, the first setting becomes the default.
      chosen = store_->Default() ? store_->Default() : store_->At(0);
      if (chosen && !store_->Default()) store_->SetDefault(chosen, true);
    }
  }
  // An empty store leaves the settings without a name (nothing to read a name from).
  if (chosen) {
    store_->SetCurrent(chosen, true);
    working_.setting_name = defaults_.setting_name = opening_.setting_name = chosen->name;
  }
  // If the dialog opened with caching off and the unused quarter is below kMinCacheBlocks, the
  // caching box is disabled.
  if (!working_.enabled && working_.unused_adapter_cache < kMinCacheBlocks)
    caching_box_enabled_ = false;
  if (adapter) {
    total_kb_ = adapter->GetTotalCache();
    internal_kb_ = adapter->GetInternalCache();
  }
  unused_kb_ = opening_.UnusedKb();
  // Remembers whether the dialog opened with caching off; Ok and BlocksForCachingBox branch on it,
  // and RestoreDefaults clears it.
  caching_off_ = !opening_.enabled;
}

std::string OptimizePerformanceModel::Figure(uint32_t kb) const {
  // A per-block size of 0 counts 0 blocks; 64 KB at 16 KB per block reads "4 cache blocks (64
  // KB)".
  const uint32_t k = working_.KbPerBlock();
  return Format("%u%s (%u KB)", k ? kb / k : 0u, kCacheBlocks, kb);
}

int OptimizePerformanceModel::BlockSizeEntry() const {
  // Index into the block-size list: 0, 4, 8, 16 and 32 KB, with any other size as the last entry.
  switch (working_.KbPerBlock()) {
    case 0: return 0;
    case 4: return 1;
    case 8: return 2;
    case 16: return 3;
    case 32: return 4;
    default: return 5;
  }
}

RUIPerformanceSetting* OptimizePerformanceModel::Create(const RUIPerformanceSetting& proposal) {
  // A setting comes only from the screen's create dialog. The result is nullptr when there is no
  // such dialog, when it returns nothing, or when Add gives nullptr; an added setting becomes
  // current.
  if (!store_ || !screen_.create) return nullptr;
  std::unique_ptr<RUIPerformanceSetting> made = screen_.create(proposal);
  RUIPerformanceSetting* added = made ? store_->Add(std::move(made)) : nullptr;
  if (added) store_->SetCurrent(added, true);
  return added;
}

std::string OptimizePerformanceModel::CreateFromNewFigures() {
  // The proposal's name and figures come from settings built from the store; the result is the
  // added setting's name, or empty when none was added.
  const RCacheSettings fresh(store_);
  const RUIPerformanceSetting proposal(fresh.setting_name, fresh.demand, fresh.look_ahead, fresh.write_back,
                                       fresh.write_through);
  const RUIPerformanceSetting* added = Create(proposal);
  return added ? added->name : std::string();
}

OptimizePerformanceModel::BlocksAnswer OptimizePerformanceModel::BlocksTyped(std::string_view blocks) const {
  BlocksAnswer a;
  // An empty field counts as 0 blocks; text that cannot be parsed puts the invalid-input text in
  // both the figure and the message.
  const NumberInput n = ParseNumberInRange(blocks.empty() ? std::string_view("0") : blocks, 0, UINT32_MAX);
  if (!n.ok()) {
    a.kb_figure = kInvalidInput;
    a.message = kInvalidInput;
    return a;
  }
  RCacheSettings s = working_;
  s.assigned_blocks = n.value;
  a.kb_figure = Format("(%u KB)", s.AssignedKb());
  // The sum is taken in 64 bits so it cannot wrap. Going over it only adds the range message and
  // the KB figure still shows: with 256 KB at opening and 768 KB unused, a figure of 1100 KB
  // warns.
  if (uint64_t{s.AssignedKb()} > uint64_t{opening_kb_} + unused_kb_) a.message = RangeMessage();
  return a;
}

std::optional<uint32_t> OptimizePerformanceModel::BlocksForCachingBox(bool checked) const {
  // Only a dialog that opened with caching off changes the blocks from the box: checked offers the
  // unused quarter, unchecked restores the opening count.
  if (!caching_off_) return std::nullopt;
  return checked ? working_.unused_adapter_cache : opening_.assigned_blocks;
}

std::string OptimizePerformanceModel::KbFigure(std::string_view blocks) const {
  const NumberInput n = ParseNumberInRange(blocks, 0, UINT32_MAX);
  if (!n.ok()) return kInvalidInput;
  RCacheSettings s = working_;
  s.assigned_blocks = n.value;
  return Format("(%u KB)", s.AssignedKb());
}

std::vector<std::string> OptimizePerformanceModel::SettingNames() const {
  std::vector<std::string> out;
  if (store_)
    for (const auto& s : store_->Settings()) out.push_back(s->name);
  return out;
}

// The current setting's name, else the default's, else the first setting's, else empty.
std::string OptimizePerformanceModel::SelectedName() const {
  if (!store_) return {};
  if (store_->Current()) return store_->Current()->name;
  if (store_->Default()) return store_->Default()->name;
  return store_->Count() ? store_->At(0)->name : std::string();
}

// Every setting with the same four figures as the named one, the named one included.
std::vector<std::string> OptimizePerformanceModel::ApplicationsOf(const std::string& name) const {
  std::vector<std::string> out;
  const RUIPerformanceSetting* s = store_ ? store_->FindByName(name) : nullptr;
  if (!s) return out;
  for (const auto& o : store_->Settings())
    if (o->SameValues(*s)) out.push_back(o->name);
  return out;
}

uint32_t OptimizePerformanceModel::UpperBlocks() const {
  const uint32_t k = working_.KbPerBlock();
  // 768 KB unused plus 256 KB at opening, at 16 KB per block, gives 64.
  return k ? static_cast<uint32_t>((uint64_t{unused_kb_} + opening_kb_) / k) : 0;
}

std::string OptimizePerformanceModel::RangeMessage() const {
  return Format(std::string(ConsoleString(kStrAssignedCacheRange)).c_str(),
                static_cast<int>(kMinCacheBlocks), static_cast<int>(UpperBlocks()));
}

OptimizePerformanceModel::OkAnswer OptimizePerformanceModel::Ok(bool caching_checked,
                                                                std::string_view blocks,
                                                                const std::string& selected) {
  OkAnswer a;
  const NumberInput n = ParseNumberInRange(blocks, 0, UINT32_MAX);
  if (!n.ok()) {
    // Blocks that cannot be parsed give the range together with the parse refusal, and the dialog
    // stays open.
    a.message = RangeMessage() + "\n" + RefusalReason(n.refusal, 0, UINT32_MAX);
    return a;
  }
  if (selected.empty()) {
    a.message = kNoSetting;
    return a;
  }
  RCacheSettings w = working_;
  w.assigned_blocks = n.value;
  // The selected setting's figures are taken when caching is unchecked or the store holds
  // settings; a name the store does not know leaves w's figures.
  if (!caching_checked || (store_ && store_->Count())) {
    if (RUIPerformanceSetting* s = store_ ? store_->FindByName(selected) : nullptr) {
      CopyFigures(*s, w);
      w.setting_name = s->name;
      store_->SetCurrent(s, true);
    }
  }
  // Unchecked: nothing is assigned. If caching was on at opening, apply and disable are set and
  // enabled is cleared, so the switch-off is sent; if it was already off, both flags are cleared
  // and nothing is marked to send.
  if (!caching_checked) {
    w.assigned_blocks = 0;
    w.change = 0;
    w.write_back_mode = 0;
    if (caching_off_) {
      w.apply = w.disable = 0;
    } else {
      w.apply = w.disable = 1;
      w.enabled = 0;
    }
    working_ = w;
    a.closes = true;
    return a;
  }
  w.disable = 0;
  // Checked after opening with caching off: change, apply, write-back mode and enabled are all
  // set, which switches caching on. Already on with 0 blocks: apply and disable are set and
  // write-back mode is cleared.
  if (caching_off_) {
    w.change = w.apply = w.write_back_mode = w.enabled = 1;
  } else if (w.assigned_blocks == 0) {
    w.apply = w.disable = 1;
    w.write_back_mode = 0;
  }
  // Without a block size the blocks cannot be counted: refuse rather than divide.
  if (w.block_size <= 1 || uint64_t{w.AssignedKb()} > uint64_t{opening_kb_} + unused_kb_ ||
      w.assigned_blocks < kMinCacheBlocks) {
    // Blocks above the opening plus unused KB, or below kMinCacheBlocks, keep the dialog open with
    // the range message.
    a.message = RangeMessage();
    return a;
  }
  // When block size, blocks and all four figures match the opening values, the dialog closes with
  // the flags set above and apply is not forced.
  if (w.block_size == opening_.block_size && w.assigned_blocks == opening_.assigned_blocks &&
      w.demand == opening_.demand && w.look_ahead == opening_.look_ahead &&
      w.write_back == opening_.write_back && w.write_through == opening_.write_through) {
    working_ = w;
    a.closes = true;
    return a;
  }
  w.apply = 1;
  // c is twice the larger of the new and the opening KB, divided by the block size, and every
  // figure must fit within it: 1024 KB at block size 16 gives c = 128.
  const uint64_t c = 2 * uint64_t{std::max(w.AssignedKb(), opening_kb_)} / w.block_size;
  if (c >= w.demand && c >= w.look_ahead && c >= w.write_back && c >= w.write_through) {
    // When all four figures are zero, the blocks are set to kMinCacheBlocks.
    if (!w.demand && !w.look_ahead && !w.write_back && !w.write_through)
      w.assigned_blocks = kMinCacheBlocks;
    working_ = w;
    a.closes = true;
    return a;
  }
  // A figure above c keeps the dialog open.
  a.message = RangeMessage();
  return a;
}

std::string OptimizePerformanceModel::Remove(const std::string& name) {
  RUIPerformanceSetting* s = store_ ? store_->FindByName(name) : nullptr;
  if (!s) return {};
  std::string note;
  const bool was_default = store_->Default() == s;
  // Removing the default while other settings remain gives a note asking for a new default.
  if (was_default && store_->Count() > 1) note = kDefaultRemoved;
  // The index is taken before removal so the neighbouring setting can be found afterwards.
  const int index = store_->IndexOf(s);
  // The store forgets it as default and current; the removed setting dies here.
  std::unique_ptr<RUIPerformanceSetting> removed = store_->Remove(s);
  // The setting just before the removed one, or the first, becomes the default.
  if (was_default && store_->Count()) store_->SetDefault(store_->At(index > 0 ? index - 1 : 0), true);
  return note;
}

bool OptimizePerformanceModel::CanEdit(const std::string&) const { return store_ != nullptr; }

bool OptimizePerformanceModel::CanDelete(const std::string& name) const {
  const RUIPerformanceSetting* s = store_ ? store_->FindByName(name) : nullptr;
  // A predefined setting can be deleted only while override_ is set.
  return s && (!s->predefined || override_);
}

std::string OptimizePerformanceModel::SaveEdited(const std::string& name,
                                                 const RUIPerformanceSetting& edited,
                                                 bool use_default) {
  if (!store_) return {};
  RUIPerformanceSetting* stored = store_->FindByName(name);
  RUIPerformanceSetting* target = nullptr;
  // The same name updates the stored setting in place, figures and predefined flag included. A
  // different name is added as a copy and made current.
  if (stored && edited.name == name) {
    stored->demand = edited.demand;
    stored->look_ahead = edited.look_ahead;
    stored->write_back = edited.write_back;
    stored->write_through = edited.write_through;
    stored->predefined = edited.predefined;
    target = stored;
  } else {
    target = store_->Add(edited.Copy());
    // The store keeps one setting per name: say so rather than lose the edit.
    if (!target) return std::string(ConsoleString(kStrSettingExists));
    store_->SetCurrent(target, true);
  }
  // The target's default mark is set from use_default, whichever branch produced it.
  store_->SetDefault(target, use_default);
  return {};
}

void OptimizePerformanceModel::RestoreDefaults() {
  working_ = defaults_;
  // After this the model treats the dialog as having opened with caching on: the caching box no
  // longer changes the blocks, and Ok takes the caching-on path.
  caching_off_ = false;
}

}  // namespace vmr::console::config
