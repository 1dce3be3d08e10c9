/*
 * Maps an event record to a TrapRequest in two steps. TranslateEvent first picks a TrapAction by
 * category, from the three message-file tables for array events or from ZbusAction's status switch
 * for SCSI-interface events. It then copies the event's severity and component index into the
 * request and fills in the enclosure number and the volume-set name from the event's arguments.
 * The tables are built once and only read afterwards. The name arrays, read through Pick, turn the
 * 1-based states of a TrapAction into text, and SeverityVarbind with SeverityName does the same
 * for severity.
 */
#include "snmp/trap_translation.h"

#include <initializer_list>
#include <map>

#include "platform/bytes.h"

namespace vmr::snmp {

namespace {

using platform::LoadU16;
using platform::LoadU32;
using platform::LoadU8;

// Volume-set state row: the state goes in a, and the name comes from argument 1 unless another
// source is given.
TrapAction VS(uint32_t s, NameSource name = NameSource::kArg1) {
  return {TrapKind::kVolumeSetState, s, 0, 0, name};
}
// Volume-set activity row: the utility goes in a and the status in b, so VA(1, 14) reads in the
// name tables as Rcnstrct with FailedToStart.
TrapAction VA(uint32_t u, uint32_t s, NameSource name = NameSource::kArg1) {
  return {TrapKind::kVolumeSetActivity, u, s, 0, name};
}
// Spare, controller and device rows carry only a state; TranslateEvent ignores the name source for
// these kinds.
TrapAction SP(uint32_t s) { return {TrapKind::kSpare, s, 0, 0, NameSource::kNone}; }
TrapAction SC(uint32_t s) { return {TrapKind::kController, s, 0, 0, NameSource::kNone}; }
TrapAction SD(uint32_t s) { return {TrapKind::kDevice, s, 0, 0, NameSource::kNone}; }
// EN component/number-argument/state; number 0 means the number 0.
TrapAction EN(uint32_t c, uint32_t arg, uint32_t s) {
  return {TrapKind::kEnclosure, c, arg, s, NameSource::kNone};
}
// Short forms for the name sources used in the table rows below.
constexpr NameSource kNoName = NameSource::kNone;
constexpr NameSource kArg2 = NameSource::kArg2;
constexpr NameSource kArg4 = NameSource::kArg4;

// A message-file table: rows by number, numbers that give no trap, and the
// message for numbers that are neither.
struct MessageTable {
  // Add and AddInOrder write through operator[], so a later row for the same number replaces an
  // earlier one.
  std::map<uint32_t, TrapAction> rows;
  // Only membership is tested, through count; the bool is never read.
  std::map<uint32_t, bool> silent;  // numbers known to give no trap
  // known_last 0 turns the range off; only the ROREVO table sets it.
  uint32_t known_first = 0, known_last = 0;  // numbers inside this range are all known
  // A printf format with one %d for the message number, used by TranslateEvent for numbers the
  // table does not know.
  const char* unknown_format = nullptr;

  // Every number in the list gets the same action.
  void Add(std::initializer_list<uint32_t> numbers, TrapAction action) {
    for (uint32_t n : numbers) rows[n] = action;
  }
  // first..last map to the same kind with states from `state` upward.
  void AddInOrder(uint32_t first, uint32_t last, TrapAction action) {
    // Only a is stepped, so AddInOrder(68, 76, SC(29)) gives 68 → SC 29, 69 → SC 30, and so on up
    // to 76 → SC 37, the last controller state.
    for (uint32_t n = first; n <= last; ++n) {
      rows[n] = action;
      action.a += 1;
    }
  }
  // Silent numbers give no trap and, unlike unknown numbers, no log line.
  void Silent(std::initializer_list<uint32_t> numbers) {
    for (uint32_t n : numbers) silent[n] = true;
  }
  void SilentRange(uint32_t first, uint32_t last) {
    for (uint32_t n = first; n <= last; ++n) silent[n] = true;
  }
  // A number without a row is dropped without a log line when this is true, and is logged with
  // unknown_format when it is false.
  bool Known(uint32_t n) const {
    return rows.count(n) != 0 || silent.count(n) != 0 ||
           (known_last != 0 && n >= known_first && n <= known_last);
  }
};

// ROREVO.MSG: every number from 1 to 79 counts as known, so a number in that range without a row
// (3, 5, 6, 8, ...) gives neither a trap nor a log line.
MessageTable MakeRorevo() {
  MessageTable t;
  t.known_first = 1;
  t.known_last = 79;
  t.unknown_format = "raid_events: CAPI event unrecognized, msgnum = %d\n";
  t.Add({1}, VA(1, 14));
  t.Add({2}, VA(4, 9));
  // kNoName: the trap reads no name argument, and TranslateEvent sets enterprise_row instead.
  t.Add({4}, VA(4, 3, kNoName));
  t.Add({7, 19}, VA(4, 1, kNoName));
  t.Add({9, 79}, VS(20));
  t.Add({10}, SD(7));
  t.Add({11}, VS(21));
  t.Add({12}, VS(22));
  t.Add({13}, SD(8));
  t.Add({14}, SD(9));
  t.Add({15, 62}, VA(1, 1));
  t.Add({16, 27, 63}, VA(2, 1));
  t.Add({17}, VA(3, 2));
  t.Add({18, 61}, VA(3, 1));
  t.Add({20}, VA(1, 7));
  t.Add({21}, VA(1, 3));
  t.Add({22}, VA(1, 5));
  t.Add({23}, VA(2, 7));
  t.Add({24}, VA(2, 3));
  t.Add({25}, VA(2, 5));
  t.Add({26}, VA(3, 7));
  t.Add({28}, VA(3, 3));
  t.Add({29, 30, 51}, VA(3, 4));
  t.Add({32}, VS(8));
  t.Add({33, 47}, VS(6));
  t.Add({34}, VS(5));
  t.Add({35, 58}, VS(3));
  t.Add({36}, VS(26));
  t.Add({37}, VS(12));
  t.Add({38}, VS(13));
  t.Add({39}, VS(15, kNoName));
  t.Add({40}, VS(14, kNoName));
  t.Add({43}, VS(25));
  t.Add({44}, VS(16));
  t.Add({45}, VS(17));
  t.Add({50}, VA(3, 8));
  t.Add({52}, VA(3, 5));
  t.Add({53, 54}, VA(3, 6));
  t.Add({56, 66}, SD(2));
  t.Add({57}, VS(11));
  t.Add({60}, VS(2));
  // State 28 (NameChngd) takes the volume set's name from argument 2 instead of argument 1.
  t.Add({65}, VS(28, kArg2));
  t.Add({67}, VA(12, 19));
  t.AddInOrder(68, 76, SC(29));
  t.Add({77}, VA(12, 21));
  t.Add({78}, VA(12, 20));
  return t;
}

// FMM.MSG has no known range, so a number that is neither a row nor silent is logged.
MessageTable MakeFmm() {
  MessageTable t;
  t.unknown_format = "raid_events: FMM event unrecognized, msgnum = %d\n";
  t.Silent({1, 2, 3, 14, 18, 28, 29, 33, 36, 54, 70, 71, 89});
  t.Add({4}, VA(9, 15));
  t.Add({5}, VA(10, 15));
  t.Add({6}, VA(1, 15));
  t.Add({7}, VA(3, 15));
  t.Add({8, 9}, VA(1, 14));
  t.Add({10}, VA(1, 1));
  t.Add({11}, VA(1, 3));
  t.Add({12}, VA(1, 9));
  t.Add({13}, VA(1, 16));
  t.Add({15}, VA(3, 20));
  t.Add({16}, VA(2, 20));
  t.Add({17}, VA(1, 20));
  t.Add({19}, VS(8));
  t.Add({20}, VS(6));
  t.Add({21}, VS(5));
  t.Add({22}, VS(3));
  t.Add({23}, VS(26));
  t.Add({24, 35}, VS(12));
  t.Add({25}, VS(13));
  t.Add({26, 34, 74}, VS(15, kNoName));
  t.Add({27, 75}, VS(14, kNoName));
  t.Add({30}, VS(25));
  t.Add({31}, VS(16));
  t.Add({32}, VS(17));
  t.Add({37}, VA(1, 7));
  t.Add({38}, VA(2, 7));
  t.Add({39}, VA(3, 8));
  t.Add({40}, VA(3, 7));
  t.Add({41}, VS(28, kArg2));
  t.Add({42}, VS(21));
  t.Add({43}, VS(22));
  t.Add({44}, VA(3, 11));
  t.Add({45}, VA(1, 11));
  // Numbers 46 to 53 give device states 21 to 28.
  t.AddInOrder(46, 53, SD(21));
  t.Add({55}, VA(3, 1));
  t.Add({56}, VA(2, 1));
  t.Add({57}, VA(2, 5));
  t.Add({58}, VA(3, 4));
  t.Add({59}, VA(2, 4));
  t.Add({60}, VA(3, 9));
  t.Add({61}, VA(2, 9));
  t.Add({62}, VA(3, 17));
  t.Add({63}, VA(2, 17));
  t.Add({64}, VA(1, 17));
  t.Add({65}, VA(3, 18));
  t.Add({66}, VA(2, 18));
  t.Add({67}, VA(1, 18));
  t.Add({68}, SC(13));
  t.Add({69}, SC(14));
  // These are the same states as rows 24 and 25, but the name comes from argument 4.
  t.Add({72}, VS(12, kArg4));
  t.Add({73}, VS(13, kArg4));
  t.Add({76}, VA(11, 17));
  t.Add({77}, VA(11, 3));
  t.Add({78}, VA(11, 7));
  t.Add({79}, VA(11, 5));
  t.Add({80}, VA(11, 18));
  t.Add({81}, VA(11, 1));
  // Numbers 82 to 86 give controller states 15 to 19.
  t.AddInOrder(82, 86, SC(15));
  t.Add({87, 88}, SC(20));
  t.Add({90}, VA(4, 9));
  t.Add({91}, VA(4, 9, kNoName));
  return t;
}

// VXMGR.MSG marks silent numbers both as lists and as inclusive ranges; it has no known range.
MessageTable MakeVxmgr() {
  MessageTable t;
  t.unknown_format = "raid_events: RAID event unrecognized, msgnum = %d\n";
  t.Silent({1, 2, 5, 7, 8, 37, 60, 63, 84, 87, 88, 137, 149, 160, 166, 167});
  t.SilentRange(50, 53);
  t.SilentRange(69, 75);
  t.SilentRange(80, 82);
  t.SilentRange(93, 103);
  t.SilentRange(125, 131);
  t.Add({3}, VA(4, 9));
  t.Add({4}, VA(4, 9, kNoName));
  t.Add({6}, VS(28, kArg2));
  t.Add({9}, VS(1));
  t.Add({10}, VS(2));
  t.Add({11, 145}, SD(5));
  t.Add({12, 26}, SD(2));
  t.Add({13}, VS(11));
  t.Add({14}, VS(4));
  t.Add({15}, VS(3));
  t.Add({16}, VA(1, 7));
  t.Add({17}, VA(2, 7));
  t.Add({18}, VA(1, 1));
  t.Add({19}, VA(1, 3));
  t.Add({20}, VA(1, 5));
  t.Add({21, 136}, VA(3, 1));
  t.Add({22}, VA(3, 3));
  t.Add({23}, VA(3, 5));
  t.Add({24}, VA(2, 3));
  t.Add({25}, VA(2, 5));
  t.Add({27}, VS(12));
  t.Add({28}, VS(13));
  t.Add({29}, VS(15, kNoName));
  t.Add({30}, VS(14, kNoName));
  t.Add({31}, VS(26));
  t.Add({32}, VA(4, 1, kNoName));
  t.Add({33}, VA(7, 10));
  t.Add({34}, VA(7, 13));
  t.Add({35, 92}, VS(6));
  t.Add({36}, VS(25));
  t.Add({38}, SD(10));
  t.Add({39}, SD(1));
  t.Add({40}, VS(16));
  t.Add({41}, VS(17));
  t.Add({42}, VS(18));
  t.Add({43}, VA(3, 7));
  t.Add({44}, VS(27));
  t.Add({45, 79, 85, 86, 123, 124}, VA(1, 14));
  t.Add({46}, VA(2, 1));
  t.Add({47, 83}, VS(5));
  t.Add({48}, VS(8));
  t.Add({49}, VA(4, 3, kNoName));
  t.Add({54}, VA(8, 14, kNoName));
  t.Add({55}, VA(2, 14));
  t.Add({56}, VA(5, 14));
  t.Add({57, 77}, VA(7, 14));
  t.Add({58}, VA(5, 10));
  t.Add({59}, VA(8, 10, kNoName));
  t.Add({61}, VA(5, 13));
  t.Add({62}, VA(8, 13, kNoName));
  t.Add({64}, VA(3, 11));
  t.Add({65, 163}, VA(1, 11));
  t.Add({66}, VA(3, 12));
  t.Add({67}, VA(1, 12));
  t.Add({68}, VA(4, 12, kNoName));
  t.Add({76, 78}, VA(3, 14));
  t.Add({89, 90}, SP(2));
  t.Add({91}, VS(19));
  // Enclosure rows read EN(component, argument, state): EN(1, 0, 2) is component 1 (Cabinet) with
  // number 0 and state 2 (NotResponding), while EN(2, 1, 3) takes its number from argument 1.
  t.Add({104}, EN(1, 0, 2));
  t.Add({105}, EN(1, 0, 1));
  t.Add({106}, EN(2, 1, 3));
  t.Add({107}, EN(2, 1, 4));
  t.Add({108}, EN(2, 1, 5));
  t.Add({109}, EN(2, 1, 7));
  t.Add({110}, EN(3, 1, 8));
  t.Add({111}, EN(3, 1, 9));
  t.Add({112}, EN(3, 1, 10));
  t.Add({113}, EN(3, 1, 11));
  t.Add({114}, EN(3, 1, 12));
  t.Add({115}, EN(3, 1, 13));
  t.Add({116}, EN(3, 1, 7));
  t.Add({117}, EN(4, 0, 14));
  t.Add({118}, EN(4, 0, 15));
  t.Add({119}, EN(5, 0, 13));
  t.Add({120}, EN(5, 0, 12));
  t.Add({121}, EN(6, 1, 16));
  t.Add({122}, EN(6, 0, 16));
  t.Add({132, 147}, VA(3, 4));
  t.Add({133, 148}, VA(3, 6));
  t.Add({134, 146}, VA(3, 8));
  t.Add({135}, VA(3, 2));
  t.Add({138}, VS(20));
  t.Add({139}, SD(7));
  t.Add({140}, VS(21));
  t.Add({141}, VS(22));
  t.Add({142}, SD(8));
  t.Add({143}, SD(9));
  t.Add({144}, VS(9));
  t.Add({150}, VS(23));
  t.Add({151}, VS(24));
  t.Add({152}, EN(6, 0, 17));
  t.Add({153}, EN(2, 0, 18));
  t.Add({154}, EN(2, 0, 19));
  t.Add({155}, EN(2, 0, 20));
  t.Add({156}, EN(7, 2, 5));
  t.Add({157}, EN(7, 2, 6));
  t.Add({158}, EN(1, 0, 5));
  t.Add({159}, EN(2, 0, 21));
  t.Add({161}, SC(12));
  t.Add({162}, SC(11));
  t.Add({164}, VA(13, 10));
  t.Add({165}, EN(1, 0, 22));
  return t;
}

// Function-local statics: all three tables are built together on the first call, once even if
// first calls run concurrently (C++ guarantees this for function-local statics), and are then only
// read. The file name must match exactly, case included; any other name gives nullptr.
const MessageTable* TableFor(const std::string& file) {
  static const MessageTable rorevo = MakeRorevo();
  static const MessageTable fmm = MakeFmm();
  static const MessageTable vxmgr = MakeVxmgr();
  if (file == "ROREVO.MSG") return &rorevo;
  if (file == "FMM.MSG") return &fmm;
  if (file == "VXMGR.MSG") return &vxmgr;
  return nullptr;
}

// SCSI-interface events (category 12) by status.
std::optional<TrapAction> ZbusAction(uint32_t status, bool* known) {
  *known = true;
  // A status that has a trap returns its row, and known stays true.
  switch (status) {
    case 141: return SC(1);
    case 142: return SC(2);
    case 143: return SC(4);
    case 144: return SC(3);
    case 145: return SD(2);
    case 146: return SD(1);
    case 147: return SD(3);
    case 148: return SD(4);
    case 160: return SD(5);
    case 161: return SD(6);
    default: break;
  }
  // These statuses are recognized but give no trap: the result is nullopt with known true, so the
  // caller does not log them.
  if ((status >= 100 && status <= 106) || status == 108 || status == 109 ||
      (status >= 120 && status <= 126) || status == 140)
    return std::nullopt;
  *known = false;
  return std::nullopt;
}

// Events of this category go to ZbusAction instead of the message tables.
constexpr uint16_t kCategoryScsiInterface = 12;

// Each array is read 1-based through Pick: state 1 is the first entry.
const char* const kControllerStates[] = {
    "New", "Fail", "Rcvrd", "Chgd", "SMART", "SMARTEnbld", "CacheParmChngd", "CacheOn",
    "CacheOff", "Deleted", "BattReconSched", "SchedBattReconDel", "BattGoodToLow",
    "BattLowToGood", "BattLowToRecon", "BattGoodToRecon", "BattReconToLow", "BattReconToGood",
    "BattReconStrt", "InitStrt", "InitCmpltd", "InitFailed", "InitOpAbrt", "VerifyStrt",
    "VerifyCmpltd", "VerifyFailed", "VerifyOpAbrt", "BattOk", "BattDead", "BattFailCharge",
    "BattOvercharge", "BattHighCurrent", "BattHighTemp", "BattLowVoltage", "BattMissing",
    "BattShortCrct",
    // State 37 has no name of its own; it is sent as the value 37.
    "State37"};
const char* const kVolumeSetStates[] = {
    "UnsafeShutdn", "BadBlkRprd", "Offline", "OfflineMmbrFail", "Online", "CriticalState",
    "ProtectDsbld", "ProtectEnbld", "SMARTWarning", "SMARTEnbld", "MmbrMissing",
    "DedSpareDltd", "DedSpareAdded", "PoolSpareDltd", "PoolSpareAdded", "DedSpareUsed",
    "PoolSpareUsed", "LastSpareUsed", "LastSpareDltd", "CacheParmChngd", "CacheOn", "CacheOff",
    "CacheFlushFail", "CacheAllocFail", "ArrayAdded", "ArrayDltd", "MmbrSCSIAddrChngd",
    "NameChngd"};
const char* const kUtilities[] = {"Rcnstrct", "Init", "Verify", "SpareTst", "SchRcnstrct",
                                  "SchInit", "SchVerify", "SchSpareTst", "MirrBreak",
                                  "MirrCreate", "Migrate", "Expand", "SchExpand"};
const char* const kActivityStatuses[] = {
    "Strt", "Strt-Autofix", "Cmpltd", "Cmpltd-Miscomp", "I/OerrAbrt", "I/OerrAbrt-Miscomp",
    "OpAbrt", "OpAbrt-Miscomp", "Failed", "Deleted", "PriorityChngd", "Scheduled", "Modified",
    "FailedToStart", "Abrt-NoMemory", "Restarted", "Suspended", "Resumed", "Stopped", "Running",
    "Aborted"};
const char* const kSpareStates[] = {"Ok", "Not Functional"};
const char* const kEnclosureComponents[] = {"Cabinet", "Fan", "PowerSupply", "Door",
                                            "Speaker", "TempSensor", "SlotDevice"};
const char* const kEnclosureStates[] = {
    "Found", "NotResponding", "Operational", "Malfunc", "Removed", "Inserted",
    "UnknownState", "Operational/On", "Operational/Off", "Malfunc/On", "Malfunc/Off",
    "NotPresent", "Present", "Locked", "Unlocked", "OutOfNrmlRange", "InNrmlRange",
    "RunningHalfCap", "RunningMaxCap", "DecHalfCapFail", "IncMaxCapFail", "RespondingNow"};
const char* const kSeverities[] = {"Unk", "Info", "Warn", "Crit"};

// Maps 1..N to names[0..N-1]; 0 and anything above N give nullptr. For kSpareStates (N = 2), 2
// gives "Not Functional" and 3 gives nullptr.
template <size_t N>
const char* Pick(const char* const (&names)[N], uint32_t i) {
  return (i >= 1 && i <= N) ? names[i - 1] : nullptr;
}

}  // namespace

const char* ControllerStateName(uint32_t s) { return Pick(kControllerStates, s); }
const char* VolumeSetStateName(uint32_t s) { return Pick(kVolumeSetStates, s); }
const char* UtilityName(uint32_t u) { return Pick(kUtilities, u); }
const char* ActivityStatusName(uint32_t s) { return Pick(kActivityStatuses, s); }
const char* SpareStateName(uint32_t s) { return Pick(kSpareStates, s); }
const char* EnclosureComponentName(uint32_t c) { return Pick(kEnclosureComponents, c); }
const char* EnclosureStateName(uint32_t s) { return Pick(kEnclosureStates, s); }
// Values below 1 are rejected before the cast to unsigned.
const char* SeverityName(int32_t v) {
  return v >= 1 ? Pick(kSeverities, static_cast<uint32_t>(v)) : nullptr;
}

// Any byte other than the three severity constants, 0 included, gives 1, which SeverityName reads
// as Unk.
int32_t SeverityVarbind(uint8_t severity) {
  switch (severity) {
    case api::kSevCritical: return 4;
    case api::kSevWarning: return 3;
    case api::kSevInformational: return 2;
    default: return 1;
  }
}

// Unlike TranslateEvent, this function does not log and does not tell silent numbers from unknown
// ones.
std::optional<TrapAction> LookupMessageTable(const std::string& file, uint32_t number) {
  const MessageTable* table = TableFor(file);
  if (table == nullptr) return std::nullopt;
  auto it = table->rows.find(number);
  if (it == table->rows.end()) return std::nullopt;
  return it->second;
}

std::string EventMessageFile(const api::ApiEvent& event) {
  // Reads no more than kEvMessageFileSize bytes, the size of the message-file slot.
  return platform::LoadText(event.data() + api::kEvMessageFile, api::kEvMessageFileSize);
}

std::optional<uint32_t> EventArgumentValue(const api::ApiEvent& event, uint32_t k) {
  // The count byte is capped at kEvMaxArgs, so k never indexes past the fixed argument array.
  uint32_t count = LoadU8(event.data() + api::kEvArgCount);
  if (count > api::kEvMaxArgs) count = api::kEvMaxArgs;
  if (k < 1 || k > count) return std::nullopt;
  // Each argument slot holds a type word followed by a value word at offset 4. The type is not
  // checked here, so for a string argument this returns its string-area offset.
  return LoadU32(event.data() + api::kEvArgs + (k - 1) * api::kEvArgSize + 4);
}

std::optional<std::string> EventStringArgument(const api::ApiEvent& event, uint32_t k) {
  uint32_t count = LoadU8(event.data() + api::kEvArgCount);
  if (count > api::kEvMaxArgs) count = api::kEvMaxArgs;
  if (k < 1 || k > count) return std::nullopt;
  const uint8_t* arg = event.data() + api::kEvArgs + (k - 1) * api::kEvArgSize;
  // Only string-typed arguments are accepted; for these, the value word is an offset into the
  // string area.
  if (LoadU32(arg) != api::kArgString) return std::nullopt;
  uint32_t offset = LoadU32(arg + 4);
  if (offset >= api::kEvStringAreaSize) return std::nullopt;
  // The bound is the rest of the area from that offset, so the text ends no later than the end of
  // the area.
  return platform::LoadText(event.data() + api::kEvStringArea + offset,
                            api::kEvStringAreaSize - offset);
}

// Reads the category, message file and number, picks a TrapAction by category, and builds a
// request only when an action was found.
std::optional<TrapRequest> TranslateEvent(const api::ApiEvent& event, DiagLog& log) {
  const uint8_t* e = event.data();
  uint16_t category = LoadU16(e + api::kEvCategory);
  std::string file = EventMessageFile(event);
  uint32_t number = LoadU32(e + api::kEvMessageNumber);

  std::optional<TrapAction> action;
  if (category == kCategoryScsiInterface) {
    // SCSI-interface events come only from ZBUS.MSG; any other file is logged with its number and
    // gives no trap.
    if (file != "ZBUS.MSG") {
      log.Printf("zbus_events: msgfile unrecognized, msgfile = %s, msgnum = %d\n", file.c_str(),
                 static_cast<int>(number));
      return std::nullopt;
    }
    uint16_t status = LoadU16(e + api::kEvStatusCode);
    bool known = true;
    action = ZbusAction(status, &known);
    if (!known) log.Printf("zbus_events: event unrecognized: status = %d\n", status);
  } else if (category <= 10 || (category >= 13 && category <= 15)) {
    const MessageTable* table = TableFor(file);
    if (table == nullptr) {
      log.Printf("raid_events: msgfile unrecognized, msgfile = %s, msgnum = %d\n", file.c_str(),
                 static_cast<int>(number));
      return std::nullopt;
    }
    // A number without a row is logged only when the table does not know it; silent and
    // known-range numbers end quietly at the check below.
    auto it = table->rows.find(number);
    if (it != table->rows.end()) {
      action = it->second;
    } else if (!table->Known(number)) {
      log.Printf(table->unknown_format, static_cast<int>(number));
    }
  } else {
    log.acyc_writelog("acyc_filltrapdata: unknown message category\n");
    return std::nullopt;
  }
  // Reaching here without an action means a silent, known-range or unknown number, or a status
  // that has no trap.
  if (!action.has_value()) return std::nullopt;

  TrapRequest req;
  req.kind = action->kind;
  req.severity = LoadU8(e + api::kEvSeverity);
  req.component = LoadU32(e + api::kEvPhysicalIndex);
  req.state1 = action->a;
  req.state2 = action->b;
  req.state3 = action->c;
  // Example: EN(2, 1, 3) with argument 1 holding 4 gives state1 2, state2 4 and state3 3; if the
  // event has no argument 1, state2 is 0.
  if (req.kind == TrapKind::kEnclosure) {
    // EN c/n/s: the number is 0 or the value of argument 1 or 2.
    req.state2 = action->b == 0 ? 0 : EventArgumentValue(event, action->b).value_or(0);
  }
  // Names matter only for volume-set kinds. kNone sets enterprise_row and leaves name empty. A
  // missing or non-string argument also leaves name empty, but enterprise_row stays false.
  if (req.kind == TrapKind::kVolumeSetState || req.kind == TrapKind::kVolumeSetActivity) {
    switch (action->name) {
      case NameSource::kNone: req.enterprise_row = true; break;
      case NameSource::kArg1: req.name = EventStringArgument(event, 1); break;
      case NameSource::kArg2: req.name = EventStringArgument(event, 2); break;
      case NameSource::kArg4: req.name = EventStringArgument(event, 4); break;
    }
  }
  return req;
}

}  // namespace vmr::snmp
