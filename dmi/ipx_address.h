// This machine's address in the IPX form the DMI proxy publishes: 10 bytes (4 bytes
// network number, 6 bytes node) as 20 upper-case hexadecimal digits. Linux has no
// IPX: the network number is 0 and the node is the hardware address of the first
// network interface that has one (loopback aside); without one, 20 zeros.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vmr::dmi {

inline constexpr const char* kNoIpxAddress = "00000000000000000000";

// The 20 digits of a 10-byte address.
std::string IpxDigits(const std::array<uint8_t, 10>& address);

// The first interface's hardware address, when there is one.
std::optional<std::array<uint8_t, 6>> FirstHardwareAddress();

// The digits of this machine's address.
std::string MachineIpxDigits();

}  // namespace vmr::dmi
