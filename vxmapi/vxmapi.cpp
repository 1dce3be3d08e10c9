// The API library's exported functions. A session to this machine runs the
// array-service client library; a session to another server goes through the
// command relay (remote_server.h).
#include <cstring>
#include <functional>
#include <string>

#include "api/api_records.h"
#include "api/service_records.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "vxmapi/local_server.h"
#include "vxmapi/remote_server.h"

#include "vxmapi/vxmapi.h"

namespace {

using namespace vmr;
using vmr::vxmapi::IsLocalSession;
using vmr::vxmapi::kBlockSession;
namespace remote = vmr::vxmapi::remote;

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
  remote::Close();
  if (!g_connected) return api::kStatusNotConnected;
  g_connected = false;
  return api::vxmApiTerminate();
}

uint32_t vxmGetServerInfo(uint8_t* block, uint8_t* info) {
  if (remote::IsRemoteBlock(block)) return remote::GetServerInfo(block, info);
  return RecordCall<api::server_info::kSize>(block, info, [](auto s) { return api::vxmGetServerInfo(0, s); });
}

uint32_t vxmGetNextPhysicalComponent(uint8_t* block, uint32_t* cursor, uint8_t* record,
                                     uint32_t* size) {
  if (remote::IsRemoteBlock(block)) return remote::GetNextPhysicalComponent(block, cursor, record, size);
  if (!cursor) return api::kStatusBadParameter;
  return ComponentCall(block, record, size, [&](api::ApiComponent* c) {
    return api::vxmGetNextPhysicalComponent(0, cursor, c, size);
  });
}

uint32_t vxmGetNextLogicalComponent(uint8_t* block, uint32_t* cursor, uint8_t* record,
                                    uint32_t* size) {
  if (remote::IsRemoteBlock(block)) return remote::GetNextLogicalComponent(block, cursor, record, size);
  if (!cursor) return api::kStatusBadParameter;
  return ComponentCall(block, record, size, [&](api::ApiComponent* c) {
    return api::vxmGetNextLogicalComponent(0, cursor, c, size);
  });
}

uint32_t vxmGetPhysicalComponent(uint8_t* block, uint32_t index, uint8_t* record, uint32_t* size) {
  if (remote::IsRemoteBlock(block)) return remote::GetPhysicalComponent(block, index, record, size);
  return ComponentCall(block, record, size, [&](api::ApiComponent* c) {
    return api::vxmGetPhysicalComponent(0, index, c, size);
  });
}

uint32_t vxmGetLogicalComponent(uint8_t* block, uint32_t index, uint8_t* record, uint32_t* size) {
  if (remote::IsRemoteBlock(block)) return remote::GetLogicalComponent(block, index, record, size);
  return ComponentCall(block, record, size, [&](api::ApiComponent* c) {
    return api::vxmGetLogicalComponent(0, index, c, size);
  });
}

uint32_t vxmGetNextPhysicalConnection(uint8_t* block, uint32_t* cursor, uint8_t* connection) {
  if (remote::IsRemoteBlock(block)) return remote::GetNextPhysicalConnection(block, cursor, connection);
  if (!cursor) return api::kStatusBadParameter;
  return ConnectionCall(block, connection, [&](api::ApiConnection* c) {
    return api::vxmGetNextPhysicalConnection(0, cursor, c);
  });
}

uint32_t vxmGetNextLogicalConnection(uint8_t* block, uint32_t* cursor, uint8_t* connection) {
  if (remote::IsRemoteBlock(block)) return remote::GetNextLogicalConnection(block, cursor, connection);
  if (!cursor) return api::kStatusBadParameter;
  return ConnectionCall(block, connection, [&](api::ApiConnection* c) {
    return api::vxmGetNextLogicalConnection(0, cursor, c);
  });
}

uint32_t vxmGetPhysicalConnection(uint8_t* block, uint32_t index, uint8_t* connection) {
  if (remote::IsRemoteBlock(block)) return remote::GetPhysicalConnection(block, index, connection);
  return ConnectionCall(block, connection, [&](api::ApiConnection* c) {
    return api::vxmGetPhysicalConnection(0, index, c);
  });
}

uint32_t vxmGetLogicalConnection(uint8_t* block, uint32_t index, uint8_t* connection) {
  if (remote::IsRemoteBlock(block)) return remote::GetLogicalConnection(block, index, connection);
  return ConnectionCall(block, connection, [&](api::ApiConnection* c) {
    return api::vxmGetLogicalConnection(0, index, c);
  });
}

uint32_t amCreateArray(uint8_t* block, uint8_t* definition) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdCreateArray, definition, api::create_request::kSize);
  }
  return RecordCall<api::create_request::kSize>(block, definition,
                                               [](auto s) { return api::amCreateArray(0, s); });
}
uint32_t amDeleteArray(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdDeleteArray, request, api::array_request::kWireSize, true);
  }
  return RecordCall<api::array_request::kWireSize>(block, request, [](auto s) {
    return api::amDeleteArray(0, api::ConstBytes<api::array_request::kWireSize>(s));
  });
}
uint32_t amCreateSpare(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdCreateSpare, request, api::spare_request::kWireSize);
  }
  return RecordCall<api::spare_request::kWireSize>(block, request, [](auto s) { return api::amCreateSpare(0, s); });
}
uint32_t amDeleteSpare(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdDeleteSpare, request, api::spare_request::kWireSize);
  }
  return RecordCall<api::spare_request::kWireSize>(block, request, [](auto s) { return api::amDeleteSpare(0, s); });
}
uint32_t amReactivateArray(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdReactivateArray, request, api::array_request::kWireSize, true);
  }
  return RecordCall<api::array_request::kWireSize>(block, request, [](auto s) {
    return api::amReactivateArray(0, api::ConstBytes<api::array_request::kWireSize>(s));
  });
}
uint32_t amChangeAlias(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdChangeAlias, request, api::alias_request::kWireSize);
  }
  return RecordCall<api::alias_request::kWireSize>(block, request, [](auto s) { return api::amChangeAlias(0, s); });
}
uint32_t amBlinkLight(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdBlinkLight, request, api::blink_request::kWireSize);
  }
  return RecordCall<api::blink_request::kWireSize>(block, request, [](auto s) { return api::amBlinkLight(0, s); });
}
uint32_t amAddPoolSpare(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdAddPoolSpare, request, api::spare_request::kWireSize, true);
  }
  return RecordCall<api::spare_request::kWireSize>(block, request, [](auto s) {
    return api::amAddPoolSpare(0, api::ConstBytes<api::spare_request::kWireSize>(s));
  });
}
uint32_t amDelPoolSpare(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdDelPoolSpare, request, api::spare_request::kWireSize);
  }
  return RecordCall<api::spare_request::kWireSize>(block, request, [](auto s) { return api::amDelPoolSpare(0, s); });
}
uint32_t amChangeUnitNum(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdChangeUnitNum, request, api::lun_request::kWireSize);
  }
  return RecordCall<api::lun_request::kWireSize>(block, request,
                                          [](auto s) { return api::amChangeUnitNum(0, s); });
}
uint32_t amDownADrive(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdDownADrive, request, api::down_request::kWireSize, true);
  }
  return RecordCall<api::down_request::kWireSize>(block, request, [](auto s) {
    return api::amDownADrive(0, api::ConstBytes<api::down_request::kWireSize>(s));
  });
}
uint32_t amValidateCreateArrayDevices(uint8_t* block, uint8_t* definition, uint8_t* result) {
  if (remote::IsRemoteBlock(block)) return remote::ValidateCreateArrayDevices(block, definition, result);
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!definition || !result) return api::kStatusBadParameter;
  return Local(api::amValidateCreateArrayDevices(0, CSpan<api::create_request::kSize>(definition),
                                                 Span<api::validation::kSize>(result)));
}

uint32_t vxmSubmitJob(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdSubmitJob, request, api::job_request::kWireSize);
  }
  return RecordCall<api::job_request::kWireSize>(block, request, [](auto s) { return api::vxmSubmitJob(0, s); });
}
uint32_t vxmModifySched(uint8_t* block, uint8_t* schedule) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdModifySched, schedule, api::schedule_request::kWireSize);
  }
  return RecordCall<api::schedule_request::kWireSize>(block, schedule, [](auto s) { return api::vxmModifySched(0, s); });
}
uint32_t vxmChangePriority(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdChangePriority, request, api::priority_request::kWireSize);
  }
  return RecordCall<api::priority_request::kWireSize>(block, request,
                                        [](auto s) { return api::vxmChangePriority(0, s); });
}
uint32_t vxmDeleteJob(uint8_t* block, uint32_t job) {
  if (remote::IsRemoteBlock(block)) return remote::WordCommand(block, api::kCmdDeleteJob, job);
  if (!LocalBlock(block)) return kStatusConnectionLost;
  return Local(api::vxmDeleteJob(0, job));
}
uint32_t vxmAbortJob(uint8_t* block, uint32_t job) {
  if (remote::IsRemoteBlock(block)) return remote::WordCommand(block, api::kCmdAbortJob, job);
  if (!LocalBlock(block)) return kStatusConnectionLost;
  return Local(api::vxmAbortJob(0, job));
}
uint32_t vxmGetJob(uint8_t* block, uint8_t* job) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdGetJob, job, api::job::kWireSize);
  }
  return RecordCall<api::job::kWireSize>(block, job, [](auto s) { return api::vxmGetJob(0, s); });
}
uint32_t vxmGetNextJob(uint8_t* block, uint8_t* job) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdGetNextJob, job, api::job::kWireSize);
  }
  return RecordCall<api::job::kWireSize>(block, job, [](auto s) { return api::vxmGetNextJob(0, s); });
}
uint32_t vxmPercentComplete(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdPercentComplete, request, api::percent_request::kWireSize);
  }
  return RecordCall<api::percent_request::kWireSize>(block, request,
                                               [](auto s) { return api::vxmPercentComplete(0, s); });
}

uint32_t vxmPauseChannelIO(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdPauseChannelIO, request, api::pause_request::kWireSize);
  }
  return RecordCall<api::pause_request::kWireSize>(block, request,
                                            [](auto s) { return api::vxmPauseChannelIO(0, s); });
}
uint32_t vxmRescanSCSI(uint8_t* block) {
  if (remote::IsRemoteBlock(block)) return remote::PlainCommand(block, api::kCmdRescanSCSI);
  if (!LocalBlock(block)) return kStatusConnectionLost;
  return Local(api::vxmRescanSCSI(0));
}
uint32_t vxmGetTimeStamp(uint8_t* block, uint32_t* stamp) {
  if (remote::IsRemoteBlock(block)) return remote::GetTimeStamp(block, stamp);
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!stamp) return api::kStatusBadParameter;
  return Local(api::vxmGetTimeStamp(0, stamp));
}
uint32_t vxmCheckPartition(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) return remote::CheckPartition(block, request);
  return RecordCall<api::partition_request::kWireSize>(block, request,
                                              [](auto s) { return api::vxmCheckPartition(0, s); });
}
uint32_t vxmGetCacheInfo(uint8_t* block, uint8_t* settings) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdGetCacheInfo, settings, api::cache_settings::kWireSize);
  }
  return RecordCall<api::cache_settings::kWireSize>(block, settings, [](auto s) { return api::vxmGetCacheInfo(0, s); });
}
uint32_t vxmSetCacheInfo(uint8_t* block, uint8_t* settings) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdSetCacheInfo, settings, api::cache_settings::kWireSize);
  }
  return RecordCall<api::cache_settings::kWireSize>(block, settings, [](auto s) { return api::vxmSetCacheInfo(0, s); });
}
uint32_t vxmEnableDisableCache(uint8_t* block, uint8_t* request, uint32_t mode) {
  if (remote::IsRemoteBlock(block)) return remote::EnableDisableCache(block, request, mode);
  return RecordCall<api::cache_switch::kRecordSize>(block, request, [mode](auto s) {
    return api::vxmEnableDisableCache(0, api::ConstBytes<api::cache_switch::kRecordSize>(s), mode);
  });
}
uint32_t vxmGetCacheStatistics(uint8_t* block, uint8_t* statistics) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdGetCacheStatistics, statistics, api::cache_statistics::kSize);
  }
  return RecordCall<api::cache_statistics::kSize>(block, statistics,
                                               [](auto s) { return api::vxmGetCacheStatistics(0, s); });
}
uint32_t vxmGetProfilerStatistics(uint8_t* block, uint8_t* statistics) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdGetProfilerStatistics, statistics, api::profiler::kSize);
  }
  return RecordCall<api::profiler::kSize>(
      block, statistics, [](auto s) { return api::vxmGetProfilerStatistics(0, s); });
}
uint32_t vxmSetCacheBias(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) {
    return remote::RecordCommand(block, api::kCmdSetCacheBias, request, api::cache_bias::kWireSize, true);
  }
  return RecordCall<api::cache_bias::kWireSize>(block, request, [](auto s) {
    return api::vxmSetCacheBias(0, api::ConstBytes<api::cache_bias::kWireSize>(s));
  });
}

uint32_t vxmGetNextServerLogEntry(uint8_t* block, uint32_t mode, uint32_t* cursor, uint8_t* entry) {
  if (remote::IsRemoteBlock(block)) return remote::GetNextServerLogEntry(block, mode, cursor, entry);
  if (!cursor) return api::kStatusBadParameter;
  return RecordCall<api::log_entry::kSize>(block, entry, [&](auto s) {
    return api::vxmGetNextServerLogEntry(0, mode, cursor, s);
  });
}
uint32_t vxmGetServerLogEntry(uint8_t* block, uint32_t word0, uint32_t word1, uint8_t* entry) {
  if (remote::IsRemoteBlock(block)) return remote::GetServerLogEntry(block, word0, word1, entry);
  return RecordCall<api::log_entry::kSize>(block, entry, [&](auto s) {
    return api::vxmGetServerLogEntry(0, word0, word1, s);
  });
}
uint32_t vxmClearServerLog(uint8_t* block) {
  if (remote::IsRemoteBlock(block)) return remote::PlainCommand(block, api::kCmdClearServerLog);
  if (!LocalBlock(block)) return kStatusConnectionLost;
  return Local(api::vxmClearServerLog(0));
}
uint32_t vxmGetNumberOfRecordsInServerLog(uint8_t* block, uint32_t* count) {
  if (remote::IsRemoteBlock(block)) return remote::GetNumberOfRecordsInServerLog(block, count);
  if (!LocalBlock(block)) return kStatusConnectionLost;
  if (!count) return api::kStatusBadParameter;
  return Local(api::vxmGetNumberOfRecordsInServerLog(0, count));
}
uint32_t vxmGetNextEvent(uint8_t* block, uint32_t* cursor, uint8_t* event) {
  if (remote::IsRemoteBlock(block)) return remote::GetNextEvent(block, cursor, event);
  if (!cursor) return api::kStatusBadParameter;
  return EventCall(block, event, [&](api::ApiEvent* e) { return api::vxmGetNextEvent(0, cursor, e); });
}
uint32_t vxmGetLastEvent(uint8_t* block, uint32_t* cursor, uint8_t* event) {
  if (remote::IsRemoteBlock(block)) return remote::GetLastEvent(block, cursor, event);
  if (!cursor) return api::kStatusBadParameter;
  return EventCall(block, event, [&](api::ApiEvent* e) { return api::vxmGetLastEvent(0, cursor, e); });
}

// ---- Sessions. ----

uint32_t rmOpenSession(const uint8_t* open_argument, VxmSessionRecord* session) {
  if (!open_argument || !session) return api::kStatusBadParameter;
  const std::string transport = platform::LoadText(open_argument, vxmapi::kOpenTransportSize);
  const std::string name = platform::LoadText(open_argument + vxmapi::kOpenName, vxmapi::kOpenNameSize);
  // Servers on other machines are reached over TCP through the command relay.
  if (transport != "TCP") return kStatusConnectionLost;
  if (!vxmapi::IsLocalName(name)) return remote::OpenSession(transport, name, session);
  if (uint32_t status = EnsureConnected(); status != kStatusOk) return status;
  vxmapi::FillLocalSession(*session, transport, name);
  return kStatusOk;
}

uint32_t rmCloseSession(VxmSessionRecord session) {
  if (remote::IsRemoteSession(session.bytes)) return remote::CloseSession(session);
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmChangeTimeout(VxmSessionRecord session, uint32_t seconds) {
  if (remote::IsRemoteSession(session.bytes)) return remote::ChangeTimeout(session, seconds);
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmChangeRetryTimeout(VxmSessionRecord session, uint32_t seconds) {
  if (remote::IsRemoteSession(session.bytes)) return remote::ChangeRetryTimeout(session, seconds);
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmServerLogin(VxmSessionRecord session, uint32_t* handle, const uint8_t* login) {
  if (remote::IsRemoteSession(session.bytes)) return remote::ServerLogin(session, handle, login);
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!handle || !login) return api::kStatusBadParameter;
  *handle = kLocalHandle;
  return kStatusOk;
}
uint32_t rmServerLogout(VxmSessionRecord session, uint32_t handle) {
  if (remote::IsRemoteSession(session.bytes)) return remote::ServerLogout(session, handle);
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmNotifyActive(VxmSessionRecord session, uint32_t handle, const uint8_t* console_address,
                        uint32_t* last_event) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::NotifyActive(session, handle, console_address, last_event);
  }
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
uint32_t rmNotifyRemoveActive(VxmSessionRecord session, uint32_t handle, const uint8_t* console_address) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::NotifyRemoveActive(session, handle, console_address);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  return console_address ? kStatusOk : api::kStatusBadParameter;
}
uint32_t rmNotifyAddEntry(VxmSessionRecord session, uint32_t handle, const uint8_t* address) {
  if (remote::IsRemoteSession(session.bytes)) return remote::NotifyAddEntry(session, handle, address);
  return LocalRecord(session) ? kStatusNotOnLocalServer : kStatusConnectionLost;
}
uint32_t rmNotifyRemoveEntry(VxmSessionRecord session, uint32_t handle, const uint8_t* address) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::NotifyRemoveEntry(session, handle, address);
  }
  return LocalRecord(session) ? kStatusNotOnLocalServer : kStatusConnectionLost;
}
uint32_t rmGetNextNotifyEntry(VxmSessionRecord session, uint32_t handle, int32_t* index,
                              uint8_t* address) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::GetNextNotifyEntry(session, handle, index, address);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (index) *index = -1;
  return api::kStatusEndOfEnumeration;
}
uint32_t rmSetReadOnlyPrivilege(VxmSessionRecord session, uint32_t handle) {
  if (remote::IsRemoteSession(session.bytes)) return remote::SetReadOnlyPrivilege(session, handle);
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmSetReadWritePrivilege(VxmSessionRecord session, uint32_t handle, const char* password) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::SetReadWritePrivilege(session, handle, password);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  // The local service has no access password of its own.
  return password ? kStatusOk : api::kStatusBadParameter;
}
uint32_t rmChangePassword(VxmSessionRecord session, uint32_t handle, const char* old_password,
                          const char* new_password) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::ChangePassword(session, handle, old_password, new_password);
  }
  return LocalRecord(session) ? kStatusNotOnLocalServer : kStatusConnectionLost;
}
uint32_t rmGuestManagement(VxmSessionRecord session, uint32_t handle, uint16_t operation,
                           uint32_t* value) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::GuestManagement(session, handle, operation, value);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!value) return api::kStatusBadParameter;
  if (operation == 1) {
    *value = 1;  // guests are allowed on this machine
    return kStatusOk;
  }
  return kStatusNotOnLocalServer;
}

}  // extern "C"
