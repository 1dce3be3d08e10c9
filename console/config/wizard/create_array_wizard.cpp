/*
 * Holds the create-array wizard's state and rules with no widgets. The constructor picks the
 * candidate adapters. The Members page moves free drives between the available list and the
 * members and works out which RAID types those members allow. The Name and Type page picks a type
 * and checks the name, and the Advanced page builds an AdvancedView of spare, cache, LUN and
 * stripe choices. After each member change, FillAvailable and ActivateMembers run again so the
 * available list, allowed-type mask and smallest member size stay in step. Finish checks every
 * choice before it writes any into params_, and Refresh swaps in new facts while keeping what is
 * still free.
 */
#include "console/config/wizard/create_array_wizard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/config/performance/performance_store.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

using namespace api::comp;

// The string-table text is copied into a std::string first, so Format gets a NUL-terminated
// pattern; the other overloads fill one or two integers into that pattern.
Message MakeMessage(uint32_t id) { return {id, std::string(ConsoleString(id))}; }
Message MakeMessage(uint32_t id, int a) {
  return {id, Format(std::string(ConsoleString(id)).c_str(), a)};
}
Message MakeMessage(uint32_t id, int a, int b) {
  return {id, Format(std::string(ConsoleString(id)).c_str(), a, b)};
}

namespace {

bool Contains(const std::vector<int32_t>& v, int32_t x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Strips only spaces and tabs at both ends; a string made only of those gives an empty string,
// which the name and block checks then refuse.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Data members of an array of `n` members: what the capacity counts.
uint32_t DataMembers(uint32_t type, size_t n) {
  // For 4 members this gives 4 for RAID 0 or a volume set, 2 for RAID 01 and 3 for any other type;
  // 0 members give 0 rather than wrapping below zero.
  if (type == kRaid0 || type == kVolumeSet) return static_cast<uint32_t>(n);
  if (type == kRaid01) return static_cast<uint32_t>(n / 2);
  return n == 0 ? 0 : static_cast<uint32_t>(n - 1);
}

}  // namespace

// Only adapters that can take an array become candidates, and the first one is selected; with
// none, adapter stays -1 and Failed() is true.
CreateArrayWizard::CreateArrayWizard(ConfigFacts facts, RUIPerformanceStore* store)
    : facts_(std::move(facts)), store_(store) {
  params_.cache = RCacheSettings(store_);
  for (const AdapterFacts& a : facts_.adapters)
    if (a.can_create_array) candidates_.push_back(a);
  if (!candidates_.empty()) params_.adapter = 0;
}

// Returns null while no candidate is selected (index -1) or the index is out of range; callers
// then do nothing or refuse.
const AdapterFacts* CreateArrayWizard::Adapter() const {
  if (params_.adapter < 0 || params_.adapter >= static_cast<int>(candidates_.size())) return nullptr;
  return &candidates_[params_.adapter];
}

const DriveFacts* CreateArrayWizard::Drive(int32_t element) const {
  const AdapterFacts* a = Adapter();
  return a ? a->FindDrive(element) : nullptr;
}

// ---- Members page. ----

void CreateArrayWizard::FillAvailable() {
  // Rebuilt from scratch each time: a free drive of the adapter is available unless it is already
  // a member or a spare, and the list keeps the adapter's free-drive order.
  params_.available.clear();
  if (const AdapterFacts* a = Adapter())
    for (const DriveFacts& d : a->free_drives)
      if (!Contains(params_.members, d.element) && !Contains(params_.spares, d.element))
        params_.available.push_back(d.element);
}

void CreateArrayWizard::ActivateMembers() {
  // The first visit fills the available list; later visits keep it as Add, Remove and
  // SelectAdapter left it.
  if (!members_seen_) {
    members_seen_ = true;
    FillAvailable();
  }
  // allowed_types is the OR of the mask bits of every row the current members allow; LeaveMembers
  // refuses while it stays 0.
  params_.allowed_types = 0;
  for (int row : AllowedRows()) params_.allowed_types |= RaidLevelAt(row).mask;
  // The smallest size covers only members the adapter still knows, and is 0 when none is found;
  // SpareFigures starts from it.
  uint32_t smallest = 0;
  bool first = true;
  for (int32_t m : params_.members)
    if (const DriveFacts* d = Drive(m)) {
      smallest = first ? d->SizeMb() : std::min(smallest, d->SizeMb());
      first = false;
    }
  params_.smallest_member_mb = static_cast<int32_t>(smallest);
}

void CreateArrayWizard::SelectAdapter(int index) {
  // Any index outside the candidates deselects the adapter; members and spares are dropped because
  // their element numbers belong to the previous adapter.
  params_.adapter = index >= 0 && index < static_cast<int>(candidates_.size()) ? index : -1;
  params_.members.clear();
  params_.spares.clear();
  FillAvailable();
  ActivateMembers();
}

// Example: with a limit of 16 per array and 14 members, one or two selected drives can be added
// but three cannot; an empty selection or no adapter never can.
bool CreateArrayWizard::CanAdd(size_t selected) const {
  const AdapterFacts* a = Adapter();
  return a && selected > 0 &&
         params_.members.size() + selected <= static_cast<size_t>(a->max_members_per_array);
}

void CreateArrayWizard::Add(const std::vector<int32_t>& drives) {
  // A drive is taken only while it is still in the available list, so a spare or an existing
  // member cannot be added a second time.
  if (!CanAdd(drives.size())) return;
  std::vector<int32_t> members;
  // Keep the adapter's order in both sets.
  for (const DriveFacts& d : Adapter()->free_drives)
    if (Contains(params_.members, d.element) ||
        (Contains(drives, d.element) && Contains(params_.available, d.element)))
      members.push_back(d.element);
  params_.members = members;
  FillAvailable();
  ActivateMembers();
}

void CreateArrayWizard::Remove(const std::vector<int32_t>& drives) {
  // Naming a drive that is not a member is harmless; removed drives return to the available list
  // through FillAvailable.
  std::erase_if(params_.members, [&](int32_t m) { return Contains(drives, m); });
  FillAvailable();
  ActivateMembers();
}

// A row is listed when the adapter's raid_levels word has its mask bit and the row's limit on this
// adapter allows the member count; for example, 3 members never list RAID 1, whose row requires an
// even count.
std::vector<int> CreateArrayWizard::AllowedRows() const {
  std::vector<int> rows;
  const AdapterFacts* a = Adapter();
  const int n = static_cast<int>(params_.members.size());
  if (!a || n == 0) return rows;
  const AdapterLimits limits = a->Limits();
  for (int row = 0; row < kRaidRows; ++row)
    if ((a->raid_levels & RaidLevelAt(row).mask) && WizardLimit(row, limits).Allows(n))
      rows.push_back(row);
  return rows;
}

Message CreateArrayWizard::LeaveMembers() const {
  // An empty member set and members that fit no type give the same message.
  if (params_.members.empty() || params_.allowed_types == 0) return MakeMessage(kCfgMembersNeedType);
  return {};
}

// ---- Name and Type page. ----

void CreateArrayWizard::ActivateNameType() {
  const std::vector<int> listed = ListedRows();
  auto allowed = [&](int row) { return std::find(listed.begin(), listed.end(), row) != listed.end(); };
  auto first_of = [&](std::initializer_list<int> rows) {
    for (int r : rows)
      if (allowed(r)) return r;
    return -1;
  };
  // The type chosen before, while it is still offered; otherwise (a first visit, or
  // the members changed so that it no longer is) the one a first visit chooses.
  int row = params_.raid_type == 0 ? -1 : RowOfKnownTypeCode(params_.raid_type);
  // The default depends on the member count. One drive prefers RAID 0, then a volume set; two
  // prefer RAID 0, then RAID 1. An odd count prefers RAID 5, then RAID 0, and other even counts
  // prefer RAID 5, RAID 01, then RAID 0. For example, 4 members get RAID 5 when it is listed.
  if (row < 0 || !allowed(row)) {
    const size_t n = params_.members.size();
    if (n == 1) row = first_of({kRowRaid0, kRowVolume});
    else if (n == 2) row = first_of({kRowRaid0, kRowRaid1});
    else if (n % 2 == 1) row = first_of({kRowRaid5, kRowRaid0});
    else row = first_of({kRowRaid5, kRowRaid01, kRowRaid0});
  }
  // When nothing fits, no row is selected and raid_type keeps its old code; LeaveNameType then
  // refuses.
  if (row >= 0 && allowed(row)) {
    params_.raid_type = RaidLevelAt(row).type_code;
    selected_row_ = row;
  } else {
    selected_row_ = -1;
  }
}

void CreateArrayWizard::SelectRow(int row) {
  // Only the table range is checked, not whether the members allow the row.
  if (row < 0 || row >= kRaidRows) return;
  selected_row_ = row;
  params_.raid_type = RaidLevelAt(row).type_code;
}

MemberLimit CreateArrayWizard::LimitOf(int row) const {
  // Without an adapter the default limits apply: no single-drive option and no per-type maxima, so
  // the table's own limits are used.
  const AdapterFacts* a = Adapter();
  return WizardLimit(row, a ? a->Limits() : AdapterLimits{});
}

Message CreateArrayWizard::LeaveNameType(const std::string& typed) {
  params_.name = Trim(typed);
  if (params_.name.empty()) return MakeMessage(kCfgNameRequired);
  // The length counts bytes of the trimmed name; duplicates are compared exactly, case included,
  // with the adapter's existing arrays.
  if (params_.name.size() > kMaxArrayName)
    return MakeMessage(kCfgRenameTooLong, static_cast<int>(kMaxArrayName));
  if (const AdapterFacts* a = Adapter())
    for (const ArrayFacts& x : a->arrays)
      if (x.name == params_.name) return MakeMessage(kCfgDuplicateName);
  // The list offers only what the members allow; without a choice there is no type.
  if (selected_row_ < 0) return MakeMessage(kCfgMembersNeedType);
  return {};
}

// ---- Advanced page. ----

std::vector<uint8_t> CreateArrayWizard::StripeSizes() const {
  std::vector<uint8_t> sizes;
  const AdapterFacts* a = Adapter();
  if (!a) return sizes;
  // The request carries the size in one byte: sizes above 255 KB cannot be sent. A
  // smallest size of 0 would double for ever; the list starts at 1 KB at least.
  uint32_t size = std::max<uint32_t>(a->min_stripe_kb, 1);
  const uint32_t largest = std::min<uint32_t>(a->max_stripe_kb, 255);
  // Example: adapter limits of 4 and 512 KB give 4, 8, 16, 32, 64 and 128; a smallest size above
  // 255 gives an empty list.
  for (; size <= largest; size *= 2) sizes.push_back(static_cast<uint8_t>(size));
  return sizes;
}

void CreateArrayWizard::ShowStripe() {
  view_.stripe = -1;
  if (view_.stripes.empty()) return;  // the stripe keeps its value
  const AdapterFacts* a = Adapter();
  const bool in_range = a && params_.stripe_kb >= a->min_stripe_kb && params_.stripe_kb <= a->max_stripe_kb;
  for (size_t i = 0; in_range && i < view_.stripes.size(); ++i)
    if (view_.stripes[i] == params_.stripe_kb) view_.stripe = static_cast<int>(i);
  if (view_.stripe < 0) {
    view_.stripe = static_cast<int>(view_.stripes.size()) - 1;
    params_.stripe_kb = view_.stripes.back();
  }
}

void CreateArrayWizard::ActivateAdvanced() {
  // The entry values are saved before the code below overwrites cache, auto-initialize and stripe,
  // so RestoreDefaults can bring them back.
  saved_stripe_ = params_.stripe_kb;
  saved_auto_init_ = params_.auto_initialize;
  saved_cache_ = params_.cache_enabled;
  // The view is rebuilt from nothing on every visit; without an adapter it stays at these
  // defaults.
  view_ = AdvancedView{};
  const AdapterFacts* a = Adapter();
  if (!a) return;
  params_.cache.unused_adapter_cache = a->available_cache_blocks;
  view_.spares_label = Format(std::string(ConsoleString(kCfgSelectSpares)).c_str(), a->max_dedicated_spares);
  // Spares chosen before are offered again.
  params_.spares.clear();
  FillAvailable();
  view_.spare_choices = params_.available;
  // Dedicated spares need a non-zero allowance, the adapter's spare flag and a type other than
  // RAID 0 or a volume set.
  view_.spares_enabled = a->max_dedicated_spares != 0 && params_.raid_type != kRaid0 &&
                         params_.raid_type != kVolumeSet && (a->flags & kAfDedicatedSpares);

  view_.available_blocks = a->available_cache_blocks;
  // The four offers are tried in order: no caching flag hides caching, caching without adjustable
  // blocks shows only the box switched on, fewer than kMinCacheBlocks free disables it, and
  // otherwise settings and block count are offered.
  if (!(a->flags & kAfCaching)) {
    view_.cache = CacheOffer::kHidden;
    params_.cache_enabled = false;
  } else if (!(a->flags2 & kAf2AdjustableCache)) {
    view_.cache = CacheOffer::kBoxOnly;
    params_.cache_enabled = true;
  } else if (a->available_cache_blocks < kMinCacheBlocks) {
    view_.cache = CacheOffer::kDisabled;
    params_.cache_enabled = false;
  } else {
    view_.cache = CacheOffer::kSettings;
    params_.cache_enabled = true;
    view_.blocks_text =
        Format(std::string(ConsoleString(kCfgCacheBlocksAvailable)).c_str(), static_cast<int>(a->available_cache_blocks));
    if (store_) {
      for (const auto& s : store_->Settings()) view_.settings.push_back(s->name);
      // The store's default setting is preferred, then its current one; with neither, the first
      // setting is used and also becomes the default. The chosen setting is made current and
      // selected in the list.
      RUIPerformanceSetting* chosen = store_->Default() ? store_->Default() : store_->Current();
      if (!chosen && store_->Count() > 0) {
        chosen = store_->At(0);
        store_->SetDefault(chosen, true);
      }
      if (chosen) {
        store_->SetCurrent(chosen, true);
        view_.setting = store_->IndexOf(chosen);
      }
    }
  }

  // Bit 9 alone lets a new array's LUN be chosen; bit 10 is about changing it later.
  view_.lun_choosable = (a->flags2 & kAf2LunAtCreation) != 0;
  if (view_.lun_choosable) {
    view_.free_luns = a->free_luns;
    view_.used_luns = a->used_luns;
  }
  view_.setting_shown = (view_.cache == CacheOffer::kSettings || view_.cache == CacheOffer::kDisabled) &&
                        !view_.lun_choosable;
  view_.stripes = StripeSizes();
  // RAID 1 and volume sets show no stripe size; a volume set also turns auto-initialize off, and
  // the box can be changed only when the adapter does not make initialisation mandatory and the
  // type is not a volume set.
  view_.stripe_shown = params_.raid_type != kRaid1 && params_.raid_type != kVolumeSet;
  params_.auto_initialize = params_.raid_type != kVolumeSet;
  view_.auto_init_enabled = !(a->flags & kAfInitMandatory) && params_.raid_type != kVolumeSet;
  // With no spare selected the figures come from the members alone; ShowStripe runs last because
  // it needs the stripe list built just above.
  SpareFigures({});
  ShowStripe();
}

AdvancedChoices CreateArrayWizard::ShownChoices() const {
  // Cache and auto-initialize come from params_ and the rest from view_, so the result matches the
  // page only after ActivateAdvanced or RestoreDefaults.
  AdvancedChoices c;
  c.cache_enabled = params_.cache_enabled;
  c.setting = view_.setting;
  c.assigned_blocks = std::to_string(view_.available_blocks);
  c.stripe = view_.stripe;
  c.auto_initialize = params_.auto_initialize;
  c.lun = view_.free_luns.empty() ? -1 : 0;
  return c;
}

void CreateArrayWizard::SpareFigures(const std::vector<int32_t>& selected) {
  // A negative smallest size counts as 0. Example: RAID 5 with 4 members whose smallest is 1000
  // MB, plus a selected 900 MB spare, gives a member size of 900 and a capacity of 900 x 3 = 2700
  // MB.
  uint32_t size = params_.smallest_member_mb < 0 ? 0 : static_cast<uint32_t>(params_.smallest_member_mb);
  for (int32_t s : selected)
    if (const DriveFacts* d = Drive(s)) size = std::min(size, d->SizeMb());
  view_.member_size_mb = size;
  view_.capacity_mb = size * DataMembers(params_.raid_type, params_.members.size());
  view_.member_count = params_.members.size();
}

Message CreateArrayWizard::SelectSpares(const std::vector<int32_t>& selected) {
  const AdapterFacts* a = Adapter();
  if (!a) return {};
  // Too many spares are refused before anything is stored, so the previous spare set and figures
  // stay.
  if (selected.size() > static_cast<size_t>(a->max_dedicated_spares)) return MakeMessage(kCfgTooManySpares);
  params_.spares = selected;
  SpareFigures(selected);
  return {};
}

// Only the three saved values come back. Under the adjustable-cache and minimum-block conditions,
// the setting returns to the store's default, or its first setting. The stripe selection is then
// worked out again.
void CreateArrayWizard::RestoreDefaults() {
  params_.cache_enabled = saved_cache_;
  params_.stripe_kb = saved_stripe_;
  params_.auto_initialize = saved_auto_init_;
  const AdapterFacts* a = Adapter();
  if (store_ && a && (a->flags2 & kAf2AdjustableCache) && a->available_cache_blocks >= kMinCacheBlocks) {
    RUIPerformanceSetting* d = store_->Default();
    if (!d && store_->Count() > 0) {
      d = store_->At(0);
      store_->SetDefault(d, true);
    }
    if (d) {
      store_->SetCurrent(d, true);
      view_.setting = store_->IndexOf(d);
    }
  }
  ShowStripe();
}

uint8_t CreateArrayWizard::ComputedLun(size_t members, size_t spares) const {
  // Example: 3 arrays and 5 devices, less 2 members and 1 spare, give 5; an existing LUN 7 is
  // above 5, so the value becomes 8. A result of 0 becomes 1, and anything above 255 is capped at
  // 255.
  int64_t value = int64_t{facts_.array_count} + facts_.device_count - static_cast<int64_t>(members) -
                  static_cast<int64_t>(spares);
  if (value < 0) value = 0;
  for (uint32_t lun : facts_.array_luns)
    if (lun > value) value = int64_t{lun} + 1;
  if (value == 0) value = 1;
  return static_cast<uint8_t>(std::min<int64_t>(value, 255));
}

Message CreateArrayWizard::Finish(const AdvancedChoices& c) {
  const AdapterFacts* a = Adapter();
  if (!a) return MakeMessage(kCfgMembersNeedType);
  // 1. Every check first: a refused Finish changes nothing.
  if (c.spares.size() > static_cast<size_t>(a->max_dedicated_spares)) return MakeMessage(kCfgTooManySpares);
  // A spare must be a free drive of the adapter that is not a member (spares of a
  // Finish that the service refused are offered again).
  for (int32_t s : c.spares)
    if (!Drive(s) || Contains(params_.members, s)) return MakeMessage(kCfgMembersChanged);
  // Members and spares share the request's fixed number of element slots.
  if (params_.members.size() + c.spares.size() > api::create_request::kMaxElements)
    return MakeMessage(kCfgTooManyElements, static_cast<int>(api::create_request::kMaxElements));

  bool cache_enabled = params_.cache_enabled;
  // The box's state counts only where the page enabled it; for hidden or disabled caching, the
  // value ActivateAdvanced set is kept.
  if (view_.cache == CacheOffer::kBoxOnly || view_.cache == CacheOffer::kSettings) cache_enabled = c.cache_enabled;
  RCacheSettings cache = params_.cache;
  cache.enabled = cache_enabled ? 1 : 0;
  // Where blocks cannot be assigned the array gets the record's default number, but
  // never more than the adapter has free: more would always be refused.
  if (view_.cache == CacheOffer::kBoxOnly)
    cache.assigned_blocks = std::min(cache.assigned_blocks, a->available_cache_blocks);
  RUIPerformanceSetting* setting = nullptr;
  if (view_.cache == CacheOffer::kSettings) {
    if (store_ && c.setting >= 0) setting = store_->At(c.setting);
    // A chosen setting copies its four figures and its name into the cache record.
    if (setting) {
      cache.demand = setting->demand;
      cache.look_ahead = setting->look_ahead;
      cache.write_back = setting->write_back;
      cache.write_through = setting->write_through;
      cache.setting_name = setting->name;
    }
    if (a->available_cache_blocks < kMinCacheBlocks)
      return MakeMessage(kCfgInsufficientCache, static_cast<int>(kMinCacheBlocks));
    // With no figures in the record, the edit is ignored and the minimum block count is used.
    // Otherwise the edit must be a whole decimal number: an empty field, text such as "12x" or an
    // overflowing number becomes -1, and the range check refuses it.
    const bool no_figures = cache.demand == 0 && cache.look_ahead == 0 && cache.write_back == 0 &&
                            cache.write_through == 0;
    long value = kMinCacheBlocks;
    if (!no_figures) {
      const std::string text = Trim(c.assigned_blocks);
      errno = 0;
      char* end = nullptr;
      value = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || errno == ERANGE) value = -1;
    }
    if (value < static_cast<long>(kMinCacheBlocks) || value > static_cast<long>(a->available_cache_blocks))
      return MakeMessage(kCfgAssignedCacheRange, static_cast<int>(kMinCacheBlocks),
                         static_cast<int>(a->available_cache_blocks));
    cache.assigned_blocks = static_cast<uint32_t>(value);
  }
  // An invalid stripe index keeps the current stripe. A LUN index outside the free list leaves LUN
  // 0, and where LUNs are not choosable one is computed.
  uint8_t stripe = params_.stripe_kb;
  if (!view_.stripes.empty() && c.stripe >= 0 && c.stripe < static_cast<int>(view_.stripes.size()))
    stripe = view_.stripes[c.stripe];
  uint8_t lun = 0;
  if (view_.lun_choosable) {
    if (c.lun >= 0 && c.lun < static_cast<int>(view_.free_luns.size()))
      lun = static_cast<uint8_t>(view_.free_luns[c.lun].number);
  } else {
    lun = ComputedLun(params_.members.size(), c.spares.size());
  }

  // 2. All passed: the choices become the parameters.
  params_.spares = c.spares;
  FillAvailable();
  // Each spare the adapter knows can lower smallest_member_mb through std::min.
  for (int32_t s : params_.spares)
    if (const DriveFacts* d = Drive(s))
      params_.smallest_member_mb = std::min<int32_t>(params_.smallest_member_mb, static_cast<int32_t>(d->SizeMb()));
  params_.cache_enabled = cache_enabled;
  params_.cache = cache;
  if (setting && store_) store_->SetCurrent(setting, true);
  params_.stripe_kb = stripe;
  // Auto-initialize takes the box's value only when the box was enabled.
  params_.auto_initialize = view_.auto_init_enabled ? c.auto_initialize : params_.auto_initialize;
  params_.lun = lun;
  return {};
}

bool CreateArrayWizard::ChoicesStillFree(const ConfigFacts& facts) const {
  const AdapterFacts* mine = Adapter();
  if (!mine) return false;
  // The adapter is matched by element number, not by index, and each member and spare must still
  // be one of its free drives; a missing adapter on either side counts as lost.
  for (const AdapterFacts& a : facts.adapters) {
    if (a.element != mine->element) continue;
    for (int32_t m : params_.members)
      if (!a.FindDrive(m)) return false;
    for (int32_t s : params_.spares)
      if (!a.FindDrive(s)) return false;
    return true;
  }
  return false;
}

bool CreateArrayWizard::Refresh(ConfigFacts facts) {
  // These run before facts_ is replaced: the check compares current choices with the new facts,
  // and Adapter() reads candidates_, which is rebuilt below.
  const bool kept = ChoicesStillFree(facts);
  const int32_t adapter = Adapter() ? Adapter()->element : -1;
  facts_ = std::move(facts);
  candidates_.clear();
  for (const AdapterFacts& a : facts_.adapters)
    if (a.can_create_array || a.element == adapter) candidates_.push_back(a);
  params_.adapter = candidates_.empty() ? -1 : 0;
  for (size_t i = 0; i < candidates_.size(); ++i)
    if (candidates_[i].element == adapter) params_.adapter = static_cast<int>(i);
  const AdapterFacts* a = Adapter();
  auto gone = [&](int32_t e) { return !a || !a->FindDrive(e); };
  // Members and spares that the adapter no longer lists as free are dropped; with no adapter, all
  // are.
  std::erase_if(params_.members, gone);
  std::erase_if(params_.spares, gone);
  FillAvailable();
  ActivateMembers();
  return kept;
}

}  // namespace vmr::console::config
