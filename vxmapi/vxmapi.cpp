// The API library's exported functions. A session to this machine runs the
// array-service client library; sessions to other hosts are not reachable from this
// library yet and answer "connection lost".
#include <cstring>
#include <functional>
#include <string>

#include "api/api_records.h"
#include "api/service_records.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "vxmapi/local_server.h"

#include "vxmapi/vxmapi.h"

namespace {

using namespace vmr;
using vmr::vxmapi::IsLocalSession;
using vmr::vxmapi::kBlockSession;

constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusConnectionLost = 0xa0008;
// What a local session answers for the command server's own lists and passwords.
constexpr uint32_t kStatusNotOnLocalServer = api::kStatusUnknownCommand;
constexpr uint32_t kLocalHandle = 1;

bool g_connected = false;

// The client library's "not connected" means the service has gone: the console's
// "connection lost".
uint32_t Local(uint32_t status) {
  return status == api::kStatusNotConnected ? kStatusConnectionLost : status;
}

bool LocalBlock(const uint8_t* block) { return block && IsLocalSession(block + kBlockSession); }
bool LocalRecord(const VxmSessionRecord& s) { return IsLocalSession(s.bytes); }

template <size_t N>
api::Bytes<N> Span(uint8_t* p) {
  return api::Bytes<N>(p, N);
}
template <size_t N>
api::ConstBytes<N> CSpan(const uint8_t* p) {
  return api::ConstBytes<N>(p, N);
}

uint32_t ComponentCall(uint8_t* block, uint8_t* record, uint32_t* size,
                       const std::function<uint32_t(api::ApiComponent*)>& call) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!record || !size) return api::kStatusBadParameter;
  api::ApiComponent buffer{};
  std::memcpy(buffer.data(), record, api::kComponentSize);
  uint32_t status = call(&buffer);
  if (status == kStatusOk) std::memcpy(record, buffer.data(), api::kComponentSize);
  return Local(status);
}

uint32_t ConnectionCall(uint8_t* block, uint8_t* connection,
                        const std::function<uint32_t(api::ApiConnection*)>& call) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!connection) return api::kStatusBadParameter;
  api::ApiConnection buffer{};
  std::memcpy(buffer.data(), connection, api::kConnectionSize);
  uint32_t status = call(&buffer);
  if (status == kStatusOk) std::memcpy(connection, buffer.data(), api::kConnectionSize);
  return Local(status);
}

uint32_t EventCall(uint8_t* block, uint8_t* event,
                   const std::function<uint32_t(api::ApiEvent*)>& call) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!event) return api::kStatusBadParameter;
  api::ApiEvent buffer{};
  std::memcpy(buffer.data(), event, api::kEventSize);
  uint32_t status = call(&buffer);
  if (status == kStatusOk) std::memcpy(event, buffer.data(), api::kEventSize);
  return Local(status);
}

// A record command: the caller's buffer of N bytes, read and written in place.
template <size_t N, typename Fn>
uint32_t RecordCall(uint8_t* block, uint8_t* record, Fn fn) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!record) return api::kStatusBadParameter;
  return Local(fn(Span<N>(record)));
}

uint32_t EnsureConnected() {
  if (g_connected) return kStatusOk;
  uint16_t major = 0, minor = 0;
  if (api::vxmApiInitialize(api::kInitSingleTry, &major, &minor) != kStatusOk) {
    return kStatusConnectionLost;
  }
  g_connected = true;
  return kStatusOk;
}

}  // namespace

extern "C" {

uint32_t vxmApiInitialize(uint32_t flags, uint16_t* major, uint16_t* minor, void*, void*) {
  uint16_t mj = api::kLibraryMajor, mn = api::kLibraryMinor;
  uint32_t status = api::vxmApiInitialize(flags, &mj, &mn);
  if (major) *major = mj;
  if (minor) *minor = mn;
  g_connected = status == kStatusOk;
  return status;
}

uint32_t vxmApiTerminate(void) {
  if (!g_connected) return api::kStatusNotConnected;
  g_connected = false;
  return api::vxmApiTerminate();
}

uint32_t vxmGetServerInfo(uint8_t* block, uint8_t* info) {
  return RecordCall<api::kSpanServerInfo>(block, info, [](auto s) { return api::vxmGetServerInfo(0, s); });
}

uint32_t vxmGetNextPhysicalComponent(uint8_t* block, uint32_t* cursor, uint8_t* record,
                                     uint32_t* size) {
  if (!cursor) return api::kStatusBadParameter;
  return ComponentCall(block, record, size, [&](api::ApiComponent* c) {
    return api::vxmGetNextPhysicalComponent(0, cursor, c, size);
  });
}

uint32_t vxmGetNextLogicalComponent(uint8_t* block, uint32_t* cursor, uint8_t* record,
                                    uint32_t* size) {
  if (!cursor) return api::kStatusBadParameter;
  return ComponentCall(block, record, size, [&](api::ApiComponent* c) {
    return api::vxmGetNextLogicalComponent(0, cursor, c, size);
  });
}

uint32_t vxmGetPhysicalComponent(uint8_t* block, uint32_t index, uint8_t* record, uint32_t* size) {
  return ComponentCall(block, record, size, [&](api::ApiComponent* c) {
    return api::vxmGetPhysicalComponent(0, index, c, size);
  });
}

uint32_t vxmGetLogicalComponent(uint8_t* block, uint32_t index, uint8_t* record, uint32_t* size) {
  return ComponentCall(block, record, size, [&](api::ApiComponent* c) {
    return api::vxmGetLogicalComponent(0, index, c, size);
  });
}

uint32_t vxmGetNextPhysicalConnection(uint8_t* block, uint32_t* cursor, uint8_t* connection) {
  if (!cursor) return api::kStatusBadParameter;
  return ConnectionCall(block, connection, [&](api::ApiConnection* c) {
    return api::vxmGetNextPhysicalConnection(0, cursor, c);
  });
}

uint32_t vxmGetNextLogicalConnection(uint8_t* block, uint32_t* cursor, uint8_t* connection) {
  if (!cursor) return api::kStatusBadParameter;
  return ConnectionCall(block, connection, [&](api::ApiConnection* c) {
    return api::vxmGetNextLogicalConnection(0, cursor, c);
  });
}

uint32_t vxmGetPhysicalConnection(uint8_t* block, uint32_t index, uint8_t* connection) {
  return ConnectionCall(block, connection, [&](api::ApiConnection* c) {
    return api::vxmGetPhysicalConnection(0, index, c);
  });
}

uint32_t vxmGetLogicalConnection(uint8_t* block, uint32_t index, uint8_t* connection) {
  return ConnectionCall(block, connection, [&](api::ApiConnection* c) {
    return api::vxmGetLogicalConnection(0, index, c);
  });
}

uint32_t amCreateArray(uint8_t* block, uint8_t* definition) {
  return RecordCall<api::kSpanArrayDefinition>(block, definition,
                                               [](auto s) { return api::amCreateArray(0, s); });
}
uint32_t amDeleteArray(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanPair>(block, request, [](auto s) {
    return api::amDeleteArray(0, api::ConstBytes<api::kSpanPair>(s));
  });
}
uint32_t amCreateSpare(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanTriple>(block, request, [](auto s) { return api::amCreateSpare(0, s); });
}
uint32_t amDeleteSpare(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanTriple>(block, request, [](auto s) { return api::amDeleteSpare(0, s); });
}
uint32_t amReactivateArray(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanPair>(block, request, [](auto s) {
    return api::amReactivateArray(0, api::ConstBytes<api::kSpanPair>(s));
  });
}
uint32_t amChangeAlias(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanAlias>(block, request, [](auto s) { return api::amChangeAlias(0, s); });
}
uint32_t amBlinkLight(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanTriple>(block, request, [](auto s) { return api::amBlinkLight(0, s); });
}
uint32_t amAddPoolSpare(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanTriple>(block, request, [](auto s) {
    return api::amAddPoolSpare(0, api::ConstBytes<api::kSpanTriple>(s));
  });
}
uint32_t amDelPoolSpare(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanTriple>(block, request, [](auto s) { return api::amDelPoolSpare(0, s); });
}
uint32_t amChangeUnitNum(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanUnitNumber>(block, request,
                                          [](auto s) { return api::amChangeUnitNum(0, s); });
}
uint32_t amDownADrive(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanPair>(block, request, [](auto s) {
    return api::amDownADrive(0, api::ConstBytes<api::kSpanPair>(s));
  });
}
uint32_t amValidateCreateArrayDevices(uint8_t* block, uint8_t* definition, uint8_t* result) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!definition || !result) return api::kStatusBadParameter;
  return Local(api::amValidateCreateArrayDevices(0, CSpan<api::kSpanArrayDefinition>(definition),
                                                 Span<api::kSpanValidateResult>(result)));
}

uint32_t vxmSubmitJob(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanJobRequest>(block, request, [](auto s) { return api::vxmSubmitJob(0, s); });
}
uint32_t vxmModifySched(uint8_t* block, uint8_t* schedule) {
  return RecordCall<api::kSpanSchedule>(block, schedule, [](auto s) { return api::vxmModifySched(0, s); });
}
uint32_t vxmChangePriority(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanPriority>(block, request,
                                        [](auto s) { return api::vxmChangePriority(0, s); });
}
uint32_t vxmDeleteJob(uint8_t* block, uint32_t job) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  return Local(api::vxmDeleteJob(0, job));
}
uint32_t vxmAbortJob(uint8_t* block, uint32_t job) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  return Local(api::vxmAbortJob(0, job));
}
uint32_t vxmGetJob(uint8_t* block, uint8_t* job) {
  return RecordCall<api::kSpanJobRecord>(block, job, [](auto s) { return api::vxmGetJob(0, s); });
}
uint32_t vxmGetNextJob(uint8_t* block, uint8_t* job) {
  return RecordCall<api::kSpanJobRecord>(block, job, [](auto s) { return api::vxmGetNextJob(0, s); });
}
uint32_t vxmPercentComplete(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanPercentComplete>(block, request,
                                               [](auto s) { return api::vxmPercentComplete(0, s); });
}

uint32_t vxmPauseChannelIO(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanPauseChannel>(block, request,
                                            [](auto s) { return api::vxmPauseChannelIO(0, s); });
}
uint32_t vxmRescanSCSI(uint8_t* block) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  return Local(api::vxmRescanSCSI(0));
}
uint32_t vxmGetTimeStamp(uint8_t* block, uint32_t* stamp) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!stamp) return api::kStatusBadParameter;
  return Local(api::vxmGetTimeStamp(0, stamp));
}
uint32_t vxmCheckPartition(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanCheckPartition>(block, request,
                                              [](auto s) { return api::vxmCheckPartition(0, s); });
}
uint32_t vxmGetCacheInfo(uint8_t* block, uint8_t* settings) {
  return RecordCall<api::kSpanCacheInfo>(block, settings, [](auto s) { return api::vxmGetCacheInfo(0, s); });
}
uint32_t vxmSetCacheInfo(uint8_t* block, uint8_t* settings) {
  return RecordCall<api::kSpanCacheInfo>(block, settings, [](auto s) { return api::vxmSetCacheInfo(0, s); });
}
uint32_t vxmEnableDisableCache(uint8_t* block, uint8_t* request, uint32_t mode) {
  return RecordCall<api::kSpanTriple>(block, request, [mode](auto s) {
    return api::vxmEnableDisableCache(0, api::ConstBytes<api::kSpanTriple>(s), mode);
  });
}
uint32_t vxmGetCacheStatistics(uint8_t* block, uint8_t* statistics) {
  return RecordCall<api::kSpanCacheStatistics>(block, statistics,
                                               [](auto s) { return api::vxmGetCacheStatistics(0, s); });
}
uint32_t vxmGetProfilerStatistics(uint8_t* block, uint8_t* statistics) {
  return RecordCall<api::kSpanProfilerStatistics>(
      block, statistics, [](auto s) { return api::vxmGetProfilerStatistics(0, s); });
}
uint32_t vxmSetCacheBias(uint8_t* block, uint8_t* request) {
  return RecordCall<api::kSpanTriple>(block, request, [](auto s) {
    return api::vxmSetCacheBias(0, api::ConstBytes<api::kSpanTriple>(s));
  });
}

uint32_t vxmGetNextServerLogEntry(uint8_t* block, uint32_t mode, uint32_t* cursor, uint8_t* entry) {
  if (!cursor) return api::kStatusBadParameter;
  return RecordCall<api::kSpanLogEntry>(block, entry, [&](auto s) {
    return api::vxmGetNextServerLogEntry(0, mode, cursor, s);
  });
}
uint32_t vxmGetServerLogEntry(uint8_t* block, uint32_t word0, uint32_t word1, uint8_t* entry) {
  return RecordCall<api::kSpanLogEntry>(block, entry, [&](auto s) {
    return api::vxmGetServerLogEntry(0, word0, word1, s);
  });
}
uint32_t vxmClearServerLog(uint8_t* block) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  return Local(api::vxmClearServerLog(0));
}
uint32_t vxmGetNumberOfRecordsInServerLog(uint8_t* block, uint32_t* count) {
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!count) return api::kStatusBadParameter;
  return Local(api::vxmGetNumberOfRecordsInServerLog(0, count));
}
uint32_t vxmGetNextEvent(uint8_t* block, uint32_t* cursor, uint8_t* event) {
  if (!cursor) return api::kStatusBadParameter;
  return EventCall(block, event, [&](api::ApiEvent* e) { return api::vxmGetNextEvent(0, cursor, e); });
}
uint32_t vxmGetLastEvent(uint8_t* block, uint32_t* cursor, uint8_t* event) {
  if (!cursor) return api::kStatusBadParameter;
  return EventCall(block, event, [&](api::ApiEvent* e) { return api::vxmGetLastEvent(0, cursor, e); });
}

// ---- Sessions. ----

uint32_t rmOpenSession(const uint8_t* open_argument, VxmSessionRecord* session) {
  if (!open_argument || !session) return api::kStatusBadParameter;
  const std::string transport = platform::LoadText(open_argument, vxmapi::kOpenTransportSize);
  const std::string name = platform::LoadText(open_argument + vxmapi::kOpenName, vxmapi::kOpenNameSize);
  if (transport != "TCP" || !vxmapi::IsLocalName(name)) return kStatusConnectionLost;
  if (uint32_t status = EnsureConnected(); status != kStatusOk) return status;
  vxmapi::FillLocalSession(*session, transport, name);
  return kStatusOk;
}

uint32_t rmCloseSession(VxmSessionRecord session) {
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmChangeTimeout(VxmSessionRecord session, uint32_t) {
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmChangeRetryTimeout(VxmSessionRecord session, uint32_t) {
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmServerLogin(VxmSessionRecord session, uint32_t* handle, const uint8_t* login) {
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!handle || !login) return api::kStatusBadParameter;
  *handle = kLocalHandle;
  return kStatusOk;
}
uint32_t rmServerLogout(VxmSessionRecord session, uint32_t) {
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmNotifyActive(VxmSessionRecord session, uint32_t, const uint8_t* console_address,
                        uint32_t* last_event) {
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!console_address || !last_event) return api::kStatusBadParameter;
  // A console on this machine fetches its events itself: the newest number is all
  // the announcement answers.
  uint32_t cursor = 0;
  api::ApiEvent event{};
  uint32_t status = api::vxmGetLastEvent(0, &cursor, &event);
  *last_event = status == kStatusOk ? cursor : 0;
  return status == api::kStatusNotConnected ? kStatusConnectionLost : kStatusOk;
}
uint32_t rmNotifyRemoveActive(VxmSessionRecord session, uint32_t, const uint8_t* console_address) {
  if (!LocalRecord(session)) return kStatusConnectionLost;
  return console_address ? kStatusOk : api::kStatusBadParameter;
}
uint32_t rmNotifyAddEntry(VxmSessionRecord session, uint32_t, const uint8_t*) {
  return LocalRecord(session) ? kStatusNotOnLocalServer : kStatusConnectionLost;
}
uint32_t rmNotifyRemoveEntry(VxmSessionRecord session, uint32_t, const uint8_t*) {
  return LocalRecord(session) ? kStatusNotOnLocalServer : kStatusConnectionLost;
}
uint32_t rmGetNextNotifyEntry(VxmSessionRecord session, uint32_t, int32_t* index, uint8_t*) {
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (index) *index = -1;
  return api::kStatusEndOfEnumeration;
}
uint32_t rmSetReadOnlyPrivilege(VxmSessionRecord session, uint32_t) {
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmSetReadWritePrivilege(VxmSessionRecord session, uint32_t, const char* password) {
  if (!LocalRecord(session)) return kStatusConnectionLost;
  // The local service has no access password of its own.
  return password ? kStatusOk : api::kStatusBadParameter;
}
uint32_t rmChangePassword(VxmSessionRecord session, uint32_t, const char*, const char*) {
  return LocalRecord(session) ? kStatusNotOnLocalServer : kStatusConnectionLost;
}
uint32_t rmGuestManagement(VxmSessionRecord session, uint32_t, uint16_t operation, uint32_t* value) {
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!value) return api::kStatusBadParameter;
  if (operation == 1) {
    *value = 1;  // guests are allowed on this machine
    return kStatusOk;
  }
  return kStatusNotOnLocalServer;
}

}  // extern "C"
