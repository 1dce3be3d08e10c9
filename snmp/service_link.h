// What the agent asks of the array-management service: one call per wire command
// it uses. The agent talks to the service only through this interface; the real
// one goes through the client library (client_service_link.h), tests use a fake.
//
// Every call returns the library's or the service's status (0 success) and writes
// its outputs only on success. Calls may come from several threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "api/api_records.h"
#include "api/vxm_client.h"

namespace vmr::snmp {

// The status the service answers when its configuration changed under an
// enumeration (the connection to the configuration was lost).
inline constexpr uint32_t kStatusConnectionLost = 0xa0008;

enum class ComponentTable { kPhysical, kLogical };
enum class ConnectionTable { kPhysical, kLogical, kPhysicalToLogical };

class ServiceLink {
 public:
  virtual ~ServiceLink() = default;

  // Connects and registers unless already connected.
  virtual uint32_t Initialize() = 0;
  virtual uint32_t Terminate() = 0;
  virtual uint32_t GetGlobalPath(std::string* path) = 0;
  virtual uint32_t GetTimeStamp(uint32_t* stamp) = 0;
  // `record` goes out as the request's component buffer (it carries the stamp).
  virtual uint32_t GetNextComponent(ComponentTable table, uint32_t* cursor,
                                    api::ApiComponent* record) = 0;
  virtual uint32_t GetComponent(ComponentTable table, uint32_t index,
                                api::ApiComponent* record) = 0;
  virtual uint32_t GetNextConnection(ConnectionTable table, uint32_t* cursor,
                                     api::ApiConnection* record) = 0;
  virtual uint32_t GetProfilerStatistics(
      std::span<uint8_t, api::profiler::kSize> record) = 0;
  // Delivers every event the service still holds, then the new ones, on the
  // library's event thread.
  virtual uint32_t RegisterEventCallbackAll(api::EventCallback callback) = 0;
  virtual uint32_t UnregisterEventCallback() = 0;
};

}  // namespace vmr::snmp
