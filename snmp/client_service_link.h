// The service link over the array-service client library of this process.
#pragma once

#include <chrono>

#include "snmp/service_link.h"

namespace vmr::snmp {

class ClientServiceLink : public ServiceLink {
 public:
  uint32_t Initialize() override;
  uint32_t Terminate() override;
  uint32_t GetGlobalPath(std::string* path) override;
  uint32_t GetTimeStamp(uint32_t* stamp) override;
  uint32_t GetNextComponent(ComponentTable table, uint32_t* cursor,
                            api::ApiComponent* record) override;
  uint32_t GetComponent(ComponentTable table, uint32_t index, api::ApiComponent* record) override;
  uint32_t GetNextConnection(ConnectionTable table, uint32_t* cursor,
                             api::ApiConnection* record) override;
  uint32_t GetProfilerStatistics(
      std::span<uint8_t, api::profiler::kSize> record) override;
  uint32_t RegisterEventCallbackAll(api::EventCallback callback) override;
  uint32_t UnregisterEventCallback() override;

  // Every wait on the service of this process ends (the calls fail), once `grace` has
  // passed, until ResumeWaits.
  void CutWaits(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
  void ResumeWaits();
};

}  // namespace vmr::snmp
