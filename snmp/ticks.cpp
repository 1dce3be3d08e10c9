/*
 * Gives monotonic milliseconds divided by ten, wrapping at 32 bits.
 */
#include "snmp/ticks.h"

#include "platform/clock.h"

namespace vmr::snmp {

uint32_t TickCount() { return static_cast<uint32_t>(platform::MonotonicMs().count() / 10); }

}  // namespace vmr::snmp
