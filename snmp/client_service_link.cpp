/*
 * Forwards each ServiceLink call to the array-service client library. Every call that takes a
 * session passes the same fixed session value. Component reads send the record size in and choose
 * the physical or logical library call by table. Connection reads choose among three library
 * calls. CutWaits and ResumeWaits pass straight through to the library's wait control.
 */
#include "snmp/client_service_link.h"

#include <vector>

namespace vmr::snmp {

namespace {
// The agent connects with this flag word.
constexpr uint32_t kAgentInitFlags = 32;
// The single session value given to every session-taking call below.
constexpr api::Session kSession = 0;
}  // namespace

uint32_t ClientServiceLink::Initialize() {
  // The library writes its version into major and minor, which are then dropped; only the status
  // is returned.
  uint16_t major = 0, minor = 0;
  return api::vxmApiInitialize(kAgentInitFlags, &major, &minor);
}

uint32_t ClientServiceLink::Terminate() { return api::vxmApiTerminate(); }

uint32_t ClientServiceLink::GetGlobalPath(std::string* path) {
  // The buffer is one byte past the reply maximum and zero-filled, and the path is read up to its
  // first NUL. *path changes only when the status is kStatusOk.
  std::vector<char> buffer(api::kPathReplyMax + 1, '\0');
  uint32_t status = api::vxmGetGlobalPath(buffer.data(), buffer.size());
  if (status == api::kStatusOk) *path = std::string(buffer.data());
  return status;
}

uint32_t ClientServiceLink::GetTimeStamp(uint32_t* stamp) {
  return api::vxmGetTimeStamp(kSession, stamp);
}

uint32_t ClientServiceLink::GetNextComponent(ComponentTable table, uint32_t* cursor,
                                             api::ApiComponent* record) {
  // The size goes in as the full record size. Whatever the library leaves in it afterwards is not
  // looked at.
  uint32_t size = api::kComponentSize;
  return table == ComponentTable::kPhysical
             ? api::vxmGetNextPhysicalComponent(kSession, cursor, record, &size)
             : api::vxmGetNextLogicalComponent(kSession, cursor, record, &size);
}

uint32_t ClientServiceLink::GetComponent(ComponentTable table, uint32_t index,
                                         api::ApiComponent* record) {
  uint32_t size = api::kComponentSize;
  return table == ComponentTable::kPhysical
             ? api::vxmGetPhysicalComponent(kSession, index, record, &size)
             : api::vxmGetLogicalComponent(kSession, index, record, &size);
}

uint32_t ClientServiceLink::GetNextConnection(ConnectionTable table, uint32_t* cursor,
                                              api::ApiConnection* record) {
  switch (table) {
    case ConnectionTable::kPhysical:
      return api::vxmGetNextPhysicalConnection(kSession, cursor, record);
    case ConnectionTable::kLogical:
      return api::vxmGetNextLogicalConnection(kSession, cursor, record);
    case ConnectionTable::kPhysicalToLogical:
      return api::vxmGetNextPhysLogConnection(kSession, cursor, record);
  }
  // Reached only for a value outside the three enumerators. Such a value is answered as not
  // connected.
  return api::kStatusNotConnected;
}

uint32_t ClientServiceLink::GetProfilerStatistics(
    std::span<uint8_t, api::profiler::kSize> record) {
  return api::vxmGetProfilerStatistics(kSession, record);
}

uint32_t ClientServiceLink::RegisterEventCallbackAll(api::EventCallback callback) {
  return api::vxmRegisterEventCallbackAll(0, 0, std::move(callback));
}

uint32_t ClientServiceLink::UnregisterEventCallback() {
  return api::vxmUnregisterEventCallback(0, 0, 0);
}

void ClientServiceLink::CutWaits(std::chrono::milliseconds grace) {
  // The grace period reaches the library in whole milliseconds, narrowed to 32 bits.
  api::vxmCutWaits(static_cast<uint32_t>(grace.count()));
}

void ClientServiceLink::ResumeWaits() { api::vxmResumeWaits(); }

}  // namespace vmr::snmp
