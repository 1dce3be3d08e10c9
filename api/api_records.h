// The records exchanged with the array-management service: the request/reply
// packet, the event record, the service's shared block, the wire command codes and
// the library's status codes. Every record is a byte array of fixed size; fields
// are reached through the named offsets below with the helpers of platform/bytes.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vmr::api {

// ---- ApiRequest: 756 bytes, the same buffer for request and reply. ----
inline constexpr size_t kRequestSize = 756;
inline constexpr size_t kReqSequence = 12;   // u32, 0..0x7fff
inline constexpr size_t kReqProcessId = 16;  // u32, stamped on every send
inline constexpr size_t kReqCommand = 20;    // u32, ApiCommandCode
inline constexpr size_t kReqLength = 24;     // u32, always kRequestLengthWord
inline constexpr size_t kReqStatus = 28;     // u32, 1 in a request, the result in a reply
inline constexpr size_t kReqPayload = 32;    // 724 bytes laid out by the command
inline constexpr size_t kPayloadSize = kRequestSize - kReqPayload;
inline constexpr uint32_t kRequestLengthWord = 740;  // the packet less its first 16 bytes
inline constexpr uint32_t kSequenceMask = 0x7fff;
using ApiRequest = std::array<uint8_t, kRequestSize>;

// ---- ApiEvent: 256 bytes. ----
inline constexpr size_t kEventSize = 256;
inline constexpr size_t kEvNumber = 0;          // u32
inline constexpr size_t kEvVersionMajor = 12;   // u16
inline constexpr size_t kEvVersionMinor = 14;   // u16
inline constexpr size_t kEvTime = 16;           // u32, seconds since 1970 (0: none)
inline constexpr size_t kEvSeverity = 20;       // u8: 1 critical, 2 warning, 3 informational
inline constexpr size_t kEvCategory = 21;       // u16
inline constexpr size_t kEvStatusCode = 27;     // u16; kLastOfBurst ends a burst
inline constexpr size_t kEvConfigStamp = 29;    // u32
inline constexpr size_t kEvLogicalIndex = 33;   // u32
inline constexpr size_t kEvPhysicalIndex = 37;  // u32
inline constexpr size_t kEvJobNumber = 41;      // u32
inline constexpr size_t kEvLogIdentity = 49;    // u32
// ApiEventMessage
inline constexpr size_t kEvMessageFile = 69;    // 16 bytes, NUL-terminated
inline constexpr size_t kEvMessageFileSize = 16;
inline constexpr size_t kEvMessageNumber = 85;  // u32
inline constexpr size_t kEvArgCount = 89;       // u8, at most kEvMaxArgs
inline constexpr size_t kEvArgs = 90;           // kEvMaxArgs x (u32 type, u32 value)
inline constexpr size_t kEvArgSize = 8;
inline constexpr size_t kEvMaxArgs = 10;
inline constexpr size_t kEvStringArea = 170;    // 86 bytes
inline constexpr size_t kEvStringAreaSize = 86;
inline constexpr uint16_t kLastOfBurst = 39;
enum EventArgType : uint32_t { kArgString = 1, kArgChar = 2, kArgHex = 3, kArgDecimal = 4 };
enum EventSeverity : uint8_t { kSevCritical = 1, kSevWarning = 2, kSevInformational = 3 };
using ApiEvent = std::array<uint8_t, kEventSize>;

// ---- ApiComponent (636 bytes; field map in component_record.h) and ApiConnection. ----
inline constexpr size_t kComponentSize = 636;
inline constexpr size_t kConnectionSize = 12;  // three u32: first word, upper index, lower index
inline constexpr size_t kConnFirst = 0;
inline constexpr size_t kConnUpper = 4;
inline constexpr size_t kConnLower = 8;
using ApiComponent = std::array<uint8_t, kComponentSize>;
using ApiConnection = std::array<uint8_t, kConnectionSize>;

// ---- ServiceSharedBlock: the service's named block. ----
inline constexpr char kBlockMagic[4] = {'z', 'e', 'l', 'k'};
inline constexpr size_t kBlkMagic = 0;
inline constexpr size_t kBlkRequestEvent = 8;
inline constexpr size_t kBlkRequestPipe = 89;
inline constexpr size_t kBlkReplyPipeBase = 170;
inline constexpr size_t kBlkOwnReplyPipe = 251;  // the client's own name, in its private copy
inline constexpr size_t kBlkNewEventEvent = 332;
inline constexpr size_t kBlkSemaphore = 413;
inline constexpr size_t kBlkNameSize = 81;
inline constexpr size_t kBlkRequestFlag = 575;   // u32, a client writes 1 after each request
inline constexpr size_t kBlkPipeBufferSize = 579;  // u32
inline constexpr size_t kBlkClientCopy = 1659;   // the bytes a client copies
inline constexpr size_t kBlockMinimumSize = 1659;

// Where the service publishes its block's name.
inline constexpr const char* kServiceKey =
    "SYSTEM\\CurrentControlSet\\Services\\VMRArrayManagement";
inline constexpr const char* kSharedMemNameValue = "SharedMemName";

// ---- Wire command codes (u32 at kReqCommand). ----
enum ApiCommandCode : uint32_t {
  kCmdGetNextLogicalComponent = 1,
  kCmdGetNextPhysicalComponent = 2,
  kCmdGetLogicalComponent = 6,
  kCmdGetPhysicalComponent = 7,
  kCmdGetNextEvent = 8,
  kCmdGetLastEvent = 9,
  kCmdRegisterClient = 10,
  kCmdUnregisterClient = 11,
  kCmdGetNextLogicalConnection = 12,
  kCmdGetNextPhysicalConnection = 13,
  kCmdGetLogicalConnection = 14,
  kCmdGetPhysicalConnection = 15,
  kCmdGetNextPhysLogConnection = 16,
  kCmdGetPhysLogConnection = 17,
  kCmdSubmitJob = 18,
  kCmdModifySched = 19,
  kCmdChangePriority = 20,
  kCmdDeleteJob = 21,
  kCmdAbortJob = 22,
  kCmdGetJob = 23,
  kCmdGetNextJob = 24,
  kCmdPauseChannelIO = 25,
  kCmdPercentComplete = 26,
  kCmdBlinkLight = 27,
  kCmdCreateArray = 28,
  kCmdChangeAlias = 29,
  kCmdDeleteArray = 32,
  kCmdReactivateArray = 34,
  kCmdCreateSpare = 35,
  kCmdDeleteSpare = 36,
  kCmdAddPoolSpare = 37,
  kCmdDelPoolSpare = 38,
  kCmdRescanSCSI = 39,
  kCmdChangeUnitNum = 40,
  kCmdDownADrive = 41,
  kCmdGetTimeStamp = 42,
  kCmdGetNextServerLogEntry = 43,
  kCmdGetServerLogEntry = 44,
  kCmdClearServerLog = 45,
  kCmdGetNumberOfRecordsInServerLog = 46,
  kCmdValidateCreateArrayDevices = 47,
  kCmdCheckPartition = 48,
  kCmdGetServicePath = 49,
  kCmdGetCacheInfo = 50,
  kCmdSetCacheInfo = 51,
  kCmdEnableDisableCache = 52,
  kCmdGetCacheStatistics = 53,
  kCmdGetProfilerStatistics = 54,
  kCmdGetServerInfo = 55,
  kCmdSetCacheBias = 56,
  kCmdGetGlobalPath = 63,
  kCmdServiceCommand64 = 64,
  kCmdServiceCommand65 = 65,
  kCmdServiceCommand66 = 66,
};

// The layout of each command's payload is in service_records.h.

// ---- Status codes. 0 is success; the service's own statuses pass through. ----
inline constexpr uint32_t kStatusOk = 0;
inline constexpr uint32_t kStatusRequestPending = 1;      // the status word of every request
inline constexpr uint32_t kStatusNotConnected = 0xe0001;  // or the transport failed
inline constexpr uint32_t kStatusSequenceMismatch = 0xe0002;
inline constexpr uint32_t kStatusNoMemory = 0x70001;
inline constexpr uint32_t kStatusEventRegistration = 0x40013;
inline constexpr uint32_t kStatusEndOfEnumeration = 0x40006;  // from the service
inline constexpr uint32_t kStatusNoNewerEvent = 0x40011;      // from the service
// A packet that is not a request (its length word is not kRequestLengthWord, or the
// message is not kRequestSize bytes): the service answers it at once with this status,
// and vxmSubmitRequest fails it with this status without writing it.
inline constexpr uint32_t kStatusMalformedRequest = 0x40009;

// The library's version.
inline constexpr uint16_t kLibraryMajor = 4;
inline constexpr uint16_t kLibraryMinor = 1;

// Flag of vxmApiInitialize: one connection try instead of ten.
inline constexpr uint32_t kInitSingleTry = 0x40;

}  // namespace vmr::api
