// The caching commands run inside the document's command bracket: the cache of one
// array (edited in the Optimize Performance dialog or the enable-caching dialog) and
// the adapter's caching mode. Each ends its command on every path.
#pragma once

#include <functional>

#include "console/config/caching/optimize_performance.h"

namespace vmr::console::config {

class CScDoc;
class RUIAdapter;
class RUIArray;

enum class CachingOutcome { kNotRun, kCancelled, kUnchanged, kConfigChanged, kSent, kRefused };

// The dialogs as the commands see them. `optimize` edits with named settings (adapter
// option 0x10), `enable` with the single box; each answers whether it closed with OK
// and leaves the edited settings in `settings`.
struct CachingScreen {
  std::function<bool(OptimizePerformanceModel& model)> optimize;
  std::function<bool(RCacheSettings& settings)> enable;
  std::function<int(int initial)> mode;  // the chosen mode index, or -1 (cancelled)
  // The Optimize Performance dialog's question and setting dialog.
  OptimizePerformanceModel::Screen settings;
  // The configuration changed while the dialog was open (a box with the exclamation
  // icon).
  std::function<void()> config_changed;
};

// The array's cache: reads its settings (nothing happens when they cannot be read),
// runs the dialog its adapter calls for, and sends the edited settings when a setting
// was chosen or the box changed and the configuration did not change meanwhile. A
// cancelled dialog sends nothing and says nothing.
CachingOutcome RunArrayCaching(CScDoc& doc, RUIArray* array, RUIPerformanceStore* store,
                               const CachingScreen& screen);
// The same inside a command the caller has begun and will end (the adapter's caching
// list edits the array it lists within its own command: one bracket per command).
CachingOutcome EditArrayCaching(CScDoc& doc, RUIArray* array, RUIPerformanceStore* store,
                                const CachingScreen& screen);
// The adapter's caching mode: sends the mode chosen when it differs from the adapter's.
CachingOutcome RunCachingMode(CScDoc& doc, RUIAdapter* adapter, const CachingScreen& screen);

}  // namespace vmr::console::config
