#include "arraysvc/enclosure_alarms.h"

#include <map>
#include <vector>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/event_building.h"

namespace vmr::arraysvc {

namespace c = api::comp;

namespace {

// Marks unit `n` (from 1) of a fan or supply list failed, remembering the state it had;
// 0, or the status that refuses it (with the reason in *why).
uint32_t FailUnit(std::vector<uint8_t>& units, std::map<uint32_t, uint8_t>& before, uint32_t n, uint8_t failed,
                  uint8_t not_installed, const char* unit, std::string* why) {
  if (n < 1 || n > units.size()) return api::kStatusBadParameter;
  if (units[n - 1] == not_installed) {
    if (why) *why = std::string(unit) + " " + std::to_string(n) + " is not installed";
    return api::kStatusBadState;
  }
  if (units[n - 1] == failed) return api::kStatusBadState;
  before[n] = units[n - 1];
  units[n - 1] = failed;
  return api::kStatusOk;
}

// Gives each unit an alarm failed its state from before the alarm, and leaves every
// other unit as it is (one the configuration has failed stays failed): a clear undoes
// the alarms, no more, and a second clear finds nothing to undo. The numbers (from 1)
// of the units that changed.
std::vector<uint32_t> ClearUnits(std::vector<uint8_t>& units, std::map<uint32_t, uint8_t>& before) {
  std::vector<uint32_t> cleared;
  for (const auto& [n, state] : before) {
    if (n < 1 || n > units.size()) continue;
    units[n - 1] = state;
    cleared.push_back(n);
  }
  before.clear();
  return cleared;
}


}  // namespace

uint32_t EnclosureAlarms::Raise(uint32_t index, const std::string& what, uint32_t n, std::string* why) {
  Enclosure* e = s_.FindEnclosure(index);
  if (!e) return api::kStatusNoSuchComponent;
  EventSpec s;
  if (what == "fan") {
    if (uint32_t st = FailUnit(e->fans, e->fans_before_alarm, n, c::kFanFailed, c::kFanNotInstalled, "fan", why))
      return st;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosureFan, api::kSevCritical, msg::kFanFailed,
             {Dec(n), Str(e->name)});
  } else if (what == "power") {
    if (uint32_t st = FailUnit(e->supplies, e->supplies_before_alarm, n, c::kPowerBadOn, c::kPowerNotInstalled,
                               "power supply", why))
      return st;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosurePower, api::kSevCritical, msg::kPowerFailed,
             {Dec(n), Str(e->name)});
  } else if (what == "temperature") {
    if (n < 1 || n > e->temperatures_f.size() || n > 7) return api::kStatusBadParameter;
    if (e->alerts & (1u << (n - 1))) return api::kStatusBadState;
    e->temperatures_f[n - 1] = 113;
    const auto raised = static_cast<uint16_t>((1u << (n - 1)) | (1u << c::enclosure::kOverTemperatureBit));
    e->alarm_alerts |= static_cast<uint16_t>(raised & ~e->alerts);
    e->alerts |= raised;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosureTemperature, api::kSevCritical,
             msg::kTemperatureHigh, {Dec(n), Str(e->name)});
  } else if (what == "door") {
    if (!e->door_present) return api::kStatusBadState;
    if (e->door == c::kDoorUnlocked) return api::kStatusBadState;
    e->door = c::kDoorUnlocked;
    e->door_alarmed = true;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosureDoor, api::kSevWarning, msg::kDoorUnlocked,
             {Str(e->name)});
  } else {
    return api::kStatusBadParameter;
  }
  s.physical = index;
  s_.StateChanged();
  s_.Raise(std::move(s));
  return api::kStatusOk;
}

uint32_t EnclosureAlarms::Clear(uint32_t index) {
  Enclosure* e = s_.FindEnclosure(index);
  if (!e) return api::kStatusNoSuchComponent;
  std::vector<EventSpec> cleared;
  for (uint32_t n : ClearUnits(e->fans, e->fans_before_alarm))
    cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational, msg::kFanOk,
                           {Dec(n), Str(e->name)}));
  for (uint32_t n : ClearUnits(e->supplies, e->supplies_before_alarm))
    cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational, msg::kPowerOk,
                           {Dec(n), Str(e->name)}));
  if (e->alarm_alerts) {
    // Only the sensors an alarm heated go back to nominal: one the configuration has
    // hot keeps its temperature with its alert bit.
    for (size_t i = 0; i < e->temperatures_f.size() && i < 7; ++i)
      if (e->alarm_alerts & (1u << i)) e->temperatures_f[i] = i < e->nominal_f.size() ? e->nominal_f[i] : 86;
    e->alerts = static_cast<uint16_t>(e->alerts & ~e->alarm_alerts);
    e->alarm_alerts = 0;
    cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                           msg::kTemperatureOk, {Str(e->name)}));
  }
  if (e->door_alarmed) {
    e->door_alarmed = false;
    e->door = c::kDoorLocked;
    cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                           msg::kDoorLocked, {Str(e->name)}));
  }
  if (!e->responding) {
    e->responding = true;
    cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                           msg::kEnclosureResponding, {Str(e->name)}));
  }
  if (cleared.empty()) return api::kStatusBadState;
  s_.StateChanged();
  for (auto& s : cleared) {
    s.physical = index;
    s_.Raise(std::move(s));
  }
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
