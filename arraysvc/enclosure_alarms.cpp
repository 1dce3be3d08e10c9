#include "arraysvc/enclosure_alarms.h"

#include <vector>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/event_building.h"

namespace vmr::arraysvc {

namespace c = api::comp;

namespace {

// Marks unit `n` (from 1) of a fan or supply list failed; 0, or the status that refuses it.
uint32_t FailUnit(std::vector<uint8_t>& units, uint32_t n, uint8_t failed) {
  if (n < 1 || n > units.size()) return api::kStatusBadParameter;
  if (units[n - 1] == failed) return api::kStatusBadState;
  units[n - 1] = failed;
  return api::kStatusOk;
}

}  // namespace

uint32_t EnclosureAlarms::Raise(uint32_t index, const std::string& what, uint32_t n) {
  Enclosure* e = s_.FindEnclosure(index);
  if (!e) return api::kStatusNoSuchComponent;
  EventSpec s;
  if (what == "fan") {
    if (uint32_t st = FailUnit(e->fans, n, c::kFanFailed)) return st;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosureFan, api::kSevCritical, msg::kFanFailed,
             {Dec(n), Str(e->name)});
  } else if (what == "power") {
    if (uint32_t st = FailUnit(e->supplies, n, c::kPowerBadOn)) return st;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosurePower, api::kSevCritical, msg::kPowerFailed,
             {Dec(n), Str(e->name)});
  } else if (what == "temperature") {
    if (n < 1 || n > e->temperatures_f.size() || n > 7) return api::kStatusBadParameter;
    if (e->alerts & (1u << (n - 1))) return api::kStatusBadState;
    e->temperatures_f[n - 1] = 113;
    e->alerts |= static_cast<uint16_t>((1u << (n - 1)) | (1u << c::enclosure::kOverTemperatureBit));
    s = Spec(api::kCatEnclosure, api::kEvsEnclosureTemperature, api::kSevCritical,
             msg::kTemperatureHigh, {Dec(n), Str(e->name)});
  } else if (what == "door") {
    if (!e->door_present) return api::kStatusBadState;
    if (e->door == c::kDoorUnlocked) return api::kStatusBadState;
    e->door = c::kDoorUnlocked;
    s = Spec(api::kCatEnclosure, api::kEvsEnclosureDoor, api::kSevWarning, msg::kDoorUnlocked,
             {Str(e->name)});
  } else {
    return api::kStatusBadParameter;
  }
  s.physical = index;
  s_.Touch();
  s_.Raise(std::move(s));
  return api::kStatusOk;
}

uint32_t EnclosureAlarms::Clear(uint32_t index) {
  Enclosure* e = s_.FindEnclosure(index);
  if (!e) return api::kStatusNoSuchComponent;
  std::vector<EventSpec> cleared;
  for (size_t i = 0; i < e->fans.size(); ++i)
    if (e->fans[i] == c::kFanFailed) {
      e->fans[i] = c::kFanOk;
      cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                             msg::kFanOk, {Dec(static_cast<uint32_t>(i + 1)), Str(e->name)}));
    }
  for (size_t i = 0; i < e->supplies.size(); ++i)
    if (e->supplies[i] != c::kPowerOn && e->supplies[i] != c::kPowerNotInstalled) {
      e->supplies[i] = c::kPowerOn;
      cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                             msg::kPowerOk, {Dec(static_cast<uint32_t>(i + 1)), Str(e->name)}));
    }
  if (e->alerts) {
    e->alerts = 0;
    for (size_t i = 0; i < e->temperatures_f.size(); ++i)
      e->temperatures_f[i] = i < e->nominal_f.size() ? e->nominal_f[i] : 86;
    cleared.push_back(Spec(api::kCatEnclosure, api::kEvsEnclosureOk, api::kSevInformational,
                           msg::kTemperatureOk, {Str(e->name)}));
  }
  if (e->door_present && e->door == c::kDoorUnlocked) {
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
  s_.Touch();
  for (auto& s : cleared) {
    s.physical = index;
    s_.Raise(std::move(s));
  }
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
