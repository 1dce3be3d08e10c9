// RelayCommandBlock: the shared block through which the API library hands the
// command relay one request at a time, the two registered messages that carry it,
// the relay's window, its management commands and its status codes. The API library
// creates the block, fills it and sends one of the messages to the relay's window;
// the relay opens the block, makes the matching TCONF call and answers the message
// with the status. Constants only: both sides include this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vmr::rpc::relay {

inline constexpr const char* kBlockName = "CORVANE_CLIENT_SHARED_MEMORY";
inline constexpr const char* kClientMessageName = "CORVANE_32BIT_VMR_CLIENT_MESSAGE";
inline constexpr const char* kManagementMessageName = "CORVANE_32BIT_VMR_RPC_MANAGEMENT_MESSAGE";
inline constexpr const char* kWindowClass = "CORVANE_VMR_TCP_CLASS";
inline constexpr const char* kWindowTitle = "CORVANE VMR RPC Client Command Module";

// ---- The block: 1288 bytes. ----
inline constexpr size_t kBlockSize = 1288;
inline constexpr size_t kCommand = 0;     // u32: management command 1 to 16; client message: level
inline constexpr size_t kSession = 8;     // SessionRecord, 68 bytes
inline constexpr size_t kSessionSize = 68;
inline constexpr size_t kTransport = 8;   // 8 bytes: "TCP" or "SPX"
inline constexpr size_t kTransportSize = 8;
inline constexpr size_t kServerName = 16;  // up to 56 bytes
inline constexpr size_t kServerNameSize = 56;
inline constexpr size_t kIdentity = 72;    // u32: the relay's client handle for that server
inline constexpr size_t kKey = 76;         // u32: session key; commands 3 and 4: seconds
inline constexpr size_t kArea = 80;        // 440 bytes, laid out by the command (below)
inline constexpr size_t kAreaSize = 440;
inline constexpr size_t kBuffer = 520;     // 768 bytes: the request in, the reply out
inline constexpr size_t kBufferSize = 768;
static_assert(kSession + kSessionSize == kArea - 4 && kIdentity == kSession + 64);
static_assert(kArea + kAreaSize == kBuffer && kBuffer + kBufferSize == kBlockSize);

// Per-command area.
inline constexpr size_t kOpenName = 80;        // 1: 64 bytes, the server name out
inline constexpr size_t kOpenNameSize = 64;
inline constexpr size_t kOpenHandle = 144;     // 1: u32 client handle out
inline constexpr size_t kLogin = 80;           // 5: LoginRecord
inline constexpr size_t kLoginKind = 80;       //    u16, 1
inline constexpr size_t kLoginLength = 82;     //    u16 length of the text
inline constexpr size_t kLoginText = 84;       //    64 bytes
inline constexpr size_t kLoginTextSize = 64;
inline constexpr size_t kAddress = 80;         // 7 to 10: ConsoleAddress (136 bytes)
inline constexpr size_t kAddressTransport = 208;  // its transport text
inline constexpr size_t kLastEvent = 216;      // 7: u32 last event number out
inline constexpr size_t kIndex = 80;           // 11: i32 index in, next index out
inline constexpr size_t kIndexAddress = 84;    // 11: ConsoleAddress out
inline constexpr size_t kPassword = 80;        // 13: password text
inline constexpr size_t kPasswordSize = 33;    //     at most 32 bytes and a NUL
inline constexpr size_t kOldPassword = 80;     // 16: old password text, 28 bytes with its NUL
inline constexpr size_t kOldPasswordSize = 28;
inline constexpr size_t kNewPassword = 108;    // 16: new password text
inline constexpr size_t kNewPasswordSize = 33;
// 16: an old password of 28 characters or more does not fit at 80, where a password
// of up to 31 must go whole: the library puts it whole here too (at most 32 bytes and
// a NUL) and its first 27 characters at 80. The relay takes this text only when it is
// longer than the one at 80 and begins with it, so a sender that leaves it out (or
// stale bytes of another command) changes nothing.
inline constexpr size_t kOldPasswordWhole = 144;
inline constexpr size_t kOldPasswordWholeSize = 33;
inline constexpr size_t kGuestOperation = 80;  // 14: u16 operation
inline constexpr size_t kGuestFlag = 82;       // 14: u16 flag out
inline constexpr size_t kTimeout = 80;         // 15: u32 logon time-out
static_assert(kIndexAddress + 136 <= kBuffer && kNewPassword + kNewPasswordSize <= kBuffer);
static_assert(kOldPassword + kOldPasswordSize == kNewPassword);
static_assert(kNewPassword + kNewPasswordSize <= kOldPasswordWhole &&
              kOldPasswordWhole + kOldPasswordWholeSize <= kBuffer);

// ---- Management commands (u32 at kCommand). ----
enum Command : uint32_t {
  kOpenSession = 1,
  kCloseSession = 2,
  kSetCallTimeout = 3,
  kSetRetryTimeout = 4,
  kLogon = 5,
  kLogoff = 6,
  kNotifyActive = 7,
  kNotifyRemoveActive = 8,
  kNotifyAddEntry = 9,
  kNotifyRemoveEntry = 10,
  kGetNextNotifyEntry = 11,
  kSetReadOnly = 12,
  kSetReadWrite = 13,
  kGuestManagement = 14,
  kChangeLogonTimeout = 15,
  kChangePassword = 16,
};

// ---- The relay's status codes; the command server's pass through unchanged. ----
inline constexpr uint32_t kStatusSessionNotFound = 0x10005;  // no relay session with that handle
inline constexpr uint32_t kStatusSessionTableFull = 0x10006;
inline constexpr uint32_t kStatusUnknownCommand = 0x20000;
inline constexpr uint32_t kStatusOpenFailed = 0x20001;       // no client to that server
inline constexpr uint32_t kStatusStationAddress = 0x20005;   // this station's address unknown
inline constexpr uint32_t kStatusHostUnknown = 0x20006;      // a given host name did not resolve
inline constexpr uint32_t kStatusLogonFailed = 0x20008;
inline constexpr uint32_t kStatusLogoffFailed = 0x20009;
inline constexpr uint32_t kStatusNotifyActiveFailed = 0x2000a;
inline constexpr uint32_t kStatusNotifyRemoveActiveFailed = 0x2000b;
inline constexpr uint32_t kStatusNotifyAddFailed = 0x2000c;
inline constexpr uint32_t kStatusNotifyRemoveFailed = 0x2000d;
inline constexpr uint32_t kStatusGetNextNotifyFailed = 0x2000e;
inline constexpr uint32_t kStatusSetReadOnlyFailed = 0x2000f;
inline constexpr uint32_t kStatusSetReadWriteFailed = 0x20010;
inline constexpr uint32_t kStatusGuestFailed = 0x20011;
inline constexpr uint32_t kStatusTimeoutFailed = 0x20012;
inline constexpr uint32_t kStatusChangePasswordFailed = 0x20013;
inline constexpr uint32_t kStatusCommandFailed = 0x20014;    // rRPCCommand_V1
inline constexpr uint32_t kStatusNoBlock = 0x2001A;          // the block could not be opened

}  // namespace vmr::rpc::relay
