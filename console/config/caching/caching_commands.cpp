/*
 * Runs the caching commands against the document. RunArrayCaching and RunCachingMode wrap the work
 * in BeginCommand and EndCommand, while EditArrayCaching does the array's part for a caller that
 * already holds a command. Each path reads current values, shows its dialog through the
 * CachingScreen callbacks, and checks doc.ConfigChanged after the dialog closes, before anything
 * is sent.
 */
#include "console/config/caching/caching_commands.h"

#include "console/config/caching/adapter_caching.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace {
// The callback is optional: a screen without one still returns kConfigChanged, only with no
// message shown.
void ConfigChangedMessage(const CachingScreen& screen) {
  if (screen.config_changed) screen.config_changed();
}
}  // namespace

CachingOutcome EditArrayCaching(CScDoc& doc, RUIArray* array, RUIPerformanceStore* store,
                                const CachingScreen& screen) {
  if (!array) return CachingOutcome::kNotRun;
  // Settings sent before are dropped by the array: read them again from the server.
  if (!array->HasCacheSettings()) array->ReloadCacheSettings();
  RCacheSettings settings;
  // Settings that cannot be read give kNotRun, and no dialog is shown.
  if (!array->GetCacheSettings(settings)) return CachingOutcome::kNotRun;
  const RUIAdapter* adapter = array->GetAdapter();
  // An array without an adapter takes the enable-caching dialog.
  const bool named = adapter && UsesNamedSettings(*adapter);
  // A screen that lacks the callback this adapter needs runs nothing.
  if ((named && !screen.optimize) || (!named && !screen.enable)) return CachingOutcome::kNotRun;
  bool ok = false;
  // The enable dialog edits this copy in place; on the optimize path the model's result replaces
  // it only after OK.
  RCacheSettings edited = settings;
  if (named) {
    OptimizePerformanceModel model(array, settings, store, screen.settings);
    ok = screen.optimize(model);
    if (ok) edited = model.Result();
  } else {
    ok = screen.enable(edited);
  }
  if (!ok) return CachingOutcome::kCancelled;
  // Checked once the dialog has closed: a configuration that changed meanwhile drops the edit, and
  // nothing is sent.
  if (doc.ConfigChanged()) {
    ConfigChangedMessage(screen);
    return CachingOutcome::kConfigChanged;
  }
  if (!ShouldSendCacheSettings(edited)) return CachingOutcome::kUnchanged;
  // Reaching the server is the only way to get kSent; a refusal there gives kRefused.
  return array->SetCacheSettings(&edited) ? CachingOutcome::kSent : CachingOutcome::kRefused;
}

CachingOutcome RunArrayCaching(CScDoc& doc, RUIArray* array, RUIPerformanceStore* store,
                               const CachingScreen& screen) {
  if (!array) return CachingOutcome::kNotRun;
  doc.BeginCommand();
  const CachingOutcome outcome = EditArrayCaching(doc, array, store, screen);
  // A cancelled dialog says nothing, also about a configuration change it saw.
  doc.EndCommand(outcome != CachingOutcome::kCancelled);
  return outcome;
}

CachingOutcome RunCachingMode(CScDoc& doc, RUIAdapter* adapter, const CachingScreen& screen) {
  if (!adapter || !screen.mode) return CachingOutcome::kNotRun;
  doc.BeginCommand();
  const int initial = CachingModeIndex(*adapter);
  const int chosen = screen.mode(initial);
  CachingOutcome outcome = CachingOutcome::kCancelled;
  // A negative index is a cancel and keeps kCancelled; here EndCommand still gets true on every
  // path.
  if (chosen >= 0) {
    const uint32_t value = CachingModeToSend(initial, chosen);
    // An unchanged choice gives kUnchanged without looking at ConfigChanged.
    if (value == 0) {
      outcome = CachingOutcome::kUnchanged;
    } else if (doc.ConfigChanged()) {
      outcome = CachingOutcome::kConfigChanged;
      ConfigChangedMessage(screen);
    } else {
      // The bias sent is the mode number, 1 to 3.
      outcome = adapter->SetCacheBias(value) ? CachingOutcome::kSent : CachingOutcome::kRefused;
    }
  }
  doc.EndCommand(true);
  return outcome;
}

}  // namespace vmr::console::config
