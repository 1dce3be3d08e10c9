#include "console/config/caching/caching_commands.h"

#include "console/config/caching/adapter_caching.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace {
void ConfigChangedMessage(const CachingScreen& screen) {
  if (screen.show) screen.show(std::string(ConsoleString(kStrConfigChangedTryAgain)));
}
}  // namespace

CachingOutcome RunArrayCaching(CScDoc& doc, RUIArray* array, RUIPerformanceStore* store,
                               const CachingScreen& screen) {
  if (!array) return CachingOutcome::kNotRun;
  // Settings sent before are dropped by the array: read them again from the server.
  if (!array->HasCacheSettings()) array->ReloadCacheSettings();
  RCacheSettings settings;
  if (!array->GetCacheSettings(settings)) return CachingOutcome::kNotRun;
  const RUIAdapter* adapter = array->GetAdapter();
  const bool named = adapter && UsesNamedSettings(*adapter);
  if ((named && !screen.optimize) || (!named && !screen.enable)) return CachingOutcome::kNotRun;
  doc.BeginCommand();
  CachingOutcome outcome = CachingOutcome::kCancelled;
  bool ok = false;
  RCacheSettings edited = settings;
  if (named) {
    OptimizePerformanceModel model(array, settings, store, screen.create);
    ok = screen.optimize(model);
    if (ok) edited = model.Result();
  } else {
    ok = screen.enable(edited);
  }
  if (ok) {
    if (doc.ConfigChanged()) {
      outcome = CachingOutcome::kConfigChanged;
      ConfigChangedMessage(screen);
    } else if (!ShouldSendCacheSettings(edited)) {
      outcome = CachingOutcome::kUnchanged;
    } else {
      outcome = array->SetCacheSettings(&edited) ? CachingOutcome::kSent : CachingOutcome::kRefused;
    }
  }
  doc.EndCommand(true);
  return outcome;
}

CachingOutcome RunCachingMode(CScDoc& doc, RUIAdapter* adapter, const CachingScreen& screen) {
  if (!adapter || !screen.mode) return CachingOutcome::kNotRun;
  doc.BeginCommand();
  const int initial = CachingModeIndex(*adapter);
  const int chosen = screen.mode(initial);
  CachingOutcome outcome = CachingOutcome::kCancelled;
  if (chosen >= 0) {
    const uint32_t value = CachingModeToSend(initial, chosen);
    if (value == 0) {
      outcome = CachingOutcome::kUnchanged;
    } else if (doc.ConfigChanged()) {
      outcome = CachingOutcome::kConfigChanged;
      ConfigChangedMessage(screen);
    } else {
      outcome = adapter->SetCacheBias(value) ? CachingOutcome::kSent : CachingOutcome::kRefused;
    }
  }
  doc.EndCommand(true);
  return outcome;
}

}  // namespace vmr::console::config
