// The create-array wizard's state, page by page, without a screen: the Members page
// (adapter, free drives and members, the RAID types the members allow), the Name and
// Type page (name, RAID type, ratings and limits) and the Advanced page (dedicated
// spares, caching and performance setting, LUN, stripe size, initialisation). The
// widgets show what the model says and hand each user action to it; a refusal is a
// Message that the page shows while it stays.
//
// What a caller may rely on: a refused page change or Finish leaves every choice as
// it was; the parameters change only when Finish passes all its checks. Drives are
// named by element number; the sets keep the order of the adapter's free-drive list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/config/performance/cache_settings.h"
#include "console/config/wizard/wizard_facts.h"

namespace vmr::console::config {

class RUIPerformanceStore;
class RUIPerformanceSetting;

// A message box that a page shows: the string id and its filled-in text.
struct Message {
  uint32_t id = 0;
  std::string text;
  explicit operator bool() const { return id != 0; }
};
Message MakeMessage(uint32_t id);
Message MakeMessage(uint32_t id, int a);
Message MakeMessage(uint32_t id, int a, int b);

// Array names hold at most this many characters.
inline constexpr size_t kMaxArrayName = 15;

struct CreateArrayParams {
  uint8_t lun = 0;
  int32_t smallest_member_mb = -1;
  uint32_t raid_type = 0;
  std::string name;
  uint8_t stripe_kb = 64;
  bool auto_initialize = true;
  int adapter = -1;  // index into the candidates
  std::vector<int32_t> available;
  std::vector<int32_t> members;
  std::vector<int32_t> spares;
  bool cache_enabled = true;
  RCacheSettings cache{nullptr};
  uint32_t allowed_types = 0;
};

// How the Advanced page shows caching.
enum class CacheOffer {
  kHidden,        // no array caching: box and settings hidden, caching off
  kBoxOnly,       // caching, but blocks cannot be assigned: settings hidden, caching on
  kDisabled,      // too few available blocks: everything disabled, caching off
  kSettings,      // the performance settings and the assigned blocks are offered
};

struct AdvancedView {
  std::string spares_label;
  std::vector<int32_t> spare_choices;  // `available`
  bool spares_enabled = false;
  CacheOffer cache = CacheOffer::kHidden;
  std::vector<std::string> settings;  // names, in store order
  int setting = -1;
  // "Optimize Performance for:" and its list of settings. Where the LUN is chosen
  // the page has room for the LUN lists instead: the list is not shown, but the
  // setting it holds still goes with the array.
  bool setting_shown = false;
  uint32_t available_blocks = 0;
  std::string blocks_text;
  bool lun_choosable = false;
  std::vector<LunItem> free_luns;
  std::vector<LunItem> used_luns;
  std::vector<uint8_t> stripes;  // KB, smallest first
  int stripe = -1;
  bool stripe_shown = true;
  bool auto_init_enabled = true;
  // The spare check's figures.
  uint32_t member_size_mb = 0;
  uint32_t capacity_mb = 0;
  size_t member_count = 0;
};

// The Advanced page's controls at Finish.
struct AdvancedChoices {
  std::vector<int32_t> spares;  // selected, in list order
  bool cache_enabled = true;
  int setting = -1;
  std::string assigned_blocks;  // the edit's text (used only when settings are offered)
  int stripe = -1;
  bool auto_initialize = true;
  int lun = -1;  // index into the free LUNs
};

class CreateArrayWizard {
 public:
  // The candidates are the adapters of `facts` that can take an array. `store` gives
  // the performance settings (may be null).
  CreateArrayWizard(ConfigFacts facts, RUIPerformanceStore* store);

  // No adapter can take an array: the wizard is not shown (61483).
  bool Failed() const { return candidates_.empty(); }
  const std::vector<AdapterFacts>& Candidates() const { return candidates_; }
  const AdapterFacts* Adapter() const;
  const CreateArrayParams& Params() const { return params_; }
  const DriveFacts* Drive(int32_t element) const;

  // ---- Members page. ----
  void ActivateMembers();
  void SelectAdapter(int index);
  // Add is offered for this many selected drives.
  bool CanAdd(size_t selected) const;
  void Add(const std::vector<int32_t>& drives);
  void Remove(const std::vector<int32_t>& drives);
  // The rows the members allow, in table order.
  std::vector<int> AllowedRows() const;
  Message LeaveMembers() const;

  // ---- Name and Type page. ----
  void ActivateNameType();
  std::vector<int> ListedRows() const { return AllowedRows(); }
  // The selected row, or -1.
  int SelectedRow() const { return selected_row_; }
  void SelectRow(int row);
  MemberLimit LimitOf(int row) const;
  // Saves the trimmed name; refuses an empty or duplicate one.
  Message LeaveNameType(const std::string& typed);

  // ---- Advanced page. ----
  void ActivateAdvanced();
  const AdvancedView& Advanced() const { return view_; }
  // What the page's controls show after its activation and after Restore Defaults: no
  // spare selected, the cache box, the selected setting, every available block
  // assigned, the selected stripe size, auto-initialize and the first free LUN.
  AdvancedChoices ShownChoices() const;
  // The spare check on a selection change: a message when too many are selected.
  Message SelectSpares(const std::vector<int32_t>& selected);
  void RestoreDefaults();
  // Validates every choice first; on success writes them all into the parameters.
  Message Finish(const AdvancedChoices& choices);

  // The configuration changed under the wizard: takes the new facts, keeps the
  // adapter and the choices that are still free, and says whether any was lost.
  bool Refresh(ConfigFacts facts);

  // Set when the model's sets name a drive that `facts` no longer holds as free.
  bool ChoicesStillFree(const ConfigFacts& facts) const;

 private:
  void FillAvailable();
  void SpareFigures(const std::vector<int32_t>& selected);
  std::vector<uint8_t> StripeSizes() const;
  void ShowStripe();
  uint8_t ComputedLun(size_t members, size_t spares) const;

  ConfigFacts facts_;
  std::vector<AdapterFacts> candidates_;
  RUIPerformanceStore* store_;
  CreateArrayParams params_;
  bool members_seen_ = false;
  int selected_row_ = -1;
  AdvancedView view_;
  // What Restore Defaults brings back.
  uint8_t saved_stripe_ = 64;
  bool saved_auto_init_ = true;
  bool saved_cache_ = true;
};

}  // namespace vmr::console::config
