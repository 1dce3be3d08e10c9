/*
 * Works out, without any screen, what the adapter's caching commands show and send: which dialog
 * the adapter's flag bits call for, the figures and per-array lines of the caching list, the
 * caching-mode radio index and the value to send, and what the enable-caching box does to the
 * settings. DescribeAdapterCaching first reloads any array cache settings not yet known, so each
 * line and figure reads current values.
 */
#include "console/config/caching/adapter_caching.h"

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/performance/cache_settings.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace {
constexpr uint32_t kCapCachingMode = 0x8000;
constexpr uint32_t kOptionNamedSettings = 0x10;
// The cache-mode byte names modes 1 to 3; CachingModeIndex maps them to radio indexes 0 to 2, and
// CachingModeToSend maps an index back to its mode.
constexpr int kCacheModes = 3;

// Kilobytes as text, through the console's KB figure string.
std::string Kb(uint64_t kb) {
  return Format(std::string(ConsoleString(kStrKbFigure)).c_str(), static_cast<unsigned long>(kb));
}
}  // namespace

CachingDialogKind ChooseCachingDialog(const RUIAdapter& adapter) {
  return adapter.GetFeatureFlags() & kCapCachingMode ? CachingDialogKind::kCachingMode
                                                     : CachingDialogKind::kAdapterCaching;
}

bool UsesNamedSettings(const RUIAdapter& adapter) {
  return adapter.GetFeatureFlags2() & kOptionNamedSettings;
}

AdapterCachingView DescribeAdapterCaching(const RUIAdapter& adapter) {
  AdapterCachingView v;
  v.bus = Format("%d", static_cast<int>(adapter.GetBusNumber()));
  v.total = Kb(adapter.GetTotalCache());
  v.named_settings = UsesNamedSettings(adapter);
  std::vector<RUIArray*> arrays;
  adapter.GetArrays(arrays);
  // Each array's cache is part of the figures below: read what is not yet known.
  for (RUIArray* a : arrays)
    if (!a->HasCacheSettings()) a->ReloadCacheSettings();
  // With named settings the free cache and the internal cache are shown; an internal figure of
  // zero or below shows as 0 KB.
  if (v.named_settings) {
    v.free_or_battery = Kb(adapter.GetUnusedCache());
    const int64_t internal = adapter.GetInternalCache();
    v.internal = Kb(internal > 0 ? static_cast<uint64_t>(internal) : 0);
  } else {
    // Without named settings the second figure is the adapter's battery state; it stays empty when
    // no description can be read.
    AdapterDescription d;
    if (adapter.GetDescription(d)) v.free_or_battery = d.battery_state;
  }
  // Each array gets one line, in the order GetArrays gave; an array whose settings cannot be read
  // still gets its line, with empty text.
  for (RUIArray* a : arrays) {
    AdapterCachingView::Line line;
    line.array = a;
    if (v.named_settings) {
      // Named settings show the array's cache in KB; otherwise the line says whether caching is
      // enabled or disabled.
      line.text = a->Name() + "\t" + Kb(a->GetCacheKB());
    } else {
      RCacheSettings s;
      if (a->GetCacheSettings(s))
        line.text = a->Name() + "\t" +
                    std::string(ConsoleString(s.enabled ? kStrCacheEnabled : kStrCacheDisabled));
    }
    v.lines.push_back(std::move(line));
  }
  return v;
}

bool ShouldSendCacheSettings(const RCacheSettings& edited) {
  return edited.apply != 0 || edited.change != 0;
}

int CachingModeIndex(const RUIAdapter& adapter) {
  // No element record means no mode, so -1.
  if (!adapter.Element()) return -1;
  const auto& rec = adapter.Element()->Record();
  const size_t at = api::comp::adapter::kCacheMode;
  // A record too short to hold the cache-mode byte reads as 0, which lies outside 1 to 3 and gives
  // -1; byte 2 gives index 1.
  const int mode = at < rec.size() ? rec[at] : 0;
  return mode >= 1 && mode <= kCacheModes ? mode - 1 : -1;
}

uint32_t CachingModeToSend(int initial, int chosen) {
  // A choice out of range or equal to the initial index sends 0. With initial 1 and chosen 2 it
  // sends 3; with initial -1 and chosen 0 it sends 1.
  if (chosen < 0 || chosen >= kCacheModes || chosen == initial) return 0;
  return static_cast<uint32_t>(chosen + 1);
}

}  // namespace vmr::console::config

namespace vmr::console::config {
void ApplyEnableCaching(RCacheSettings& s, bool checked) {
  // An unchanged box leaves the settings as they were read, apply and change flags included, so
  // ShouldSendCacheSettings decides on those alone.
  if ((s.enabled != 0) == checked) return;
  s.enabled = checked ? 1 : 0;
  s.apply = 1;
  s.change = 1;
  // The disable flag follows the box: turning caching off sets it, turning caching on clears it.
  s.disable = checked ? 0 : 1;
}
}  // namespace vmr::console::config
