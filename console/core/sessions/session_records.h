// The records of a server session as the console builds them: the session-open
// argument, the login record, the console address of the event registration, and
// the 520-byte request block handed to every service function of the API library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vxmapi/vxmapi.h"

namespace vmr::console {

// Session-open argument: transport text ("TCP" or "SPX") in 8 bytes, then the
// server's name.
inline constexpr size_t kOpenTransport = 0;
inline constexpr size_t kOpenTransportSize = 8;
inline constexpr size_t kOpenName = 8;
inline constexpr size_t kOpenNameSize = VXM_SESSION_OPEN_SIZE - kOpenName;
using SessionOpenArgument = std::array<uint8_t, VXM_SESSION_OPEN_SIZE>;

// Session record: transport text, the server's name, the session identity word.
inline constexpr size_t kSessTransport = 0;
inline constexpr size_t kSessName = 8;
inline constexpr size_t kSessNameSize = 56;
inline constexpr size_t kSessIdentity = 64;  // u32
// The identity word of a session with this machine, which the API library keeps
// itself; every other identity is the command relay's handle for its session.
inline constexpr uint32_t kSessLocalIdentity = 0x4c4f4341;

// LoginRecord: u16 kind (1), u16 text length, then the text in a 64-byte field.
inline constexpr size_t kLoginKind = 0;
inline constexpr size_t kLoginLength = 2;
inline constexpr size_t kLoginText = 4;
inline constexpr size_t kLoginTextSize = 64;
inline constexpr uint16_t kLoginKindValue = 1;
inline constexpr const char kLoginUserText[] = "CEHED ";
inline constexpr const char kLoginSuperuserText[] = "SUPERUSER ";
using LoginRecord = std::array<uint8_t, VXM_LOGIN_RECORD_SIZE>;

// ConsoleAddress: address text (64), host name (64), transport text (8).
inline constexpr size_t kAddrAddress = 0;
inline constexpr size_t kAddrHost = 64;
inline constexpr size_t kAddrTransport = 128;
inline constexpr size_t kAddrTransportSize = 8;
using ConsoleAddress = std::array<uint8_t, VXM_CONSOLE_ADDRESS_SIZE>;

// RequestBlock.
inline constexpr size_t kBlockSession = 8;    // the session record
inline constexpr size_t kBlockHandle = 76;    // u32 login handle
inline constexpr size_t kBlockMajor = 512;    // u32: the server's major version
inline constexpr size_t kBlockMinor = 516;    // u32
using RequestBlock = std::array<uint8_t, VXM_REQUEST_BLOCK_SIZE>;
static_assert(kBlockSession + VXM_SESSION_RECORD_SIZE == kBlockHandle);

// Transports of a server.
inline constexpr uint16_t kTransportTcp = 1;
inline constexpr uint16_t kTransportSpx = 2;
// "TCP" / "SPX"; nullptr for any other transport.
const char* TransportText(uint16_t transport);

}  // namespace vmr::console
