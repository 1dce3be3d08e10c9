// The tick count of the extension-agent interface: hundredths of a second of the
// current clock (platform/clock.h). Uptime references and trap time stamps use it.
#pragma once

#include <cstdint>

namespace vmr::snmp {

uint32_t TickCount();

}  // namespace vmr::snmp
