// The console's command codes (0 to 64; not the service's wire codes) and what the
// dispatcher knows of each: whether it needs read-write privilege, whether its errors
// are quiet, which status is expected and not shown, where the configuration time
// stamp goes, and how large the caller's request record must be.
//
// Request records. Codes whose request is a byte record take a buffer of at least
// `request_size` bytes laid out as the service's request; the other codes take the
// structures below (their `request_size` is the structure's size).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vxmapi/vxmapi.h"

namespace vmr::console {

enum ConsoleCommandCode : uint32_t {
  CMD_GET_NEXT_PHYSICAL_COMPONENT = 0,
  CMD_GET_NEXT_LOGICAL_COMPONENT = 1,
  CMD_GET_NEXT_PHYSICAL_CONNECTION = 2,
  CMD_GET_NEXT_LOGICAL_CONNECTION = 3,
  CMD_CREATE_ARRAY = 4,
  CMD_DELETE_ARRAY = 5,
  CMD_CREATE_SPARE = 6,
  CMD_DELETE_SPARE = 7,
  CMD_TEST_SPARES = 8,
  CMD_VERIFY = 9,
  CMD_RECONSTRUCT = 10,
  CMD_SUBMIT_JOB = 11,
  CMD_FORCE_SPARE = 12,
  CMD_REACTIVATE_ARRAY = 13,
  CMD_INITIALIZE = 15,
  CMD_CHANGE_ALIAS = 16,
  CMD_PAUSE_CHANNEL_IO = 17,
  CMD_EXPAND_MIGRATE = 18,
  CMD_SUBMIT_JOB_ALT = 19,
  CMD_PAUSE_CHANNEL_IO_ALT = 20,
  CMD_BLINK_LIGHT = 21,
  CMD_PERCENT_COMPLETE = 22,
  CMD_ABORT_JOB = 23,
  CMD_GET_NEXT_NOTIFY_ENTRY = 24,
  CMD_NOTIFY_ADD_ENTRY = 25,
  CMD_NOTIFY_REMOVE_ENTRY = 26,
  CMD_CHANGE_PASSWORD = 27,
  CMD_GUEST_MANAGEMENT = 28,
  CMD_GET_NEXT_JOB = 29,
  CMD_DELETE_JOB = 30,
  CMD_MODIFY_SCHEDULE = 31,
  CMD_GET_JOB = 33,
  CMD_OPEN_SESSION = 34,
  CMD_RELEASE_SESSION = 35,
  CMD_DISCONNECT = 36,
  CMD_NOTIFY_ACTIVE = 37,
  CMD_NOTIFY_REMOVE_ACTIVE = 38,
  CMD_GET_LOGICAL_COMPONENT = 39,
  CMD_GET_PHYSICAL_COMPONENT = 40,
  CMD_ADD_POOL_SPARE = 41,
  CMD_DELETE_POOL_SPARE = 42,
  CMD_CHANGE_UNIT_NUMBER = 43,
  CMD_DOWN_DRIVE = 44,
  CMD_GET_TIMESTAMP = 45,
  CMD_RESCAN_SCSI = 46,
  CMD_GET_NEXT_SERVER_LOG_ENTRY = 47,
  CMD_GET_SERVER_LOG_ENTRY = 48,
  CMD_CLEAR_SERVER_LOG = 49,
  CMD_GET_SERVER_LOG_COUNT = 50,
  CMD_GET_NEXT_EVENT = 51,
  CMD_GET_LAST_EVENT = 52,
  CMD_CHANGE_PRIORITY = 53,
  CMD_CHECK_PARTITION = 54,
  CMD_VALIDATE_CREATE_ARRAY = 55,
  CMD_GET_CACHE_INFO = 56,
  CMD_SET_CACHE_INFO = 57,
  CMD_CACHE_MODE_3 = 58,
  CMD_CACHE_MODE_2 = 59,
  CMD_GET_CACHE_STATISTICS = 60,
  CMD_GET_PROFILER_STATISTICS = 61,
  CMD_GET_SERVER_INFO = 62,
  CMD_BATTERY_RECONDITION = 63,
  CMD_SET_CACHE_BIAS = 64,
};
inline constexpr uint32_t kLastCommandCode = 64;

// Codes 0, 1 (next component) and 39, 40 (component by index). The record must hold
// the whole 636-byte component; *size goes in as the buffer size.
struct ComponentRequest {
  uint32_t* cursor;  // codes 39, 40: the index (read only)
  uint8_t* record;
  uint32_t* size;
};
// Codes 2, 3: a 12-byte connection record.
struct ConnectionRequest {
  uint32_t* cursor;
  uint8_t* connection;
};
// Codes 51, 52: a 256-byte event record.
struct EventRequest {
  uint32_t* cursor;
  uint8_t* event;
};
// Code 47: the cursor is read and written in place; a 324-byte entry.
struct LogWalkRequest {
  uint32_t mode;
  uint32_t cursor;
  uint8_t* entry;
};
// Code 48.
struct LogGetRequest {
  uint32_t word0;
  uint32_t word1;
  uint8_t* entry;
};
// Code 55: a 280-byte create request and a 144-byte result.
struct ValidateRequest {
  uint8_t* definition;
  uint8_t* result;
};
// Code 27: two NUL-terminated passwords.
struct ChangePasswordRequest {
  char old_password[VXM_PASSWORD_SIZE];
  char new_password[VXM_PASSWORD_SIZE];
};

// Where Execute writes the server's configuration time stamp.
enum class StampTarget : uint8_t {
  kNone,
  kRequest,     // at byte `stamp_at` of the byte record
  kRecord,      // at byte `stamp_at` of ComponentRequest::record
  kConnection,  // at byte `stamp_at` of ConnectionRequest::connection
};

struct CommandInfo {
  const char* name;            // nullptr: not implemented (answers 0x40000)
  bool privileged;             // needs read-write privilege (code 28: unless operation 1)
  bool quiet;                  // errors not shown by the state check and session recovery
  StampTarget stamp;
  uint16_t stamp_at;
  uint8_t job_kind;            // written at request byte 6 when non-zero
  uint16_t request_size;       // bytes the caller's request must hold
  uint32_t expected_status;    // not shown as an error
  bool never_shown;            // the error is never shown (codes 22, 52)
};

// The entry for `code`; codes 14, 32 and above 64 answer an entry with name nullptr.
const CommandInfo& InfoOf(uint32_t code);
bool IsImplemented(uint32_t code);
// Codes a server that refuses guests still takes without a password.
bool IsAllowedWhileLocked(uint32_t code);

inline constexpr size_t kJobKindByte = 6;
inline constexpr size_t kPercentStatusByte = 8;
inline constexpr uint8_t kPercentFailed = 17;
inline constexpr uint8_t kPercentBusy = 18;
inline constexpr size_t kGuestOperationByte = 0;  // u16
inline constexpr size_t kGuestValueByte = 2;      // u32
inline constexpr uint16_t kGuestQuery = 1;
inline constexpr uint32_t kTimeoutPauseIo = 150;
inline constexpr uint32_t kTimeoutRescan = 125;
// The command relay's call time-out until the console changes it.
inline constexpr uint32_t kTimeoutRelayCalls = 25;
// Pings and checks of a server run with this call time-out: a server that does not
// answer holds the console's window no longer than this per call.
inline constexpr uint32_t kTimeoutChecks = 5;

}  // namespace vmr::console
