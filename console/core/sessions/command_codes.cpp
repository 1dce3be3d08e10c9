/*
 * Describes each console command code (0 to 64) in a table built at compile time from a sparse
 * list of rows, and classifies statuses that end a session. `kRows` gives each implemented code
 * its row. `BuildTable` places every row at the index equal to its code, so codes with no row keep
 * a value-initialised entry whose name is null. `InfoOf` reads that table by code. A
 * `static_assert` rejects at build time any row whose request stamp would fall outside its request
 * record. `IsAllowedWhileLocked` and `IsSessionError` stand apart from the table: they decide by
 * fixed code and status values.
 */
#include "console/core/sessions/command_codes.h"

#include <array>

#include "api/service_records.h"
#include "console/core/sessions/console_status.h"

namespace vmr::console {

namespace {

// Request size for codes whose record is a single 4-byte word.
constexpr uint16_t kWord = 4;
// A 4-byte index followed by an address of VXM_CONSOLE_ADDRESS_SIZE bytes.
constexpr uint16_t kNotifyEntryRequest = 4 + VXM_CONSOLE_ADDRESS_SIZE;  // index, address
// 2 + 4 = 6 bytes: the u16 operation at kGuestOperationByte 0, then the u32 value at
// kGuestValueByte 2.
constexpr uint16_t kGuestRequest = 6;                                    // u16 op, u32 value

// Short aliases keep most rows on one or two lines.
constexpr StampTarget N = StampTarget::kNone;
constexpr StampTarget Q = StampTarget::kRequest;

// The code is written out in each row because codes 14 and 32 have no row; BuildTable places each
// row by this value, not by its position in the list.
struct Row {
  uint32_t code;
  CommandInfo info;
};

// Fills CommandInfo by position, so the argument order must follow the field order of its
// declaration; reordering those fields could still compile with values in the wrong place. The
// defaults of 0 mean no job kind and no expected status.
constexpr CommandInfo Cmd(const char* name, bool priv, StampTarget stamp, uint16_t at,
                          uint16_t size, uint8_t kind = 0, uint32_t expected = 0) {
  return CommandInfo{name, priv, false, stamp, at, kind, size, expected, false};
}
// Marks a command's errors as quiet. Only codes 22 and 52 also pass never_shown as true.
constexpr CommandInfo Quiet(CommandInfo c, bool never_shown = false) {
  c.quiet = true;
  c.never_shown = never_shown;
  return c;
}

// Each code may appear once. A second row for the same code would silently replace the first in
// BuildTable, because the later row is written last.
constexpr Row kRows[] = {
    {0, Cmd("CMD_GET_NEXT_PHYSICAL_COMPONENT", false, StampTarget::kRecord, 6,
            sizeof(ComponentRequest), 0, kStatusEndOfTable)},
    {1, Cmd("CMD_GET_NEXT_LOGICAL_COMPONENT", false, StampTarget::kRecord, 6,
            sizeof(ComponentRequest), 0, kStatusEndOfTable)},
    {2, Cmd("CMD_GET_NEXT_PHYSICAL_CONNECTION", false, StampTarget::kConnection, 0,
            sizeof(ConnectionRequest), 0, kStatusEndOfTable)},
    {3, Cmd("CMD_GET_NEXT_LOGICAL_CONNECTION", false, StampTarget::kConnection, 0,
            sizeof(ConnectionRequest), 0, kStatusEndOfTable)},
    {4, Cmd("CMD_CREATE_ARRAY", true, Q, api::create_request::kStamp, api::create_request::kSize)},
    {5, Cmd("CMD_DELETE_ARRAY", true, Q, api::array_request::kStamp,
            api::array_request::kWireSize)},
    {6, Cmd("CMD_CREATE_SPARE", true, Q, api::spare_request::kStamp,
            api::spare_request::kWireSize)},
    {7, Cmd("CMD_DELETE_SPARE", true, Q, api::spare_request::kStamp,
            api::spare_request::kWireSize)},
    {8, Cmd("CMD_TEST_SPARES", true, Q, api::job_request::kStamp, api::job_request::kWireSize, 7)},
    {9, Cmd("CMD_VERIFY", true, Q, api::job_request::kStamp, api::job_request::kWireSize, 6)},
    {10, Cmd("CMD_RECONSTRUCT", true, Q, api::job_request::kStamp, api::job_request::kWireSize, 1)},
    {11, Cmd("CMD_SUBMIT_JOB", true, Q, api::job_request::kStamp, api::job_request::kWireSize)},
    {12, Cmd("CMD_FORCE_SPARE", true, Q, api::job_request::kStamp, api::job_request::kWireSize, 4)},
    {13, Cmd("CMD_REACTIVATE_ARRAY", true, Q, api::array_request::kStamp,
             api::array_request::kWireSize)},
    {15, Cmd("CMD_INITIALIZE", true, Q, api::job_request::kStamp, api::job_request::kWireSize, 3)},
    {16, Cmd("CMD_CHANGE_ALIAS", true, Q, api::alias_request::kStamp,
             api::alias_request::kWireSize)},
    {17, Cmd("CMD_PAUSE_CHANNEL_IO", true, Q, api::pause_request::kStamp,
             api::pause_request::kWireSize)},
    {18, Cmd("CMD_EXPAND_MIGRATE", true, Q, api::job_request::kStamp,
             api::job_request::kWireSize, 13)},
    {19, Cmd("CMD_SUBMIT_JOB_ALT", true, Q, api::job_request::kStamp, api::job_request::kWireSize)},
    {20, Cmd("CMD_PAUSE_CHANNEL_IO_ALT", true, Q, api::pause_request::kStamp,
             api::pause_request::kWireSize)},
    {21, Cmd("CMD_BLINK_LIGHT", false, Q, api::blink_request::kStamp,
             api::blink_request::kWireSize)},
    {22, Quiet(Cmd("CMD_PERCENT_COMPLETE", false, N, 0, api::percent_request::kWireSize), true)},
    {23, Cmd("CMD_ABORT_JOB", true, N, 0, kWord)},
    {24, Cmd("CMD_GET_NEXT_NOTIFY_ENTRY", false, N, 0, kNotifyEntryRequest)},
    {25, Cmd("CMD_NOTIFY_ADD_ENTRY", true, N, 0, VXM_CONSOLE_ADDRESS_SIZE)},
    {26, Cmd("CMD_NOTIFY_REMOVE_ENTRY", true, N, 0, VXM_CONSOLE_ADDRESS_SIZE)},
    {27, Cmd("CMD_CHANGE_PASSWORD", false, N, 0, sizeof(ChangePasswordRequest))},
    {28, Cmd("CMD_GUEST_MANAGEMENT", true, N, 0, kGuestRequest)},
    {29, Cmd("CMD_GET_NEXT_JOB", false, N, 0, api::job::kWireSize, 0, kStatusEndOfTable)},
    {30, Cmd("CMD_DELETE_JOB", true, N, 0, kWord)},
    {31, Cmd("CMD_MODIFY_SCHEDULE", true, N, 0, api::schedule_request::kWireSize)},
    {33, Cmd("CMD_GET_JOB", false, N, 0, api::job::kWireSize, 0, kStatusEndOfTable)},
    {34, Cmd("CMD_OPEN_SESSION", false, N, 0, 0)},
    {35, Cmd("CMD_RELEASE_SESSION", false, N, 0, 0)},
    {36, Cmd("CMD_DISCONNECT", false, N, 0, 0)},
    {37, Cmd("CMD_NOTIFY_ACTIVE", false, N, 0, 0)},
    {38, Cmd("CMD_NOTIFY_REMOVE_ACTIVE", false, N, 0, 0)},
    {39, Cmd("CMD_GET_LOGICAL_COMPONENT", false, StampTarget::kRecord, 6,
             sizeof(ComponentRequest), 0, kStatusEndOfTable)},
    {40, Cmd("CMD_GET_PHYSICAL_COMPONENT", false, StampTarget::kRecord, 6,
             sizeof(ComponentRequest), 0, kStatusEndOfTable)},
    {41, Cmd("CMD_ADD_POOL_SPARE", true, Q, api::spare_request::kStamp,
             api::spare_request::kWireSize)},
    {42, Cmd("CMD_DELETE_POOL_SPARE", true, Q, api::spare_request::kStamp,
             api::spare_request::kWireSize)},
    {43, Cmd("CMD_CHANGE_UNIT_NUMBER", true, Q, api::lun_request::kStamp,
             api::lun_request::kWireSize)},
    {44, Cmd("CMD_DOWN_DRIVE", true, Q, api::down_request::kStamp, api::down_request::kWireSize)},
    {45, Quiet(Cmd("CMD_GET_TIMESTAMP", false, N, 0, kWord))},
    {46, Cmd("CMD_RESCAN_SCSI", true, N, 0, 0)},
    {47, Cmd("CMD_GET_NEXT_SERVER_LOG_ENTRY", false, N, 0, sizeof(LogWalkRequest), 0,
             kStatusLogEnd)},
    {48, Cmd("CMD_GET_SERVER_LOG_ENTRY", false, N, 0, sizeof(LogGetRequest))},
    // Clearing the log and setting the cache bias change the server: every server
    // refuses them without the read-write privilege, so the password is asked first.
    {49, Cmd("CMD_CLEAR_SERVER_LOG", true, N, 0, 0)},
    {50, Cmd("CMD_GET_SERVER_LOG_COUNT", false, N, 0, kWord)},
    {51, Quiet(Cmd("CMD_GET_NEXT_EVENT", false, N, 0, sizeof(EventRequest), 0,
                   kStatusNoNewerEvent))},
    {52, Quiet(Cmd("CMD_GET_LAST_EVENT", false, N, 0, sizeof(EventRequest)), true)},
    {53, Cmd("CMD_CHANGE_PRIORITY", true, N, 0, api::priority_request::kWireSize)},
    {54, Cmd("CMD_CHECK_PARTITION", false, Q, api::partition_request::kStamp,
             api::partition_request::kWireSize)},
    {55, Cmd("CMD_VALIDATE_CREATE_ARRAY", false, N, 0, sizeof(ValidateRequest))},
    {56, Cmd("CMD_GET_CACHE_INFO", false, Q, api::cache_settings::kStamp,
             api::cache_settings::kWireSize)},
    {57, Cmd("CMD_SET_CACHE_INFO", true, Q, api::cache_settings::kStamp,
             api::cache_settings::kWireSize)},
    {58, Cmd("CMD_CACHE_MODE_3", true, Q, api::cache_switch::kStamp,
             api::cache_switch::kRecordSize)},
    {59, Cmd("CMD_CACHE_MODE_2", true, Q, api::cache_switch::kStamp,
             api::cache_switch::kRecordSize)},
    {60, Cmd("CMD_GET_CACHE_STATISTICS", false, Q, api::cache_statistics::kStamp,
             api::cache_statistics::kSize)},
    {61, Cmd("CMD_GET_PROFILER_STATISTICS", false, Q, api::profiler::kStamp, api::profiler::kSize)},
    {62, Cmd("CMD_GET_SERVER_INFO", false, N, 0, api::server_info::kSize)},
    {63, Cmd("CMD_BATTERY_RECONDITION", true, Q, api::job_request::kStamp,
             api::job_request::kWireSize, 15)},
    {64, Cmd("CMD_SET_CACHE_BIAS", true, Q, api::cache_bias::kStamp, api::cache_bias::kWireSize)},
};

// Every entry with no row stays value-initialised, with a null name, false flags and zero sizes. A
// row code above kLastCommandCode would index past the array during constant evaluation, which
// makes the build fail instead of writing out of bounds.
constexpr std::array<CommandInfo, kLastCommandCode + 1> BuildTable() {
  std::array<CommandInfo, kLastCommandCode + 1> t{};
  for (const Row& r : kRows) t[r.code] = r.info;
  return t;
}

constexpr auto kTable = BuildTable();
// Answer for unknown codes: a null name, not privileged, and no stamp.
constexpr CommandInfo kUnknown{};

// Every stamp lies inside the request record it is written to.
constexpr bool StampsFit() {
  // Only kRequest rows are checked, because only their buffer size is in the table. A 4-byte stamp
  // needs stamp_at + 4 <= request_size: for example, stamp_at 6 fits a 10-byte record but fails an
  // 8-byte one.
  for (const Row& r : kRows) {
    if (r.info.stamp == StampTarget::kRequest && r.info.stamp_at + 4u > r.info.request_size) {
      return false;
    }
  }
  return true;
}
// A row that breaks the rule stops compilation instead of letting a stamp be written past the
// caller's record.
static_assert(StampsFit());

}  // namespace

// The range is tested before the table is read, so code 65 returns kUnknown without indexing. Code
// 32 is in range but its entry has a null name, so it also returns kUnknown.
const CommandInfo& InfoOf(uint32_t code) {
  if (code > kLastCommandCode || kTable[code].name == nullptr) return kUnknown;
  return kTable[code];
}

bool IsImplemented(uint32_t code) { return InfoOf(code).name != nullptr; }

// Decided by these five codes alone, not by the table's privileged flag, so changing a row does
// not change this answer.
bool IsAllowedWhileLocked(uint32_t code) {
  return code == CMD_GUEST_MANAGEMENT || code == CMD_OPEN_SESSION || code == CMD_GET_NEXT_EVENT ||
         code == CMD_GET_LAST_EVENT || code == CMD_GET_SERVER_INFO;
}

// The listed statuses are answers, not broken sessions. For example, kStatusWrongPassword 0x30003
// returns false here even though it lies in family 3.
bool IsSessionError(uint32_t status) {
  switch (status) {
    case 0x20005: case 0x20006: case 0x20007:
    case 0x2000a: case 0x2000b: case 0x2000c: case 0x2000d: case 0x2000e: case 0x2000f:
    case 0x20010: case 0x20013:
    case 0x30003: case 0x30004: case 0x30012: case 0x30017: case 0x30018:
    // The server has no password file it can read: an answer (no password can be
    // checked, so nothing is granted), not a session that broke.
    case 0x30014:
      return false;
    default:
      break;
  }
  // The family is the high 16 bits. kStatusSessionUnknown 0x30002 gives family 3, so it returns
  // true. kStatusUnknownCommand 0x40000 gives 4, and kStatusCommandRelayDown 0x10000005 gives
  // 0x1000, so both return false.
  const uint32_t family = status >> 16;
  return family == 0x0001 || family == 0x0002 || family == 0x0003;
}

}  // namespace vmr::console
