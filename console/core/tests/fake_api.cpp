/*
 * Builds a scripted table of service entry points for tests. Each entry is a captureless lambda
 * that reaches the one live FakeApi through a global pointer, logs its name and block through
 * Answer, and then returns either the status a test set for that name or a canned result drawn
 * from the fake's tables. The constructor points the global at the new fake and fills the table,
 * so the fake must outlive every call made through Entries(). Enumerating entries walk components,
 * connections, events, jobs and log records by caller-held cursors. Session entries check login
 * text and passwords against fields a test sets.
 */
#include "console/core/tests/fake_api.h"

#include <algorithm>
#include <cstring>

#include "api/service_records.h"
#include "platform/bytes.h"

namespace vmr::console::testing {

namespace {

// The fake every entry point reaches. Answer dereferences it, so no entry point may be called
// while it is null, that is before a FakeApi is built or after it is destroyed.
FakeApi* g_fake = nullptr;

// Common first step of every entry point: log the name, copy all 520 bytes of the caller's block
// into last_block (so a given block must be at least that long), and run before_call. Only then is
// status_of consulted, so a hook that sets a status affects this very call. A name absent from
// status_of answers 0.
uint32_t Answer(const char* name, const uint8_t* block = nullptr) {
  FakeApi& f = *g_fake;
  f.calls.push_back(name);
  if (block) std::memcpy(f.last_block.data(), block, f.last_block.size());
  if (f.before_call) f.before_call(name);
  auto it = f.status_of.find(name);
  return it == f.status_of.end() ? 0 : it->second;
}

// Answers like Answer, then keeps the first N bytes of the request record as last_request, even
// when the call fails. N is the record's size from the service record headers, so a test sees
// exactly what the console sent.
template <size_t N>
uint32_t Record(const char* name, uint8_t* block, uint8_t* request) {
  uint32_t status = Answer(name, block);
  g_fake->last_request.assign(request, request + N);
  return status;
}

// Walks a component table by index: the cursor holds the last index handed out (0 before the
// first), and the first entry with a larger index is returned. An entry listed after a larger
// index is never reached. Example: indices {3, 7} give 3 for cursor 0, 7 for cursor 3, and 0x40006
// for cursor 7.
uint32_t NextComponent(const char* name, uint8_t* block, std::vector<FakeComponent>& table,
                       uint32_t* cursor, uint8_t* record, uint32_t* size) {
  uint32_t status = Answer(name, block);
  // A scripted failure returns before the record is read or written, so last_request keeps the
  // previous call's bytes.
  if (status) return status;
  g_fake->last_request.assign(record, record + 16);
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const FakeComponent& c) { return c.index > *cursor; });
  if (it == table.end()) return 0x40006;
  // The reply is a whole MakeComponent record of the entry's kind, written over the caller's
  // buffer, so that buffer must hold the full record.
  api::ApiComponent c = MakeComponent(it->kind);
  std::memcpy(record, c.data(), c.size());
  *cursor = it->index;
  *size = api::kComponentSize;
  return 0;
}

// Connections are walked by position rather than by index. The cursor is the zero-based index of
// the next pair and advances after each success. The pair goes into the 12-byte record as 32-bit
// values at offsets 4 and 8, and bytes 0 to 3 are left as sent. Example: with two pairs, cursors 0
// and 1 succeed and cursor 2 answers 0x40006.
uint32_t NextConnection(const char* name, uint8_t* block,
                        std::vector<std::array<uint32_t, 2>>& table, uint32_t* cursor,
                        uint8_t* connection) {
  uint32_t status = Answer(name, block);
  if (status) return status;
  g_fake->last_request.assign(connection, connection + 12);
  if (*cursor >= table.size()) return 0x40006;
  platform::StoreU32(connection + 4, table[*cursor][0]);
  platform::StoreU32(connection + 8, table[*cursor][1]);
  ++*cursor;
  return 0;
}

}  // namespace

// Lets test helpers reach the fake the entry points use; it is null once that fake is destroyed.
FakeApi* CurrentFake() { return g_fake; }

// Builds a zeroed record with kind in its first two bytes and distinct marker values in bytes 634
// and 635, so a test can check exactly where a copy of the record stops.
api::ApiComponent MakeComponent(uint16_t kind) {
  api::ApiComponent c{};
  platform::StoreU16(c.data(), kind);
  c[634] = 0xAB;  // the last byte an element keeps
  c[635] = 0xCD;  // the byte it does not
  return c;
}

// Counts calls by exact name, scripted failures included, because Answer logs the name before the
// status is known.
int FakeApi::Count(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Clears the global only while it still names this fake, so destroying an older fake after a newer
// one was built leaves the newer one current.
FakeApi::~FakeApi() {
  if (g_fake == this) g_fake = nullptr;
}

// Registers this fake before filling the table, starting from StubEntryPoints and overriding
// entries one by one. Every entry goes through the global, so a second FakeApi also becomes the
// target of the first fake's table.
FakeApi::FakeApi() {
  g_fake = this;
  table = StubEntryPoints();
  // Writes 4 and 1 through the two out-pointers before Answer runs, so they are set even when a
  // failure is scripted.
  table.vxmApiInitialize = [](uint32_t, uint16_t* mj, uint16_t* mn, void*, void*) {
    *mj = 4;
    *mn = 1;
    return Answer("vxmApiInitialize");
  };
  table.vxmApiTerminate = [] { return Answer("vxmApiTerminate"); };
  // On success writes 4 and 7 as 16-bit values at offsets 4 and 6 of the reply; on failure the
  // record is left as sent.
  table.vxmGetServerInfo = [](uint8_t* b, uint8_t* r) {
    uint32_t s = Record<api::server_info::kSize>("vxmGetServerInfo", b, r);
    if (s == 0) {
      platform::StoreU16(r + 4, 4);
      platform::StoreU16(r + 6, 7);
    }
    return s;
  };
  // Both component enumerations share NextComponent and differ only in the table they walk.
  table.vxmGetNextPhysicalComponent = [](uint8_t* b, uint32_t* c, uint8_t* r, uint32_t* size) {
    return NextComponent("vxmGetNextPhysicalComponent", b, g_fake->physical, c, r, size);
  };
  table.vxmGetNextLogicalComponent = [](uint8_t* b, uint32_t* c, uint8_t* r, uint32_t* size) {
    return NextComponent("vxmGetNextLogicalComponent", b, g_fake->logical, c, r, size);
  };
  table.vxmGetNextPhysicalConnection = [](uint8_t* b, uint32_t* c, uint8_t* r) {
    return NextConnection("vxmGetNextPhysicalConnection", b, g_fake->physical_links, c, r);
  };
  table.vxmGetNextLogicalConnection = [](uint8_t* b, uint32_t* c, uint8_t* r) {
    return NextConnection("vxmGetNextLogicalConnection", b, g_fake->logical_links, c, r);
  };
  // The reply is looked up by index in records, a map shared with the logical variant, so an index
  // answers the same record for both. An unknown index succeeds and leaves the record untouched.
  // Unlike the enumerations, the request is captured even when the call fails.
  table.vxmGetPhysicalComponent = [](uint8_t* b, uint32_t i, uint8_t* r, uint32_t*) {
    uint32_t s = Answer("vxmGetPhysicalComponent", b);
    g_fake->last_request.assign(r, r + 16);
    if (auto it = g_fake->records.find(i); s == 0 && it != g_fake->records.end()) {
      std::memcpy(r, it->second.data(), it->second.size());
    }
    return s;
  };
  table.vxmGetLogicalComponent = [](uint8_t* b, uint32_t i, uint8_t* r, uint32_t*) {
    uint32_t s = Answer("vxmGetLogicalComponent", b);
    g_fake->last_request.assign(r, r + 16);
    if (auto it = g_fake->records.find(i); s == 0 && it != g_fake->records.end()) {
      std::memcpy(r, it->second.data(), it->second.size());
    }
    return s;
  };
  // Each successful call moves the front of stamp_sequence into stamp, so the sequence's last
  // value remains the answer afterwards. Example: stamp 100 with sequence {5, 9} answers 5, 9, 9.
  // A failing call consumes nothing.
  table.vxmGetTimeStamp = [](uint8_t* b, uint32_t* stamp) {
    uint32_t s = Answer("vxmGetTimeStamp", b);
    if (s) return s;
    FakeApi& f = *g_fake;
    if (!f.stamp_sequence.empty()) {
      f.stamp = f.stamp_sequence.front();
      f.stamp_sequence.erase(f.stamp_sequence.begin());
    }
    *stamp = f.stamp;
    return 0u;
  };
  // Hands back the newest event and sets the cursor to the event count, which is the newest
  // event's number. An empty list answers 0x40012.
  table.vxmGetLastEvent = [](uint8_t* b, uint32_t* cursor, uint8_t* event) {
    uint32_t s = Answer("vxmGetLastEvent", b);
    if (s) return s;
    if (g_fake->events.empty()) return 0x40012u;
    std::memcpy(event, g_fake->events.back().data(), api::kEventSize);
    *cursor = static_cast<uint32_t>(g_fake->events.size());
    return 0u;
  };
  table.vxmGetNextEvent = [](uint8_t* b, uint32_t* cursor, uint8_t* event) {
    uint32_t s = Answer("vxmGetNextEvent", b);
    if (s) return s;
    // events[i] holds event i+1, so the cursor (the last event seen) is also the index of the next
    // one. A cursor below first_kept - 1 is raised to it, which skips events the service no longer
    // keeps. Example: first_kept 4 and cursor 1 copy events[3] and set the cursor to 4.
    const size_t at = std::max<size_t>(*cursor, g_fake->first_kept - 1);
    // Past the newest event the call answers 0x40011 and leaves both the cursor and the event
    // untouched.
    if (at >= g_fake->events.size()) return 0x40011u;
    std::memcpy(event, g_fake->events[at].data(), api::kEventSize);
    *cursor = static_cast<uint32_t>(at + 1);
    return 0u;
  };
  table.vxmGetNextJob = [](uint8_t* b, uint8_t* job) {
    uint32_t s = Answer("vxmGetNextJob", b);
    if (s) return s;
    FakeApi& f = *g_fake;
    // A zero enumeration flag starts from the first job. Any other value continues after the job
    // number already in the record. The first number greater than that is chosen, so jobs must be
    // listed ascending to be enumerated in full.
    uint32_t after = job[api::job::kEnumFlag] ? platform::LoadU32(job + api::job::kNumber) : 0;
    auto it = std::find_if(f.jobs.begin(), f.jobs.end(), [&](uint32_t n) { return n > after; });
    if (it == f.jobs.end()) return 0x40006u;
    // The reply clears the whole wire record, then writes the number and the continue flag. Every
    // job is given the verify kind; job_kinds affects only vxmGetJob.
    std::memset(job, 0, api::job::kWireSize);
    platform::StoreU32(job + api::job::kNumber, *it);
    job[api::job::kEnumFlag] = api::job::kEnumContinue;
    job[api::job::kKind] = api::kJobVerify;
    return 0u;
  };
  // The number is read from the request even on failure. The kind is overwritten only on success
  // and only for numbers in job_kinds; every other field passes back as sent.
  table.vxmGetJob = [](uint8_t* b, uint8_t* r) {
    uint32_t s = Record<api::job::kWireSize>("vxmGetJob", b, r);
    auto it = g_fake->job_kinds.find(platform::LoadU32(r + api::job::kNumber));
    if (s == 0 && it != g_fake->job_kinds.end()) r[api::job::kKind] = it->second;
    return s;
  };

// Generates the entries that only log and record their request, each under its own name with its
// record size as N. Such a call hands the caller's bytes back unchanged.
#define VMR_FAKE_RECORD(fn, size) \
  table.fn = [](uint8_t* b, uint8_t* r) { return Record<size>(#fn, b, r); };
  VMR_FAKE_RECORD(amCreateArray, api::create_request::kSize)
  VMR_FAKE_RECORD(amDeleteArray, api::array_request::kWireSize)
  VMR_FAKE_RECORD(amCreateSpare, api::spare_request::kWireSize)
  VMR_FAKE_RECORD(amDeleteSpare, api::spare_request::kWireSize)
  VMR_FAKE_RECORD(vxmSubmitJob, api::job_request::kWireSize)
  VMR_FAKE_RECORD(amReactivateArray, api::array_request::kWireSize)
  VMR_FAKE_RECORD(amChangeAlias, api::alias_request::kWireSize)
  VMR_FAKE_RECORD(vxmPauseChannelIO, api::pause_request::kWireSize)
  VMR_FAKE_RECORD(amBlinkLight, api::blink_request::kWireSize)
  VMR_FAKE_RECORD(vxmPercentComplete, api::percent_request::kWireSize)
  VMR_FAKE_RECORD(vxmModifySched, api::schedule_request::kWireSize)
  VMR_FAKE_RECORD(amAddPoolSpare, api::spare_request::kWireSize)
  VMR_FAKE_RECORD(amDelPoolSpare, api::spare_request::kWireSize)
  VMR_FAKE_RECORD(amChangeUnitNum, api::lun_request::kWireSize)
  VMR_FAKE_RECORD(amDownADrive, api::down_request::kWireSize)
  VMR_FAKE_RECORD(vxmChangePriority, api::priority_request::kWireSize)
  VMR_FAKE_RECORD(vxmCheckPartition, api::partition_request::kWireSize)
  VMR_FAKE_RECORD(vxmGetCacheInfo, api::cache_settings::kWireSize)
  VMR_FAKE_RECORD(vxmSetCacheInfo, api::cache_settings::kWireSize)
  VMR_FAKE_RECORD(vxmGetCacheStatistics, api::cache_statistics::kSize)
  VMR_FAKE_RECORD(vxmGetProfilerStatistics, api::profiler::kSize)
  VMR_FAKE_RECORD(vxmSetCacheBias, api::cache_bias::kWireSize)
#undef VMR_FAKE_RECORD
  table.vxmEnableDisableCache = [](uint8_t* b, uint8_t* r, uint32_t) {
    // The trailing 32-bit argument is ignored; only the record and the status are observable.
    return Record<api::cache_switch::kRecordSize>("vxmEnableDisableCache", b, r);
  };
  // These answer a status only. Their numeric arguments are not kept, so a test can check only
  // whether and how often they were called.
  table.vxmAbortJob = [](uint8_t* b, uint32_t) { return Answer("vxmAbortJob", b); };
  table.vxmDeleteJob = [](uint8_t* b, uint32_t) { return Answer("vxmDeleteJob", b); };
  table.vxmRescanSCSI = [](uint8_t* b) { return Answer("vxmRescanSCSI", b); };
  table.vxmClearServerLog = [](uint8_t* b) {
    uint32_t s = Answer("vxmClearServerLog", b);
    // The log is emptied only on success, so a scripted failure leaves the entries for a later
    // read.
    if (s == 0) g_fake->log.clear();
    return s;
  };
  table.vxmGetNumberOfRecordsInServerLog = [](uint8_t* b, uint32_t* count) {
    uint32_t s = Answer("vxmGetNumberOfRecordsInServerLog", b);
    // A null count pointer is tolerated; the status is still returned.
    if (s == 0 && count) *count = static_cast<uint32_t>(g_fake->log.size());
    return s;
  };
  table.vxmGetNextServerLogEntry = [](uint8_t* b, uint32_t mode, uint32_t* cursor, uint8_t* e) {
    uint32_t s = Answer("vxmGetNextServerLogEntry", b);
    if (s != 0) return s;
    // Mode 2 reads the record at an index, 0 the oldest.
    if (mode != 2 || !cursor || *cursor >= g_fake->log.size()) return 0x40006u;
    std::memcpy(e, g_fake->log[*cursor].data(), g_fake->log[*cursor].size());
    return 0u;
  };
  table.vxmGetServerLogEntry = [](uint8_t* b, uint32_t, uint32_t, uint8_t*) {
    return Answer("vxmGetServerLogEntry", b);
  };
  table.amValidateCreateArrayDevices = [](uint8_t* b, uint8_t*, uint8_t*) {
    return Answer("amValidateCreateArrayDevices", b);
  };

  // Fills the session record with 0x5A bytes even when the call fails, so every later call
  // receives the same known record. A scripted status takes precedence over open_status.
  table.rmOpenSession = [](const uint8_t*, VxmSessionRecord* s) {
    uint32_t st = Answer("rmOpenSession");
    std::memset(s->bytes, 0x5A, sizeof s->bytes);
    return st ? st : g_fake->open_status;
  };
  table.rmCloseSession = [](VxmSessionRecord) { return Answer("rmCloseSession"); };
  table.rmServerLogin = [](VxmSessionRecord, uint32_t* h, const uint8_t* login) {
    // The handle is set to 77 before the scripted status is checked, so a failed login still
    // writes it.
    uint32_t st = Answer("rmServerLogin");
    *h = 77;
    if (st) return st;
    // As the command server: a cehed logon is refused while guests are, a superuser's
    // needs the password.
    const std::string text(reinterpret_cast<const char*>(login + 4), platform::LoadU16(login + 2));
    // The login record carries a 16-bit text length at offset 2 and the text from offset 4. Each
    // text is logged before it is judged.
    g_fake->logins.push_back(text);
    const std::string superuser = "SUPERUSER ";
    // A superuser text is checked against accepted_password only when that is set; an empty one
    // accepts any text. Any other text is refused unless guests_allowed is exactly 1. Example:
    // "SUPERUSER abc" with accepted_password "abc" falls through to login_status.
    if (text.rfind(superuser, 0) == 0) {
      if (!g_fake->accepted_password.empty() &&
          text.substr(superuser.size()) != g_fake->accepted_password) {
        return 0x30003u;
      }
    } else if (g_fake->guests_allowed != 1) {
      return 0x30013u;
    }
    return g_fake->login_status;
  };
  table.rmServerLogout = [](VxmSessionRecord, uint32_t) { return Answer("rmServerLogout"); };
  table.rmChangeTimeout = [](VxmSessionRecord, uint32_t) { return Answer("rmChangeTimeout"); };
  // Reports the current event count as the last event number, so a later vxmGetNextEvent with that
  // cursor sees only events added afterwards.
  table.rmNotifyActive = [](VxmSessionRecord, uint32_t, const uint8_t*, uint32_t* last) {
    uint32_t st = Answer("rmNotifyActive");
    *last = static_cast<uint32_t>(g_fake->events.size());
    return st ? st : g_fake->notify_status;
  };
  table.rmNotifyRemoveActive = [](VxmSessionRecord, uint32_t, const uint8_t*) {
    return Answer("rmNotifyRemoveActive");
  };
  table.rmSetReadWritePrivilege = [](VxmSessionRecord, uint32_t, const char* pw) {
    uint32_t st = Answer("rmSetReadWritePrivilege");
    // Every password is logged, including those sent when a failure is scripted. With no
    // accepted_password set, any password yields rw_status.
    g_fake->passwords.push_back(pw);
    if (st) return st;
    if (!g_fake->accepted_password.empty() && g_fake->accepted_password != pw) return 0x30003u;
    return g_fake->rw_status;
  };
  table.rmChangePassword = [](VxmSessionRecord, uint32_t, const char*, const char*) {
    return Answer("rmChangePassword");
  };
  table.rmGuestManagement = [](VxmSessionRecord, uint32_t, uint16_t op, uint32_t* value) {
    uint32_t st = Answer("rmGuestManagement");
    if (st) return st;
    if (g_fake->guests_status) return g_fake->guests_status;
    // Only operation 1 writes through value. Other operations change nothing, so guests_allowed
    // stays as the test set it.
    if (op == 1) *value = g_fake->guests_allowed;
    return 0u;
  };
  table.rmNotifyAddEntry = [](VxmSessionRecord, uint32_t, const uint8_t*) {
    return Answer("rmNotifyAddEntry");
  };
  table.rmNotifyRemoveEntry = [](VxmSessionRecord, uint32_t, const uint8_t*) {
    return Answer("rmNotifyRemoveEntry");
  };
  // The notify-list entries answer a status only and leave their out-parameters as passed.
  table.rmGetNextNotifyEntry = [](VxmSessionRecord, uint32_t, int32_t*, uint8_t*) {
    return Answer("rmGetNextNotifyEntry");
  };
}

}  // namespace vmr::console::testing
