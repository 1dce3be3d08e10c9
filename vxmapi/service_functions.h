// The service functions of the API, listed once for every place that implements
// them: the API library's local half (the array-service client library), its remote
// half (the command relay) and the local-only console's entry points.
//
// Each list is an X-macro; a user defines X and expands the list. Entries name the
// exported function, which is also the client library's function of the same
// arguments, then the command code. Entries are written with `api::` and expand where
// `api` names vmr::api.
#pragma once

#include <cstdint>
#include <cstring>

#include "api/api_records.h"
#include "api/service_records.h"
#include "api/vxm_client.h"

// Functions of one caller's record (the request block, then the record): the bytes
// sent from the start of the record, and the bytes answered into it (0: the record is
// only read, never written back).
//   X(name, code, request size, reply size)
#define VMR_VXM_RECORD_FUNCTIONS(X)                                                            \
  X(vxmGetServerInfo, api::kCmdGetServerInfo, api::server_info::kSize, api::server_info::kSize) \
  X(amCreateArray, api::kCmdCreateArray, api::create_request::kSize, api::create_request::kSize) \
  X(amDeleteArray, api::kCmdDeleteArray, api::array_request::kWireSize, 0)                      \
  X(amCreateSpare, api::kCmdCreateSpare, api::spare_request::kWireSize,                         \
    api::spare_request::kWireSize)                                                              \
  X(amDeleteSpare, api::kCmdDeleteSpare, api::spare_request::kWireSize,                         \
    api::spare_request::kWireSize)                                                              \
  X(amReactivateArray, api::kCmdReactivateArray, api::array_request::kWireSize, 0)              \
  X(amChangeAlias, api::kCmdChangeAlias, api::alias_request::kWireSize,                         \
    api::alias_request::kWireSize)                                                              \
  X(amBlinkLight, api::kCmdBlinkLight, api::blink_request::kWireSize,                           \
    api::blink_request::kWireSize)                                                              \
  X(amAddPoolSpare, api::kCmdAddPoolSpare, api::spare_request::kWireSize, 0)                    \
  X(amDelPoolSpare, api::kCmdDelPoolSpare, api::spare_request::kWireSize,                       \
    api::spare_request::kWireSize)                                                              \
  X(amChangeUnitNum, api::kCmdChangeUnitNum, api::lun_request::kWireSize,                       \
    api::lun_request::kWireSize)                                                                \
  X(amDownADrive, api::kCmdDownADrive, api::down_request::kWireSize, 0)                         \
  X(vxmSubmitJob, api::kCmdSubmitJob, api::job_request::kWireSize, api::job_request::kWireSize) \
  X(vxmModifySched, api::kCmdModifySched, api::schedule_request::kWireSize,                     \
    api::schedule_request::kWireSize)                                                           \
  X(vxmChangePriority, api::kCmdChangePriority, api::priority_request::kWireSize,               \
    api::priority_request::kWireSize)                                                           \
  X(vxmGetJob, api::kCmdGetJob, api::job::kWireSize, api::job::kWireSize)                       \
  X(vxmGetNextJob, api::kCmdGetNextJob, api::job::kWireSize, api::job::kWireSize)               \
  X(vxmPercentComplete, api::kCmdPercentComplete, api::percent_request::kWireSize,              \
    api::percent_request::kWireSize)                                                            \
  X(vxmPauseChannelIO, api::kCmdPauseChannelIO, api::pause_request::kWireSize,                  \
    api::pause_request::kWireSize)                                                              \
  X(vxmGetCacheInfo, api::kCmdGetCacheInfo, api::cache_settings::kWireSize,                     \
    api::cache_settings::kWireSize)                                                             \
  X(vxmSetCacheInfo, api::kCmdSetCacheInfo, api::cache_settings::kWireSize,                     \
    api::cache_settings::kWireSize)                                                             \
  X(vxmGetCacheStatistics, api::kCmdGetCacheStatistics, api::cache_statistics::kSize,           \
    api::cache_statistics::kSize)                                                               \
  X(vxmGetProfilerStatistics, api::kCmdGetProfilerStatistics, api::profiler::kSize,             \
    api::profiler::kSize)                                                                       \
  X(vxmSetCacheBias, api::kCmdSetCacheBias, api::cache_bias::kWireSize, 0)

// Functions of one word after the request block (a job number).
//   X(name, code)
#define VMR_VXM_WORD_FUNCTIONS(X) \
  X(vxmDeleteJob, api::kCmdDeleteJob) X(vxmAbortJob, api::kCmdAbortJob)

// Functions of the request block alone.
//   X(name, code)
#define VMR_VXM_PLAIN_FUNCTIONS(X) \
  X(vxmRescanSCSI, api::kCmdRescanSCSI) X(vxmClearServerLog, api::kCmdClearServerLog)

// Functions of a table's records, by a cursor (the next one after it) or an index, on
// the caller's record of the library's record type.
//   X(name, code)
#define VMR_VXM_NEXT_COMPONENT_FUNCTIONS(X)                                    \
  X(vxmGetNextPhysicalComponent, api::kCmdGetNextPhysicalComponent)            \
  X(vxmGetNextLogicalComponent, api::kCmdGetNextLogicalComponent)
#define VMR_VXM_COMPONENT_AT_FUNCTIONS(X)                                      \
  X(vxmGetPhysicalComponent, api::kCmdGetPhysicalComponent)                    \
  X(vxmGetLogicalComponent, api::kCmdGetLogicalComponent)
#define VMR_VXM_NEXT_CONNECTION_FUNCTIONS(X)                                   \
  X(vxmGetNextPhysicalConnection, api::kCmdGetNextPhysicalConnection)          \
  X(vxmGetNextLogicalConnection, api::kCmdGetNextLogicalConnection)
#define VMR_VXM_CONNECTION_AT_FUNCTIONS(X)                                     \
  X(vxmGetPhysicalConnection, api::kCmdGetPhysicalConnection)                  \
  X(vxmGetLogicalConnection, api::kCmdGetLogicalConnection)
#define VMR_VXM_EVENT_FUNCTIONS(X) \
  X(vxmGetNextEvent, api::kCmdGetNextEvent) X(vxmGetLastEvent, api::kCmdGetLastEvent)

namespace vmr::vxmapi {

// Runs the client library's `call` on the caller's record of `Request` bytes, in place.
// A record the function only reads is passed as such.
template <size_t Request, size_t Reply, typename Call>
uint32_t OnRecord(uint8_t* record, Call call) {
  static_assert(Reply == 0 || Reply == Request, "a record is answered whole or not at all");
  return call(api::Bytes<Request>(record, Request));
}

// Runs the client library's `call` on a copy of the caller's record of the library's
// record type (component, connection, event); the copy goes back on status 0.
template <typename Record, typename Call>
uint32_t ThroughCopy(uint8_t* caller, Call call) {
  Record copy{};
  std::memcpy(copy.data(), caller, copy.size());
  const uint32_t status = call(&copy);
  if (status == 0) std::memcpy(caller, copy.data(), copy.size());
  return status;
}

}  // namespace vmr::vxmapi
