// The array service's own records and request payloads, beside the packet, the
// event and the component record: jobs and their schedule, the create request,
// validation, cache, statistics, server information, the server log, and the small
// requests. One header for the writer (arraysvc) and every reader.
//
// What a caller may rely on: offsets are payload offsets (byte 0 is byte kReqPayload
// of the 756-byte packet) or offsets inside a record, as each namespace says; every
// size is checked at compile time against the packet. Settled choices are noted on
// the line that makes them.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "api/api_records.h"

namespace vmr::api {

// ---- Service status codes (the reply status word). ----
inline constexpr uint32_t kStatusUnknownCommand = 0x40001;  // a wire code the service does not know
inline constexpr uint32_t kStatusNoSuchComponent = 0x40002;  // bad component or connection index
inline constexpr uint32_t kStatusBadParameter = 0x40004;     // a request field out of range
inline constexpr uint32_t kStatusBusy = 0x40005;             // a utility runs on the object
inline constexpr uint32_t kStatusNoSuchJob = 0x40007;
inline constexpr uint32_t kStatusBufferTooSmall = 0x40008;   // component buffer below 635 bytes
inline constexpr uint32_t kStatusBadState = 0x4000a;         // the object's state forbids it
inline constexpr uint32_t kStatusNoResource = 0x4000b;       // limit reached, LUN or name taken
// A change carried a configuration time stamp other than the current one: it was
// meant for a configuration that has changed since (0 carries none and is taken).
inline constexpr uint32_t kStatusStaleStamp = 0x4000c;
inline constexpr uint32_t kStatusNoEvents = 0x40012;         // command 9 while no event is held
inline constexpr uint32_t kStatusNoLogRecord = 0x90008;      // command 43/44: no record there

// ---- Where the service keeps its files. ----
// One directory under the machine root answers both command 49 (password and
// notification-list files) and command 63 (installation: message catalogues).
inline constexpr std::string_view kServiceDirName = "vmrsvc";
inline constexpr size_t kPathReplyMax = kPayloadSize;  // path with its NUL

// ---- Message catalogues. ----
// Events name their catalogue in upper case, which is what the trap translation
// compares; the files are installed under the names below. On a case-sensitive file
// system a reader finds a catalogue with FindCatalogueFile.
inline constexpr std::string_view kMsgFileVxmgr = "VXMGR.MSG";
inline constexpr std::string_view kMsgFileZbus = "ZBUS.MSG";
inline constexpr std::string_view kMsgFileRorevo = "ROREVO.MSG";
inline constexpr std::string_view kMsgFileFmm = "FMM.MSG";
inline constexpr std::string_view kCatalogueFiles[] = {"vxmgr.msg", "zbus.msg", "ROREVO.MSG",
                                                       "FMM.MSG"};
// Messages of "vxmgr.msg" that a critical-event box uses: its caption and its trailer.
inline constexpr uint32_t kMsgBoxCaption = 166;
inline constexpr uint32_t kMsgBoxTrailer = 167;

// The file in `dir` whose name equals `name` regardless of case; empty when none.
inline std::filesystem::path FindCatalogueFile(const std::filesystem::path& dir,
                                               std::string_view name) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string want = lower(name);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().filename().string()) == want) return it->path();
  }
  return {};
}

// ---- Events the service raises. ----
inline constexpr uint16_t kEventVersionMajor = 4;
inline constexpr uint16_t kEventVersionMinor = 1;

enum EventCategory : uint16_t {
  kCatJobStarted = 0,    // the array by the logical index, the job by its number
  kCatJobEnded = 1,      // status: kJobEndCompleted, kJobEndAborted, kJobEndFailed
  kCatDevice = 2,        // the device by the physical index
  kCatArray = 3,         // the array by the logical index
  kCatSpare = 4,         // the spare by the logical index
  kCatConfiguration = 5,  // the server; the configuration time stamp changed
  kCatChannel = 6,       // the channel by the physical index
  kCatJob = 8,           // the job by its number: created, changed, removed
  kCatInterface = 12,    // adapter or device by the physical index ("ZBUS.MSG")
  kCatEnclosure = 13,    // the enclosure by the physical index
};

// Status codes of the service's events. None is kLastOfBurst (39), so no event of the
// service ends a client's drain pass early.
enum EventStatus : uint16_t {
  kEvsJobStarted = 1,
  kJobEndCompleted = 3,
  kJobEndFailed = 5,
  kJobEndAborted = 7,
  kEvsDeviceDown = 12,
  kEvsSpareUsed = 12,        // a spare replaced a failed member
  kEvsDeviceUp = 13,
  kEvsArrayCritical = 19,
  kEvsArrayOffline = 20,
  kEvsArrayOnline = 21,
  kEvsArrayChanged = 22,     // renamed, LUN changed, paused or resumed
  kEvsArrayCache = 23,       // cache settings changed
  kEvsCreated = 27,          // an array, spare or device appeared
  kEvsDeleted = 29,          // an array, spare or device went away
  kEvsDeviceChanged = 29,    // a device was paused or resumed
  kEvsJobCreated = 32,
  kEvsJobProgress = 33,      // percent complete moved on, or the priority changed
  kEvsJobRemoved = 34,
  kEvsJobScheduleChanged = 35,
  kEvsConfigChanged = 38,
  kEvsChannelPaused = 45,
  kEvsChannelResumed = 46,
  kEvsAdapterCache = 70,     // cache mode or settings of an adapter changed
  kEvsAdapterChanged = 142,  // battery state and the like
  kEvsEnclosureFan = 0xF101,
  kEvsEnclosurePower = 0xF102,
  kEvsEnclosureTemperature = 0xF103,
  kEvsEnclosureDoor = 0xF104,
  kEvsEnclosureOk = 0xF120,
  kEvsEnclosureNotResponding = 0xF121,
};

// ---- Request payloads. ----
// Every offset from here on is a payload offset unless its namespace says it lies
// inside a record. A command that carries one record whole (a job, a schedule, an
// array definition, a small request, cache settings, statistics, server information)
// lays it from the payload's first byte; its namespace's kWireSize (kSize where the
// record is all there is) counts the bytes that travel with it, in and out.
inline constexpr size_t kPayloadRecord = 0;

// ---- Component and connection commands (1, 2, 6, 7; 12 to 17). ----
namespace pl_component {
inline constexpr size_t kBufferSize = 0;  // u32 in/out; answered as kComponentSize
inline constexpr size_t kCursor = 4;      // u32 cursor (1, 2) or index (6, 7)
inline constexpr size_t kRecord = 8;      // ApiComponent
inline constexpr uint32_t kMinBufferSize = 635;  // the last byte carries nothing
}  // namespace pl_component
namespace pl_connection {
inline constexpr size_t kCursor = 0;  // u32 cursor (12, 13, 16) or index (14, 15, 17), from 1
inline constexpr size_t kRecord = 4;  // ApiConnection
}  // namespace pl_connection
// Commands 8 and 9: the reply carries the event after the cursor (8), or the newest
// event and its number (9).
namespace pl_event {
inline constexpr size_t kCursor = 0;  // u32 event cursor
inline constexpr size_t kRecord = 4;  // ApiEvent
}  // namespace pl_event
static_assert(kReqPayload + pl_component::kRecord + kComponentSize <= kRequestSize);
static_assert(kReqPayload + pl_event::kRecord + kEventSize <= kRequestSize);
static_assert(kReqPayload + pl_connection::kRecord + kConnectionSize <= kRequestSize);

// ---- Jobs. ----
enum JobKind : uint8_t {
  kJobReconstruct = 1,
  kJobFormat = 2,
  kJobInitialize = 3,
  kJobForceSpare = 4,
  kJobConvert = 5,
  kJobVerify = 6,
  kJobTestSpares = 7,
  kJobExpand = 13,
  kJobBatteryRecondition = 15,
};

enum JobPriority : uint8_t { kPriorityHigh = 8, kPriorityMedium = 32, kPriorityLow = 64 };

// Schedule flags (u32). A code matches when all its bits are set.
enum ScheduleFlag : uint32_t {
  kSchedRunNow = 0x800,
  kSchedPeriodicBit = 0x80,
  kSchedDailyBit = 0x10,
  kSchedWeeklyBit = 0x20,
  kSchedOnce = 0x100040,
  kSchedPeriodic = 0x100080,
  kSchedPeriodicAlt = 0x40080,
  kSchedDaily = 0x90,
  kSchedWeekly = 0xa0,
  kSchedImmediate = 0x840,
};

enum JobState : uint8_t {
  kJobWaiting = 1,
  kJobRunning = 5,
  kJobCompleted = 6,
  kJobAborted = 7,
  kJobFailed = 8,
};

// JobRecord: 588 bytes, then a trailing u32 (commands 23 and 24 carry 592 bytes).
// The schedule part is bytes 9..64 (what a re-schedule compares and copies); next and
// last run lie outside it. The job parameters are bytes 78..587, 510 bytes (511 in a
// request): a copy between the two takes the smaller. A new expansion's schedule has
// 2112 in kFlags and 0 in kPeriod, kStartTime and kRunStart.
namespace job {
inline constexpr size_t kSize = 588;
inline constexpr size_t kWireSize = 592;     // with the trailing word
inline constexpr size_t kEnumFlag = 2;       // u8: 0 = from the first job (see below)
inline constexpr size_t kNumber = 3;         // u32 job number
inline constexpr size_t kKind = 7;           // u8 JobKind
inline constexpr size_t kSchedule = 9;       // the 56-byte schedule part (9..64)
inline constexpr size_t kScheduleSize = 56;
inline constexpr size_t kPriority = 9;       // u8 JobPriority
inline constexpr size_t kFlags = 10;         // u32 ScheduleFlag
inline constexpr size_t kDay = 15;           // u8, 0 Sunday .. 6 Saturday, above 6 none
inline constexpr size_t kPeriod = 16;        // u32 seconds
inline constexpr size_t kStartTime = 21;     // u32 seconds after midnight
inline constexpr size_t kRunStart = 25;      // u32 time the run began; 0 unless running
inline constexpr size_t kAltMinutes = 33;    // u32 (kSchedPeriodicAlt)
inline constexpr size_t kAltHours = 37;      // u32
inline constexpr size_t kAltDay = 53;        // u32
inline constexpr size_t kNextRun = 65;       // u32 seconds since 1970, 0 none
inline constexpr size_t kLastRun = 69;       // u32
inline constexpr size_t kState = 77;         // u8 JobState
inline constexpr size_t kParams = 78;        // job parameters, to the record's end
inline constexpr size_t kParamsSize = kSize - kParams;
inline constexpr size_t kTrailingWord = 588;  // u32: percent complete
// Enumeration (command 24): the record passed in is the cursor. With kEnumFlag 0 the
// service answers the first job; it sets kEnumFlag to kEnumContinue in every answer,
// so passing the answer back answers the job after the number at kNumber.
inline constexpr uint8_t kEnumContinue = 1;
}  // namespace job

// Job parameters, by offset inside the parameter area (record kParams, request
// job_request::kParams). Fields of different job kinds share bytes.
namespace job_param {
inline constexpr size_t kTarget = 0;      // u32: array (1, 3, 6, 13), adapter (15), 0 (7)
inline constexpr size_t kDrive = 4;       // u32: reconstruct's member drive (logical index)
inline constexpr size_t kSpareTarget = 4;  // u32: test spares, a spare's index or 0 for all
inline constexpr size_t kAutofix = 5;     // u8: verify, 1 fixes parity
inline constexpr size_t kDriveCount = 68;  // u16: reconstruct
inline constexpr size_t kNewType = 4;     // u8: expand, the new RAID type code
inline constexpr size_t kExpandZero1 = 5;  // u32 0
inline constexpr size_t kExpandZero2 = 9;  // u32 0
inline constexpr size_t kStripe1 = 13;    // u16 KB
inline constexpr size_t kStripe2 = 15;    // u16 KB
inline constexpr size_t kNewCount = 17;   // u8 number of new members
inline constexpr size_t kNewMembers = 18;  // u32 each: the devices' physical indexes
inline constexpr size_t kMaxNewMembers = 32;
static_assert(kNewMembers + 4 * kMaxNewMembers <= job::kParamsSize);
}  // namespace job_param

// Job request (command 18): 580 bytes, then a u32 (584 in/out). It mirrors the
// record one byte down: the kind at 6, the schedule part at 8..63 (the record's
// 9..64), the configuration stamp at 64, and the parameters at 69 (the record's 78).
namespace job_request {
inline constexpr size_t kSize = 580;
inline constexpr size_t kWireSize = 584;
inline constexpr size_t kKind = 6;          // u8 JobKind
inline constexpr size_t kSchedule = 8;      // 56 bytes, laid out as job::kSchedule..
inline constexpr size_t kScheduleShift = job::kSchedule - kSchedule;  // record = request + 1
inline constexpr size_t kStamp = 64;        // u32
inline constexpr size_t kParams = 69;       // parameters, job_param offsets
inline constexpr size_t kParamsSize = kSize - kParams;
inline constexpr size_t kJobNumberOut = 580;  // u32: the new job's number
}  // namespace job_request

// Schedule change (command 19): 60 bytes, then a u32.
namespace schedule_request {
inline constexpr size_t kJobNumber = 0;  // u32
inline constexpr size_t kSchedule = 4;   // 56 bytes, laid out as job::kSchedule..
inline constexpr size_t kNextRunOut = 60;  // u32
inline constexpr size_t kWireSize = 64;
}  // namespace schedule_request

namespace priority_request {  // command 20
inline constexpr size_t kJobNumber = 0;  // u32: the job's number (its element index)
inline constexpr size_t kPriority = 4;   // u16 JobPriority
inline constexpr size_t kWireSize = 6;
}  // namespace priority_request

namespace job_number_request {  // commands 21 (delete) and 22 (abort)
inline constexpr size_t kJobNumber = 0;  // u32
}

// Percent complete (command 26): 9 bytes in/out.
namespace percent_request {
inline constexpr size_t kJobNumber = 0;  // u32
inline constexpr size_t kPercent = 4;    // u32 out
inline constexpr size_t kStatus = 8;     // u8 out: kJobStillRunning, or not running
inline constexpr size_t kWireSize = 9;
inline constexpr uint8_t kJobStillRunning = 0;
inline constexpr uint8_t kJobNotRunning = 1;
}  // namespace percent_request

static_assert(kReqPayload + job::kWireSize <= kRequestSize);
static_assert(kReqPayload + job_request::kWireSize <= kRequestSize);

// ---- Cache record: 18 bytes, inside the cache settings and the create request. ----
// A cache block is kBlockSize sectors (8: 4 KB); the adapter's free cache, here and in
// its component record, counts blocks of 8, so at most that many such blocks can be assigned.
namespace cache_record {
inline constexpr size_t kSize = 18;
inline constexpr size_t kAssignedBlocks = 0;  // u32, blocks of kBlockSize sectors
inline constexpr size_t kUnusedAdapter = 4;   // u32, blocks of 8 sectors (4 KB)
inline constexpr size_t kBlockSize = 8;       // u8, 512-byte sectors
inline constexpr size_t kLookAhead = 9;       // u8
inline constexpr size_t kDemand = 10;         // u8
inline constexpr size_t kWriteBack = 11;      // u8
inline constexpr size_t kWriteThrough = 12;   // u8
inline constexpr size_t kEnabled = 13;        // u8
inline constexpr size_t kMode = 14;           // u32: kModeWriteBack or kModeWriteThrough
inline constexpr uint32_t kModeWriteBack = 3;
inline constexpr uint32_t kModeWriteThrough = 2;
}  // namespace cache_record

// ---- Array definition / create request (commands 28 and 47): 280 bytes. ----
namespace create_request {
inline constexpr size_t kSize = 280;
inline constexpr size_t kLun = 0;          // u8
inline constexpr size_t kRaidType = 1;     // u8 RaidType
inline constexpr size_t kMemberCount = 2;  // u8
inline constexpr size_t kSpareCount = 3;   // u8
inline constexpr size_t kName = 4;         // 33 bytes
inline constexpr size_t kNameSize = 33;
inline constexpr size_t kStripeKb = 37;    // u8
inline constexpr size_t kStripeKb2 = 38;   // u8, the same again
inline constexpr size_t kFormat = 39;      // u8, kFormatValue
inline constexpr size_t kInitJobNumber = 40;  // u32, 0: a new job
// The new array's first job: a kind byte and a schedule part laid out as the job
// record's (45..100 = record 9..64). Kind 8 means no initialisation.
inline constexpr size_t kInitKind = 44;       // u8: kJobInitialize or kNoInitialize
inline constexpr size_t kInitSchedule = 45;   // 56 bytes
inline constexpr size_t kStamp = 101;         // u32
inline constexpr size_t kGroup = 105;         // u32 array group number, 0: the adapter's
inline constexpr size_t kSmallestBlocks = 109;  // u32
inline constexpr size_t kElements = 113;      // u32 each: members, then spares (devices)
inline constexpr size_t kMaxElements = 34;
inline constexpr size_t kCache = 249;         // cache_record
inline constexpr size_t kArrayIndexOut = 276;  // u16: the new array's logical index
inline constexpr size_t kInitJobOut = 278;     // u16: the initialisation job, 0 none
inline constexpr uint8_t kFormatValue = 2;
inline constexpr uint8_t kNoInitialize = 8;
static_assert(kElements + 4 * kMaxElements == kCache);
static_assert(kCache + cache_record::kSize <= kArrayIndexOut);
}  // namespace create_request
static_assert(kReqPayload + create_request::kSize <= kRequestSize);

// Validation result (command 47): the first 144 bytes of the reply payload.
namespace validation {
inline constexpr size_t kSize = 144;
inline constexpr size_t kResult = 0;      // u32: 0 when the array can be created, else a status
inline constexpr size_t kCapacityMb = 4;  // u32: the array's capacity
inline constexpr size_t kSlots = 8;       // u32 per element slot: 0 usable, else a status
static_assert(kSlots + 4 * create_request::kMaxElements == kSize);
}  // namespace validation

// ---- Cache commands. ----
// Commands 50, 51 (40 bytes, then a u32), 52 and 53 name their object in their
// first word: a u16 component kind and a u16 component index, so that the
// configuration stamp at 4 overwrites nothing.
namespace cache_settings {
inline constexpr size_t kKind = 0;    // u16: 6 array
inline constexpr size_t kIndex = 2;   // u16
inline constexpr size_t kStamp = 4;   // u32
inline constexpr size_t kRecord = 8;  // cache_record
inline constexpr size_t kSize = 40;
inline constexpr size_t kCacheKbOut = 40;  // u32: block size x assigned blocks / 2
inline constexpr size_t kWireSize = 44;
}  // namespace cache_settings

namespace cache_switch {  // command 52
inline constexpr size_t kKind = 0;    // u16
inline constexpr size_t kIndex = 2;   // u16
inline constexpr size_t kStamp = 4;   // u32
inline constexpr size_t kRecordSize = 12;  // the caller's record; the switch word follows
inline constexpr size_t kSwitch = 12;  // u32
inline constexpr uint32_t kSwitchDisable = 2;  // caching off, blocks given back
inline constexpr uint32_t kSwitchOff = 3;      // caching off, blocks kept
}  // namespace cache_switch

namespace cache_bias {  // command 56
inline constexpr size_t kStamp = 0;    // u32
inline constexpr size_t kAdapter = 4;  // u32 physical index
inline constexpr size_t kValue = 8;    // u32, low 8 bits: CacheMode
inline constexpr size_t kWireSize = 12;
}  // namespace cache_bias

namespace cache_statistics {  // command 53: 56 bytes
inline constexpr size_t kSize = 56;
inline constexpr size_t kKind = 0;   // u16
inline constexpr size_t kIndex = 2;  // u16
inline constexpr size_t kStamp = 4;  // u32
inline constexpr size_t kReads = 8;  // u32 counters from here on
inline constexpr size_t kWrites = 12;
inline constexpr size_t kReadHits = 16;
inline constexpr size_t kWriteHits = 20;
inline constexpr size_t kReadAheadHits = 24;
inline constexpr size_t kDirtyBlocks = 28;
inline constexpr size_t kFreeBlocks = 32;
inline constexpr size_t kFlushes = 36;
}  // namespace cache_statistics

namespace profiler {  // command 54: 480 bytes
inline constexpr size_t kSize = 480;
inline constexpr size_t kStamp = 0;         // u32
inline constexpr size_t kIndex = 4;         // u32 component index
inline constexpr size_t kKind = 8;          // u32 component kind
inline constexpr size_t kSelector = 12;     // u32, 2 to 7
inline constexpr size_t kSubSelector = 16;  // u32, 0 to 12
inline constexpr size_t kValue = 20;        // u32 out
}  // namespace profiler

namespace server_info {  // command 55: 136 bytes
inline constexpr size_t kSize = 136;
inline constexpr size_t kMajor = 4;    // u16: the caller's in the request, the server's out
inline constexpr size_t kMinor = 6;    // u16
inline constexpr size_t kOsCode = 8;   // u8, the same code as the server component's byte 96
inline constexpr size_t kName = 12;    // text
inline constexpr size_t kNameSize = 64;
inline constexpr size_t kServiceText = 76;  // text
inline constexpr size_t kServiceTextSize = 32;
}  // namespace server_info
static_assert(kReqPayload + profiler::kSize <= kRequestSize);
static_assert(kReqPayload + cache_settings::kWireSize <= kRequestSize);
static_assert(cache_settings::kRecord + cache_record::kSize <= cache_settings::kSize);
static_assert(cache_statistics::kFlushes + 4 <= cache_statistics::kSize);
static_assert(profiler::kValue + 4 <= profiler::kSize);
static_assert(server_info::kServiceText + server_info::kServiceTextSize <= server_info::kSize);
static_assert(schedule_request::kSchedule + job::kScheduleSize == schedule_request::kNextRunOut);
static_assert(job_request::kSchedule + job::kScheduleSize == job_request::kStamp);

// ---- Server log (commands 43 to 46). ----
// Entry: 324 bytes. The record number is the event number plus 1; the message part
// is laid out as the event's (file name, number, arguments, string area).
namespace log_entry {
inline constexpr size_t kSize = 324;
inline constexpr size_t kRecordNumber = 0;  // u32
inline constexpr size_t kTime = 4;          // u32 seconds since 1970
inline constexpr size_t kSeverity = 8;      // u8 EventSeverity
inline constexpr size_t kCategory = 9;      // u16
inline constexpr size_t kStatusCode = 11;   // u16
inline constexpr size_t kLogicalIndex = 13;   // u32
inline constexpr size_t kPhysicalIndex = 17;  // u32
inline constexpr size_t kJobNumber = 21;      // u32
inline constexpr size_t kMessage = 121;       // the event's bytes from kEvMessageFile - 16
inline constexpr size_t kMessageSize = kEventSize - (kEvMessageFile - 16);
inline constexpr size_t kMessageFile = kMessage + 16;  // 16 bytes
inline constexpr size_t kMessageNumber = kMessage + (kEvMessageNumber - (kEvMessageFile - 16));
inline constexpr size_t kArgCount = kMessage + (kEvArgCount - (kEvMessageFile - 16));
inline constexpr size_t kArgs = kMessage + (kEvArgs - (kEvMessageFile - 16));
inline constexpr size_t kStringArea = kMessage + (kEvStringArea - (kEvMessageFile - 16));
static_assert(kMessage + kMessageSize == kSize);
}  // namespace log_entry

namespace log_request {
inline constexpr size_t kMode = 0;    // u32 LogMode (43); ignored by 44
inline constexpr size_t kCursor = 4;  // u32: cursor (43, mode 1) or record index (43 mode 2, 44)
inline constexpr size_t kEntry = 8;   // log_entry, out
inline constexpr size_t kCount = 0;   // u32 out (46)
}  // namespace log_request
// Mode 1 enumerates from cursor 0 (then the last record number) and ends with
// 0x40006; mode 2 reads the record at an index (0 the oldest) and answers
// kStatusNoLogRecord past the ends.
enum LogMode : uint32_t { kLogEnumerate = 1, kLogByIndex = 2 };
static_assert(kReqPayload + log_request::kEntry + log_entry::kSize <= kRequestSize);

// ---- Small requests. ----
// Each travels whole with its stamp (kWireSize); a caller sizes its record to that,
// not to the fields it fills.
namespace blink_request {  // command 27
inline constexpr size_t kScope = 0;    // u8: 0 the element, 255 a device or a whole adapter
inline constexpr size_t kElement = 1;  // u32 component index
inline constexpr size_t kMode = 7;     // u8: kBlinkStart or kBlinkStop
inline constexpr size_t kStamp = 8;    // u32
inline constexpr size_t kWireSize = 12;
inline constexpr uint8_t kBlinkStart = 1;
inline constexpr uint8_t kBlinkStop = 2;
}  // namespace blink_request

namespace alias_request {  // command 29
inline constexpr size_t kArray = 0;  // u32
inline constexpr size_t kName = 4;   // 33 bytes, at most 32 characters
inline constexpr size_t kNameSize = 33;
inline constexpr size_t kStamp = 37;  // u32
inline constexpr size_t kWireSize = 41;
}  // namespace alias_request

namespace array_request {  // commands 32 (delete) and 34 (reactivate)
inline constexpr size_t kArray = 0;  // u32
inline constexpr size_t kStamp = 4;  // u32
inline constexpr size_t kWireSize = 8;
}  // namespace array_request

namespace spare_request {  // commands 35 to 38
inline constexpr size_t kDevice = 0;  // u32: the drive, or the spare's number (= its device)
inline constexpr size_t kArray = 4;   // u32: the protected array (35, 36)
inline constexpr size_t kStamp = 8;   // u32
inline constexpr size_t kWireSize = 12;
}  // namespace spare_request

namespace lun_request {  // command 40
inline constexpr size_t kArray = 0;  // u32
inline constexpr size_t kLun = 4;    // u8; kFirstVirtual makes it the first virtual device
inline constexpr size_t kStamp = 5;  // u32
inline constexpr size_t kWireSize = 9;
inline constexpr uint8_t kFirstVirtual = 255;
}  // namespace lun_request

namespace down_request {  // command 41
inline constexpr size_t kDevice = 0;  // u32
inline constexpr size_t kStamp = 4;   // u32
inline constexpr size_t kWireSize = 8;
}  // namespace down_request

namespace pause_request {  // command 25
inline constexpr size_t kElement = 0;  // u32: array, device or channel index
inline constexpr size_t kScope = 4;    // u8: 255 device or channel, 0 array
inline constexpr size_t kAction = 5;   // u8, channels: 1 pause, 0 resume
inline constexpr size_t kPeriod = 6;   // u8, units of 5 seconds (0: until resumed)
inline constexpr size_t kStamp = 7;    // u32
inline constexpr size_t kWireSize = 11;
}  // namespace pause_request

namespace partition_request {  // command 48
inline constexpr size_t kElement = 0;  // u32
inline constexpr size_t kKind = 4;     // u32: 6 array, 4 device
inline constexpr size_t kResult = 8;   // u32 out: PartitionBit bits; the other words are in
inline constexpr size_t kStamp = 12;   // u32
inline constexpr size_t kWireSize = 16;
}  // namespace partition_request
enum PartitionBit : uint32_t { kPartOsPartitions = 1u << 0, kPartKnownToOs = 1u << 1 };
static_assert(blink_request::kStamp + 4 == blink_request::kWireSize);
static_assert(alias_request::kStamp + 4 == alias_request::kWireSize);
static_assert(array_request::kStamp + 4 == array_request::kWireSize);
static_assert(spare_request::kStamp + 4 == spare_request::kWireSize);
static_assert(lun_request::kStamp + 4 == lun_request::kWireSize);
static_assert(down_request::kStamp + 4 == down_request::kWireSize);
static_assert(pause_request::kStamp + 4 == pause_request::kWireSize);
static_assert(partition_request::kStamp + 4 == partition_request::kWireSize);
static_assert(priority_request::kPriority + 2 == priority_request::kWireSize);
static_assert(cache_bias::kValue + 4 == cache_bias::kWireSize);
static_assert(cache_switch::kSwitch == cache_switch::kRecordSize);

namespace stamp_request {  // command 42
inline constexpr size_t kStamp = 0;  // u32 out
}

namespace path_request {  // commands 49 and 63
inline constexpr size_t kPath = 0;  // text, NUL-terminated, at most kPathReplyMax bytes
}

}  // namespace vmr::api
