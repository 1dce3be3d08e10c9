// Building the events the controller raises: the arguments of an event message and
// an event's description without its number, time and stamps.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/model.h"

namespace vmr::arraysvc {

inline EventArg Str(std::string text) {
  EventArg a;
  a.type = api::kArgString;
  a.text = std::move(text);
  return a;
}

inline EventArg Dec(uint32_t v) {
  EventArg a;
  a.type = api::kArgDecimal;
  a.value = v;
  return a;
}

inline EventArg Chr(char ch) {
  EventArg a;
  a.type = api::kArgChar;
  a.value = static_cast<uint8_t>(ch);
  return a;
}

inline EventSpec Spec(uint16_t category, uint16_t status, uint8_t severity, MessageRef m,
                      std::vector<EventArg> args = {}) {
  EventSpec s;
  s.category = category;
  s.status = status;
  s.severity = severity;
  s.file = std::string(m.file);
  s.message = m.number;
  s.args = std::move(args);
  return s;
}

// An event about an array whose one argument is the array's name.
inline EventSpec ArrayEvent(uint16_t status, uint8_t severity, MessageRef m, const Array& a) {
  EventSpec s = Spec(api::kCatArray, status, severity, m, {Str(a.name)});
  s.logical = a.index;
  return s;
}

// A spare's "created" or "deleted" event; a dedicated spare's names its array.
inline EventSpec SpareEvent(uint16_t status, const Spare& s, const Array* array,
                            MessageRef dedicated, MessageRef pool) {
  EventSpec e = array ? Spec(api::kCatSpare, status, api::kSevInformational, dedicated,
                             {Str(array->name)})
                      : Spec(api::kCatSpare, status, api::kSevInformational, pool);
  e.logical = s.index;
  e.physical = s.device;
  return e;
}

}  // namespace vmr::arraysvc
