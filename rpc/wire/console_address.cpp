/*
 * Converts console addresses between their fixed-slot byte records and strings, and matches stored
 * notify entries against a given console. EntryMatches reads an entry through FromBytes and
 * compares its texts with SameText, and EntryName reads the name slot that follows the address.
 */
#include "rpc/wire/console_address.h"

#include <strings.h>

#include "platform/bytes.h"

namespace vmr::rpc {

using platform::LoadText;
using platform::StoreText;

ConsoleAddr ConsoleAddr::FromBytes(const uint8_t* record) {
  ConsoleAddr c;
  c.address = LoadText(record + kAddrAddress, kAddrTextSize);
  c.host = LoadText(record + kAddrHost, kAddrTextSize);
  c.transport = LoadText(record + kAddrTransport, kAddrTransportSize);
  return c;
}

void ConsoleAddr::ToBytes(uint8_t* record) const {
  StoreText(record + kAddrAddress, kAddrTextSize, address);
  StoreText(record + kAddrHost, kAddrTextSize, host);
  StoreText(record + kAddrTransport, kAddrTransportSize, transport);
}

ConsoleAddressBytes ConsoleAddr::Bytes() const {
  // Zero-initialised, so any byte that ToBytes does not write stays zero.
  ConsoleAddressBytes bytes{};
  ToBytes(bytes.data());
  return bytes;
}

bool SameText(const std::string& a, const std::string& b) {
  // Lengths are compared first, so strncasecmp only runs over equal lengths: "tcp" equals "TCP",
  // but "TCP" never equals "TCPX".
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool EntryMatches(const uint8_t* entry, const ConsoleAddr& console) {
  ConsoleAddr stored = ConsoleAddr::FromBytes(entry);
  // A given address decides alone and the host name is not looked at; only an empty address falls
  // back to the host name.
  if (!console.address.empty()) {
    if (!SameText(stored.address, console.address)) return false;
  } else if (!SameText(stored.host, console.host)) {
    return false;
  }
  return SameText(stored.transport, console.transport);
}

std::string EntryName(const uint8_t* entry) {
  return LoadText(entry + kEntryName, kEntryNameSize);
}

}  // namespace vmr::rpc
