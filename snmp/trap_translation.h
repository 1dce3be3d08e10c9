// Which trap an event of the array-management service gives: by its message file
// and number (array events) or by its status (SCSI-interface events), before any
// MIB look-up. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/api_records.h"
#include "snmp/diag_log.h"

namespace vmr::snmp {

// Specific trap codes (generic trap 6).
enum SpecificTrap : int32_t {
  kTrapStorageController = 101,
  kTrapStorageDevice = 103,
  kTrapVolumeSetState = 104,
  kTrapVolumeSetActivity = 105,
  kTrapSpare = 106,
  kTrapEnclosure = 107,
};

enum class TrapKind : uint8_t {
  kNone,
  kVolumeSetState,     // VS s
  kVolumeSetActivity,  // VA u/s
  kSpare,              // SP s
  kController,         // SC s
  kDevice,             // SD s
  kEnclosure,          // EN c/n/s
};

// Where a volume-set trap finds the volume set's name.
enum class NameSource : uint8_t { kArg1, kArg2, kArg4, kNone };

// One row of a message-file table.
struct TrapAction {
  TrapKind kind = TrapKind::kNone;
  uint32_t a = 0;  // VS, SP, SC, SD: the state; VA: the utility; EN: the component
  uint32_t b = 0;  // VA: the status; EN: 0, or the argument (1 or 2) that holds the number
  uint32_t c = 0;  // EN: the state
  NameSource name = NameSource::kArg1;
};

// What the builders need from one event.
struct TrapRequest {
  TrapKind kind = TrapKind::kNone;
  uint8_t severity = 0;            // the event's severity byte
  uint32_t component = 0;          // the event's physical component index
  std::optional<std::string> name; // VS, VA: the volume set's name (absent: no name)
  bool enterprise_row = false;     // VS, VA: the row says "none": the enterprise OID stands in
  uint32_t state1 = 0, state2 = 0, state3 = 0;  // as TrapAction a, b, c (EN: c, n, s)
};

// The row of a message-file table for a number; nullopt when the file or the
// number names no trap (both "no trap" rows and unknown numbers).
std::optional<TrapAction> LookupMessageTable(const std::string& file, uint32_t number);

// Translates an event as acyc_filltrapdata dispatches it; the log receives the
// messages for unknown categories, files and numbers. nullopt: no trap.
std::optional<TrapRequest> TranslateEvent(const api::ApiEvent& event, DiagLog& log);

// A string argument of an event, bounded to the string area: argument k (1-based)
// must exist and be of type string, its offset must lie inside the area, and the
// text stops at the area's end. nullopt otherwise.
std::optional<std::string> EventStringArgument(const api::ApiEvent& event, uint32_t k);
// The value word of argument k, or nullopt when the event has fewer arguments.
std::optional<uint32_t> EventArgumentValue(const api::ApiEvent& event, uint32_t k);
// The message-file name, bounded to its 16-byte slot.
std::string EventMessageFile(const api::ApiEvent& event);

// Names used in trap-log texts (index from 1; nullptr outside the range).
const char* ControllerStateName(uint32_t s);   // 1..37
const char* VolumeSetStateName(uint32_t s);    // 1..28
const char* UtilityName(uint32_t u);           // 1..13
const char* ActivityStatusName(uint32_t s);    // 1..21
const char* SpareStateName(uint32_t s);        // 1..2
const char* EnclosureComponentName(uint32_t c);  // 1..7
const char* EnclosureStateName(uint32_t s);    // 1..22
const char* SeverityName(int32_t varbind_value);  // 1..4
// Varbind 9001 from the event's severity byte: 1→4, 2→3, 3→2, other→1.
int32_t SeverityVarbind(uint8_t severity);

}  // namespace vmr::snmp
