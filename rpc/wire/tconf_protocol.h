// The TCONF program: its numbers, procedures, sizes and the command server's status
// codes. The wire records themselves are generated from tconf_wire.x.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vmr::rpc {

inline constexpr uint32_t kTconfProgram = 300503;
inline constexpr uint32_t kTconfVersion = 1;

enum TconfProcedure : uint32_t {
  kProcNull = 0,
  kProcLogon = 1,                // rLogon_V1
  kProcLogoff = 2,               // rLogoff_V1
  kProcNotifyActive = 3,         // rNotifyActive_V1
  kProcNotifyRemoveActive = 4,   // rNotifyRemoveActive_V1
  kProcNotifyAddEntry = 5,       // rNotifyAddEntry_V1
  kProcNotifyRemoveEntry = 6,    // rNotifyRemoveEntry_V1
  kProcGetNextNotifyEntry = 7,   // rGetNextNotifyEntry_V1
  kProcSetReadOnly = 8,          // rSetReadOnlyPrivilege_V1
  kProcSetReadWrite = 9,         // rSetReadWritePrivilege_V1
  kProcGuestManagement = 10,     // rGuestManagement_V1
  kProcChangeLogonTimeout = 11,  // rChangeLogonTimeout_V1
  kProcChangePassword = 12,      // rChangePassword_V1
  kProcCommand = 70,             // rRPCCommand_V1
};

// Sizes on the wire.
inline constexpr size_t kNameSize = 64;          // server names, addresses, host names
inline constexpr size_t kTransportSize = 8;      // "TCP" or "SPX"
inline constexpr size_t kLoginTextMax = 64;
inline constexpr size_t kPasswordWireMax = 32;
inline constexpr size_t kCommandBufferSize = 768;  // an ApiRequest and 12 bytes of padding

// Access levels of the access check.
inline constexpr uint32_t kLevelNone = 1;
inline constexpr uint32_t kLevelRead = 2;
inline constexpr uint32_t kLevelReadOnly = 3;
inline constexpr uint32_t kLevelWrite = 4;

// rGuestManagement_V1 operations.
inline constexpr uint16_t kGuestQuery = 1;
inline constexpr uint16_t kGuestDisable = 2;
inline constexpr uint16_t kGuestEnable = 3;

// Status codes of the command server (0 is success). rRPCCommand_V1 also passes
// the client library's codes and the service's own statuses through.
inline constexpr uint32_t kTconfOk = 0;
inline constexpr uint32_t kStatusNoFreeSession = 0x30001;
inline constexpr uint32_t kStatusSessionUnknown = 0x30002;
inline constexpr uint32_t kStatusWrongPassword = 0x30003;
inline constexpr uint32_t kStatusUnknownUser = 0x30004;
inline constexpr uint32_t kStatusListFileOpen = 0x30005;
inline constexpr uint32_t kStatusActiveTableFull = 0x30008;
inline constexpr uint32_t kStatusBlockNotCreated = 0x30009;
inline constexpr uint32_t kStatusBlockNotOpened = 0x3000a;
inline constexpr uint32_t kStatusBlockNotFreed = 0x3000b;
inline constexpr uint32_t kStatusSemaphoreNotCreated = 0x3000c;
inline constexpr uint32_t kStatusSemaphoreNotOpened = 0x3000d;
inline constexpr uint32_t kStatusSemaphoreNotReleased = 0x3000e;
inline constexpr uint32_t kStatusSemaphoreWaitFailed = 0x3000f;
inline constexpr uint32_t kStatusSemaphoreNotClosed = 0x30010;
inline constexpr uint32_t kStatusPrivilegeTooLow = 0x30012;
inline constexpr uint32_t kStatusCehedDisabled = 0x30013;
inline constexpr uint32_t kStatusPasswordFile = 0x30014;
inline constexpr uint32_t kStatusListFileRead = 0x30015;
inline constexpr uint32_t kStatusListFull = 0x30016;
inline constexpr uint32_t kStatusAddressEmpty = 0x30017;
// A new password that holds white space, or an empty one: a logon's password word
// ends at the first blank, so it could never be given again (and an empty password
// grants nothing). The password is left as it was.
inline constexpr uint32_t kStatusPasswordHasBlank = 0x30018;

}  // namespace vmr::rpc
