/*
 * Turns the battery-state byte of the adapter's record into what Battery Management shows. The
 * byte indexes kStates for the status text and gauge steps.
 */
#include "console/config/commands/battery_management.h"

#include "api/component_record.h"
#include "console/config/objects/ui_adapter.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace {
// Option bit of the adapter's second flag word: the battery reports its charge steps.
constexpr uint32_t kOptionBatteryGauge = 0x4;

struct StateRow {
  uint32_t text;
  int steps;
  bool enabled;
};
// The rows are indexed by the state byte, so their order must match the record's state values.
constexpr StateRow kStates[] = {
    {kStrBatteryGood, 10, true},
    {kStrBatteryLow, 2, true},
    {kStrBatteryNone, 0, false},
    {kStrBatteryReconditioning, 0, false},
};
}  // namespace

BatteryView DescribeBattery(const RUIAdapter* adapter) {
  BatteryView v;
  if (!adapter || !adapter->Element()) return v;
  const auto& rec = adapter->Element()->Record();
  // A record too short for the byte gives 255, which, like any state past the four rows, leaves
  // the view unknown.
  const uint8_t state =
      api::comp::adapter::kBatteryState < rec.size() ? rec[api::comp::adapter::kBatteryState] : 255;
  if (state >= std::size(kStates)) return v;
  const StateRow& row = kStates[state];
  v.known = true;
  v.status = std::string(ConsoleString(row.text));
  // Only the Good and Low rows get this far. Without the gauge option bit, scheduling is withdrawn
  // again and no progress is shown; with it, steps is 10 or 2.
  if (row.enabled) {
    v.can_schedule = true;
    if (adapter->GetFeatureFlags2() & kOptionBatteryGauge) {
      v.progress = true;
      v.steps = row.steps;
    } else {
      v.can_schedule = false;
    }
  }
  return v;
}

}  // namespace vmr::console::config
