// Where a console can be reached, as the consoles announce themselves, and the
// 200-byte entry under which the command server lists a console: the console's
// address, host name and transport, then the server name under which the console
// logged on. Addresses and names compare regardless of case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vmr::rpc {

// ---- ConsoleAddress as it is stored: 136 bytes. ----
inline constexpr size_t kAddrAddress = 0;     // 64 bytes, dotted IPv4 text or host name
inline constexpr size_t kAddrHost = 64;       // 64 bytes, host name
inline constexpr size_t kAddrTransport = 128; // 8 bytes, "TCP" or "SPX"
inline constexpr size_t kAddrTextSize = 64;
inline constexpr size_t kAddrTransportSize = 8;
inline constexpr size_t kConsoleAddressSize = 136;

// ---- NotifyEntry: a ConsoleAddress and the logon name, 200 bytes. ----
inline constexpr size_t kEntryName = kConsoleAddressSize;  // 64 bytes
inline constexpr size_t kEntryNameSize = 64;
inline constexpr size_t kNotifyEntrySize = 200;
static_assert(kEntryName + kEntryNameSize == kNotifyEntrySize);

using ConsoleAddressBytes = std::array<uint8_t, kConsoleAddressSize>;
using NotifyEntryBytes = std::array<uint8_t, kNotifyEntrySize>;
using ServerName = std::array<uint8_t, kEntryNameSize>;  // NUL-padded

struct ConsoleAddr {
  std::string address;
  std::string host;
  std::string transport;

  // Reads the three texts from a 136-byte record, each bounded by its slot.
  static ConsoleAddr FromBytes(const uint8_t* record);
  // Writes the three texts, NUL-terminated and zero-padded, into a 136-byte record.
  void ToBytes(uint8_t* record) const;
  ConsoleAddressBytes Bytes() const;
  bool Empty() const { return address.empty() && host.empty(); }
};

// Case-insensitive equality of two texts.
bool SameText(const std::string& a, const std::string& b);

// Whether the stored entry is the given console: by address text when the given
// one has it, else by host name; then by transport. The caller first refuses a
// console that has neither address nor host name.
bool EntryMatches(const uint8_t* entry, const ConsoleAddr& console);

// The entry's logon name as text.
std::string EntryName(const uint8_t* entry);

}  // namespace vmr::rpc
