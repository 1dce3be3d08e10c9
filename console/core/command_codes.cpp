/*
 * Holds the console's table of service command codes. Each row gives a code's name, whether it is
 * privileged, where and at what offset a stamp is written, the request size, a kind value and the
 * status that ends a table walk. The rows are spread at compile time into an array indexed by
 * code, so InfoOf is just a bounds check and an index. Codes without a row, such as 14 and 32,
 * answer an entry whose name is null. The file also classifies commands allowed while locked and
 * statuses that count as session errors.
 */
#include "console/core/command_codes.h"

#include <array>

#include "api/api_records.h"
#include "console/core/console_status.h"

namespace vmr::console {

namespace {

using api::kSpanArrayDefinition;
using api::kSpanCacheInfo;
using api::kSpanCacheStatistics;
using api::kSpanCheckPartition;
using api::kSpanJobRecord;
using api::kSpanJobRequest;
using api::kSpanPair;
using api::kSpanPauseChannel;
using api::kSpanPercentComplete;
using api::kSpanPriority;
using api::kSpanProfilerStatistics;
using api::kSpanSchedule;
using api::kSpanServerInfo;
using api::kSpanTriple;
using api::kSpanUnitNumber;

// Size of a request that carries a single 4-byte value.
constexpr uint16_t kWord = 4;
constexpr uint16_t kNotifyEntryRequest = 4 + VXM_CONSOLE_ADDRESS_SIZE;  // index, address
constexpr uint16_t kGuestRequest = 6;                                    // u16 op, u32 value

// Short names keep the rows below compact: N writes no stamp, and Q writes the stamp into the
// request.
constexpr StampTarget N = StampTarget::kNone;
constexpr StampTarget Q = StampTarget::kRequest;

struct Row {
  uint32_t code;
  CommandInfo info;
};

// Cmd builds an entry whose kind and expected status default to 0; Quiet then marks an entry quiet
// and, if asked, never shown.
constexpr CommandInfo Cmd(const char* name, bool priv, StampTarget stamp, uint16_t at,
                          uint16_t size, uint8_t kind = 0, uint32_t expected = 0) {
  return CommandInfo{name, priv, false, stamp, at, kind, size, expected, false};
}
constexpr CommandInfo Quiet(CommandInfo c, bool never_shown = false) {
  c.quiet = true;
  c.never_shown = never_shown;
  return c;
}

// The sixth argument is a kind value, given only on job-request rows; the seventh is the status
// that ends a get-next walk, e.g. kStatusEndOfTable for component and job reads. BuildTable places
// each row by its code, so a later row with the same code would replace an earlier one.
constexpr Row kRows[] = {
    {0, Cmd("CMD_GET_NEXT_PHYSICAL_COMPONENT", false, StampTarget::kRecord, 6,
            sizeof(ComponentRequest), 0, kStatusEndOfTable)},
    {1, Cmd("CMD_GET_NEXT_LOGICAL_COMPONENT", false, StampTarget::kRecord, 6,
            sizeof(ComponentRequest), 0, kStatusEndOfTable)},
    {2, Cmd("CMD_GET_NEXT_PHYSICAL_CONNECTION", false, StampTarget::kConnection, 0,
            sizeof(ConnectionRequest), 0, kStatusEndOfTable)},
    {3, Cmd("CMD_GET_NEXT_LOGICAL_CONNECTION", false, StampTarget::kConnection, 0,
            sizeof(ConnectionRequest), 0, kStatusEndOfTable)},
    {4, Cmd("CMD_CREATE_ARRAY", true, Q, 101, kSpanArrayDefinition)},
    {5, Cmd("CMD_DELETE_ARRAY", true, Q, 4, kSpanPair)},
    {6, Cmd("CMD_CREATE_SPARE", true, Q, 8, kSpanTriple)},
    {7, Cmd("CMD_DELETE_SPARE", true, Q, 8, kSpanTriple)},
    {8, Cmd("CMD_TEST_SPARES", true, Q, 64, kSpanJobRequest, 7)},
    {9, Cmd("CMD_VERIFY", true, Q, 64, kSpanJobRequest, 6)},
    {10, Cmd("CMD_RECONSTRUCT", true, Q, 64, kSpanJobRequest, 1)},
    {11, Cmd("CMD_SUBMIT_JOB", true, Q, 64, kSpanJobRequest)},
    {12, Cmd("CMD_FORCE_SPARE", true, Q, 64, kSpanJobRequest, 4)},
    {13, Cmd("CMD_REACTIVATE_ARRAY", true, Q, 4, kSpanPair)},
    {15, Cmd("CMD_INITIALIZE", true, Q, 64, kSpanJobRequest, 3)},
    {16, Cmd("CMD_CHANGE_ALIAS", true, Q, 37, api::kSpanAlias)},
    {17, Cmd("CMD_PAUSE_CHANNEL_IO", true, Q, 7, kSpanPauseChannel)},
    {18, Cmd("CMD_EXPAND_MIGRATE", true, Q, 64, kSpanJobRequest, 13)},
    {19, Cmd("CMD_SUBMIT_JOB_ALT", true, Q, 64, kSpanJobRequest)},
    {20, Cmd("CMD_PAUSE_CHANNEL_IO_ALT", true, Q, 7, kSpanPauseChannel)},
    {21, Cmd("CMD_BLINK_LIGHT", false, Q, 8, kSpanTriple)},
    {22, Quiet(Cmd("CMD_PERCENT_COMPLETE", false, N, 0, kSpanPercentComplete), true)},
    {23, Cmd("CMD_ABORT_JOB", true, N, 0, kWord)},
    {24, Cmd("CMD_GET_NEXT_NOTIFY_ENTRY", false, N, 0, kNotifyEntryRequest)},
    {25, Cmd("CMD_NOTIFY_ADD_ENTRY", true, N, 0, VXM_CONSOLE_ADDRESS_SIZE)},
    {26, Cmd("CMD_NOTIFY_REMOVE_ENTRY", true, N, 0, VXM_CONSOLE_ADDRESS_SIZE)},
    {27, Cmd("CMD_CHANGE_PASSWORD", false, N, 0, sizeof(ChangePasswordRequest))},
    {28, Cmd("CMD_GUEST_MANAGEMENT", true, N, 0, kGuestRequest)},
    {29, Cmd("CMD_GET_NEXT_JOB", false, N, 0, kSpanJobRecord, 0, kStatusEndOfTable)},
    {30, Cmd("CMD_DELETE_JOB", true, N, 0, kWord)},
    {31, Cmd("CMD_MODIFY_SCHEDULE", true, N, 0, kSpanSchedule)},
    {33, Cmd("CMD_GET_JOB", false, N, 0, kSpanJobRecord, 0, kStatusEndOfTable)},
    {34, Cmd("CMD_OPEN_SESSION", false, N, 0, 0)},
    {35, Cmd("CMD_RELEASE_SESSION", false, N, 0, 0)},
    {36, Cmd("CMD_DISCONNECT", false, N, 0, 0)},
    {37, Cmd("CMD_NOTIFY_ACTIVE", false, N, 0, 0)},
    {38, Cmd("CMD_NOTIFY_REMOVE_ACTIVE", false, N, 0, 0)},
    {39, Cmd("CMD_GET_LOGICAL_COMPONENT", false, StampTarget::kRecord, 6,
             sizeof(ComponentRequest), 0, kStatusEndOfTable)},
    {40, Cmd("CMD_GET_PHYSICAL_COMPONENT", false, StampTarget::kRecord, 6,
             sizeof(ComponentRequest), 0, kStatusEndOfTable)},
    {41, Cmd("CMD_ADD_POOL_SPARE", true, Q, 8, kSpanTriple)},
    {42, Cmd("CMD_DELETE_POOL_SPARE", true, Q, 8, kSpanTriple)},
    {43, Cmd("CMD_CHANGE_UNIT_NUMBER", true, Q, 5, kSpanUnitNumber)},
    {44, Cmd("CMD_DOWN_DRIVE", true, Q, 4, kSpanPair)},
    {45, Quiet(Cmd("CMD_GET_TIMESTAMP", false, N, 0, kWord))},
    {46, Cmd("CMD_RESCAN_SCSI", true, N, 0, 0)},
    {47, Cmd("CMD_GET_NEXT_SERVER_LOG_ENTRY", false, N, 0, sizeof(LogWalkRequest), 0,
             kStatusLogEnd)},
    {48, Cmd("CMD_GET_SERVER_LOG_ENTRY", false, N, 0, sizeof(LogGetRequest))},
    {49, Cmd("CMD_CLEAR_SERVER_LOG", false, N, 0, 0)},
    {50, Cmd("CMD_GET_SERVER_LOG_COUNT", false, N, 0, kWord)},
    {51, Quiet(Cmd("CMD_GET_NEXT_EVENT", false, N, 0, sizeof(EventRequest), 0,
                   kStatusNoNewerEvent))},
    {52, Quiet(Cmd("CMD_GET_LAST_EVENT", false, N, 0, sizeof(EventRequest)), true)},
    {53, Cmd("CMD_CHANGE_PRIORITY", true, N, 0, kSpanPriority)},
    {54, Cmd("CMD_CHECK_PARTITION", false, Q, 12, kSpanCheckPartition)},
    {55, Cmd("CMD_VALIDATE_CREATE_ARRAY", false, N, 0, sizeof(ValidateRequest))},
    {56, Cmd("CMD_GET_CACHE_INFO", false, Q, 4, kSpanCacheInfo)},
    {57, Cmd("CMD_SET_CACHE_INFO", true, Q, 4, kSpanCacheInfo)},
    {58, Cmd("CMD_CACHE_MODE_3", true, Q, 4, kSpanTriple)},
    {59, Cmd("CMD_CACHE_MODE_2", true, Q, 4, kSpanTriple)},
    {60, Cmd("CMD_GET_CACHE_STATISTICS", false, Q, 4, kSpanCacheStatistics)},
    {61, Cmd("CMD_GET_PROFILER_STATISTICS", false, Q, 0, kSpanProfilerStatistics)},
    {62, Cmd("CMD_GET_SERVER_INFO", false, N, 0, kSpanServerInfo)},
    {63, Cmd("CMD_BATTERY_RECONDITION", true, Q, 64, kSpanJobRequest, 15)},
    {64, Cmd("CMD_SET_CACHE_BIAS", false, Q, 0, kSpanTriple)},
};

// This runs at compile time: a row code above kLastCommandCode would index outside the array and
// fail constant evaluation, so the table's size bounds every code.
constexpr std::array<CommandInfo, kLastCommandCode + 1> BuildTable() {
  std::array<CommandInfo, kLastCommandCode + 1> t{};
  for (const Row& r : kRows) t[r.code] = r.info;
  return t;
}

constexpr auto kTable = BuildTable();
// kUnknown is value-initialised, so its name is null; InfoOf returns it by reference for any code
// without a row.
constexpr CommandInfo kUnknown{};

// Every stamp lies inside the request record it is written to.
constexpr bool StampsFit() {
  for (const Row& r : kRows) {
    // Only request stamps are checked, as 4 bytes starting at stamp_at: CMD_CHANGE_ALIAS stamps at
    // 37, so its request must be at least 41 bytes. Record and connection stamps are not checked
    // here.
    if (r.info.stamp == StampTarget::kRequest && r.info.stamp_at + 4u > r.info.request_size) {
      return false;
    }
  }
  return true;
}
static_assert(StampsFit());

}  // namespace

const CommandInfo& InfoOf(uint32_t code) {
  // The bound is tested before indexing; code 14 is in range but has no row, so it also answers
  // kUnknown.
  if (code > kLastCommandCode || kTable[code].name == nullptr) return kUnknown;
  return kTable[code];
}

// A code counts as implemented exactly when it has a row.
bool IsImplemented(uint32_t code) { return InfoOf(code).name != nullptr; }

// Only these five commands pass while the session is locked.
bool IsAllowedWhileLocked(uint32_t code) {
  return code == CMD_GUEST_MANAGEMENT || code == CMD_OPEN_SESSION || code == CMD_GET_NEXT_EVENT ||
         code == CMD_GET_LAST_EVENT || code == CMD_GET_SERVER_INFO;
}

// A session error is any status whose upper 16 bits are 1, 2 or 3, except the listed ones: 0x20008
// answers true, 0x20005 is listed and answers false, and 0x40001 is outside those families and
// answers false.
bool IsSessionError(uint32_t status) {
  switch (status) {
    case 0x20005: case 0x20006: case 0x20007:
    case 0x2000a: case 0x2000b: case 0x2000c: case 0x2000d: case 0x2000e: case 0x2000f:
    case 0x20010: case 0x20013:
    case 0x30003: case 0x30004: case 0x30012: case 0x30017:
      return false;
    default:
      break;
  }
  const uint32_t family = status >> 16;
  return family == 0x0001 || family == 0x0002 || family == 0x0003;
}

}  // namespace vmr::console
