// This machine's address in the IPX form the DMI proxy publishes: 10 bytes (4 bytes
// network number, 6 bytes node) as 20 upper-case hexadecimal digits. The address is
// the one an IPX datagram socket is bound to; where there is no IPX stack (Linux
// has none since 4.18) it is 20 zeros.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vmr::dmi {

inline constexpr const char* kNoIpxAddress = "00000000000000000000";

// The 20 digits of a 10-byte address.
std::string IpxDigits(const std::array<uint8_t, 10>& address);

// The digits of this machine's address; kNoIpxAddress when it has none.
std::string MachineIpxDigits();

}  // namespace vmr::dmi
