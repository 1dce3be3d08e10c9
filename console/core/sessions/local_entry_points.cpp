#include "console/core/sessions/local_entry_points.h"

#include <cstring>

#include "api/service_records.h"
#include "api/vxm_client.h"

namespace vmr::console {

namespace {

template <size_t N>
api::Bytes<N> S(uint8_t* p) {
  return api::Bytes<N>(p, N);
}
template <size_t N>
api::ConstBytes<N> C(const uint8_t* p) {
  return api::ConstBytes<N>(p, N);
}

// The caller's byte buffers are copied through the library's record types.
template <typename Record, typename Fn>
uint32_t Through(uint8_t* caller, Fn fn) {
  Record r{};
  std::memcpy(r.data(), caller, r.size());
  uint32_t status = fn(&r);
  if (status == 0) std::memcpy(caller, r.data(), r.size());
  return status;
}

VxmEntryPoints Make() {
  VxmEntryPoints t = StubEntryPoints();
  t.local_only = true;
  t.vxmApiInitialize = [](uint32_t flags, uint16_t* major, uint16_t* minor, void*, void*) {
    return api::vxmApiInitialize(flags, major, minor);
  };
  t.vxmGetServerInfo = [](uint8_t*, uint8_t* r) { return api::vxmGetServerInfo(0, S<api::server_info::kSize>(r)); };
  t.vxmGetNextPhysicalComponent = [](uint8_t*, uint32_t* c, uint8_t* rec, uint32_t* size) {
    return Through<api::ApiComponent>(rec, [&](api::ApiComponent* x) { return api::vxmGetNextPhysicalComponent(0, c, x, size); });
  };
  t.vxmGetNextLogicalComponent = [](uint8_t*, uint32_t* c, uint8_t* rec, uint32_t* size) {
    return Through<api::ApiComponent>(rec, [&](api::ApiComponent* x) { return api::vxmGetNextLogicalComponent(0, c, x, size); });
  };
  t.vxmGetPhysicalComponent = [](uint8_t*, uint32_t i, uint8_t* rec, uint32_t* size) {
    return Through<api::ApiComponent>(rec, [&](api::ApiComponent* x) { return api::vxmGetPhysicalComponent(0, i, x, size); });
  };
  t.vxmGetLogicalComponent = [](uint8_t*, uint32_t i, uint8_t* rec, uint32_t* size) {
    return Through<api::ApiComponent>(rec, [&](api::ApiComponent* x) { return api::vxmGetLogicalComponent(0, i, x, size); });
  };
  t.vxmGetNextPhysicalConnection = [](uint8_t*, uint32_t* c, uint8_t* rec) {
    return Through<api::ApiConnection>(rec, [&](api::ApiConnection* x) { return api::vxmGetNextPhysicalConnection(0, c, x); });
  };
  t.vxmGetNextLogicalConnection = [](uint8_t*, uint32_t* c, uint8_t* rec) {
    return Through<api::ApiConnection>(rec, [&](api::ApiConnection* x) { return api::vxmGetNextLogicalConnection(0, c, x); });
  };
  t.vxmGetPhysicalConnection = [](uint8_t*, uint32_t i, uint8_t* rec) {
    return Through<api::ApiConnection>(rec, [&](api::ApiConnection* x) { return api::vxmGetPhysicalConnection(0, i, x); });
  };
  t.vxmGetLogicalConnection = [](uint8_t*, uint32_t i, uint8_t* rec) {
    return Through<api::ApiConnection>(rec, [&](api::ApiConnection* x) { return api::vxmGetLogicalConnection(0, i, x); });
  };
  t.amCreateArray = [](uint8_t*, uint8_t* r) { return api::amCreateArray(0, S<api::create_request::kSize>(r)); };
  t.amDeleteArray = [](uint8_t*, uint8_t* r) { return api::amDeleteArray(0, C<api::array_request::kWireSize>(r)); };
  t.amCreateSpare = [](uint8_t*, uint8_t* r) { return api::amCreateSpare(0, S<api::spare_request::kWireSize>(r)); };
  t.amDeleteSpare = [](uint8_t*, uint8_t* r) { return api::amDeleteSpare(0, S<api::spare_request::kWireSize>(r)); };
  t.amReactivateArray = [](uint8_t*, uint8_t* r) { return api::amReactivateArray(0, C<api::array_request::kWireSize>(r)); };
  t.amChangeAlias = [](uint8_t*, uint8_t* r) { return api::amChangeAlias(0, S<api::alias_request::kWireSize>(r)); };
  t.amBlinkLight = [](uint8_t*, uint8_t* r) { return api::amBlinkLight(0, S<api::blink_request::kWireSize>(r)); };
  t.amAddPoolSpare = [](uint8_t*, uint8_t* r) { return api::amAddPoolSpare(0, C<api::spare_request::kWireSize>(r)); };
  t.amDelPoolSpare = [](uint8_t*, uint8_t* r) { return api::amDelPoolSpare(0, S<api::spare_request::kWireSize>(r)); };
  t.amChangeUnitNum = [](uint8_t*, uint8_t* r) { return api::amChangeUnitNum(0, S<api::lun_request::kWireSize>(r)); };
  t.amDownADrive = [](uint8_t*, uint8_t* r) { return api::amDownADrive(0, C<api::down_request::kWireSize>(r)); };
  t.amValidateCreateArrayDevices = [](uint8_t*, uint8_t* d, uint8_t* r) {
    return api::amValidateCreateArrayDevices(0, C<api::create_request::kSize>(d), S<api::validation::kSize>(r));
  };
  t.vxmSubmitJob = [](uint8_t*, uint8_t* r) { return api::vxmSubmitJob(0, S<api::job_request::kWireSize>(r)); };
  t.vxmModifySched = [](uint8_t*, uint8_t* r) { return api::vxmModifySched(0, S<api::schedule_request::kWireSize>(r)); };
  t.vxmChangePriority = [](uint8_t*, uint8_t* r) { return api::vxmChangePriority(0, S<api::priority_request::kWireSize>(r)); };
  t.vxmDeleteJob = [](uint8_t*, uint32_t j) { return api::vxmDeleteJob(0, j); };
  t.vxmAbortJob = [](uint8_t*, uint32_t j) { return api::vxmAbortJob(0, j); };
  t.vxmGetJob = [](uint8_t*, uint8_t* r) { return api::vxmGetJob(0, S<api::job::kWireSize>(r)); };
  t.vxmGetNextJob = [](uint8_t*, uint8_t* r) { return api::vxmGetNextJob(0, S<api::job::kWireSize>(r)); };
  t.vxmPercentComplete = [](uint8_t*, uint8_t* r) { return api::vxmPercentComplete(0, S<api::percent_request::kWireSize>(r)); };
  t.vxmPauseChannelIO = [](uint8_t*, uint8_t* r) { return api::vxmPauseChannelIO(0, S<api::pause_request::kWireSize>(r)); };
  t.vxmRescanSCSI = [](uint8_t*) { return api::vxmRescanSCSI(0); };
  t.vxmGetTimeStamp = [](uint8_t*, uint32_t* s) { return api::vxmGetTimeStamp(0, s); };
  t.vxmCheckPartition = [](uint8_t*, uint8_t* r) { return api::vxmCheckPartition(0, S<api::partition_request::kWireSize>(r)); };
  t.vxmGetCacheInfo = [](uint8_t*, uint8_t* r) { return api::vxmGetCacheInfo(0, S<api::cache_settings::kWireSize>(r)); };
  t.vxmSetCacheInfo = [](uint8_t*, uint8_t* r) { return api::vxmSetCacheInfo(0, S<api::cache_settings::kWireSize>(r)); };
  t.vxmEnableDisableCache = [](uint8_t*, uint8_t* r, uint32_t m) { return api::vxmEnableDisableCache(0, C<api::cache_switch::kRecordSize>(r), m); };
  t.vxmGetCacheStatistics = [](uint8_t*, uint8_t* r) { return api::vxmGetCacheStatistics(0, S<api::cache_statistics::kSize>(r)); };
  t.vxmGetProfilerStatistics = [](uint8_t*, uint8_t* r) { return api::vxmGetProfilerStatistics(0, S<api::profiler::kSize>(r)); };
  t.vxmSetCacheBias = [](uint8_t*, uint8_t* r) { return api::vxmSetCacheBias(0, C<api::cache_bias::kWireSize>(r)); };
  t.vxmGetNextServerLogEntry = [](uint8_t*, uint32_t m, uint32_t* c, uint8_t* e) {
    return api::vxmGetNextServerLogEntry(0, m, c, S<api::log_entry::kSize>(e));
  };
  t.vxmGetServerLogEntry = [](uint8_t*, uint32_t a, uint32_t b, uint8_t* e) {
    return api::vxmGetServerLogEntry(0, a, b, S<api::log_entry::kSize>(e));
  };
  t.vxmClearServerLog = [](uint8_t*) { return api::vxmClearServerLog(0); };
  t.vxmGetNumberOfRecordsInServerLog = [](uint8_t*, uint32_t* c) { return api::vxmGetNumberOfRecordsInServerLog(0, c); };
  t.vxmGetNextEvent = [](uint8_t*, uint32_t* c, uint8_t* rec) {
    return Through<api::ApiEvent>(rec, [&](api::ApiEvent* x) { return api::vxmGetNextEvent(0, c, x); });
  };
  t.vxmGetLastEvent = [](uint8_t*, uint32_t* c, uint8_t* rec) {
    return Through<api::ApiEvent>(rec, [&](api::ApiEvent* x) { return api::vxmGetLastEvent(0, c, x); });
  };
  return t;
}

}  // namespace

const VxmEntryPoints& LocalEntryPoints() {
  static const VxmEntryPoints table = Make();
  return table;
}

}  // namespace vmr::console
