// The trap log: MIB group 18 (one row per trap sent, newest last) and its count in
// group 17. The caller holds the MIB mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "snmp/mib_store.h"

namespace vmr::snmp {

inline constexpr uint32_t kTrapLogLimit = 125;
inline constexpr size_t kTrapTextMax = 254;

// Appends a row with `text` (cut to kTrapTextMax) and `seconds` since the agent's
// start; past kTrapLogLimit rows the oldest goes. 1 when added, 0 when the store has
// no trap-log count (or the row cannot be made).
int acyc_addtraplog(MibStore& store, const std::string& text, int32_t seconds);

}  // namespace vmr::snmp
