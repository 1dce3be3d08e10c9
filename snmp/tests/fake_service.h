// A scripted array service for the agent's tests: component and connection
// tables built with small helpers, statuses to inject, and events handed to the
// registered callback on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "api/component_record.h"
#include "snmp/service_link.h"

namespace vmr::snmp::testing {

struct Item {
  uint32_t index;
  api::ApiComponent record;
};

class FakeService : public ServiceLink {
 public:
  // ---- The configuration. Indexes are unique across both tables. ----
  uint32_t AddServer();  // index 1, heads both tables
  uint32_t AddAdapter(const std::string& name, uint16_t major = 3, uint16_t minor = 2,
                      uint32_t state = api::comp::kAdapterOk);
  uint32_t AddChannel(uint32_t adapter, uint32_t max_devices = 15, uint16_t bus_width = 16);
  uint32_t AddDevice(uint32_t channel, uint16_t scsi_id, uint32_t blocks,
                     uint32_t state = api::comp::kDeviceOk, uint16_t peripheral = 0);
  uint32_t AddEnclosure(uint32_t channel, uint8_t type, const std::string& name,
                        uint8_t scsi_id = 6);
  uint32_t AddArray(const std::string& name, uint32_t raid_type, uint32_t members,
                    uint32_t group = 1, uint32_t state = api::comp::kArrayOk);
  uint32_t AddMember(uint32_t array, uint32_t device);
  uint32_t AddSingle(uint32_t device);
  uint32_t AddSpare(uint32_t device, uint32_t type, uint32_t group, uint32_t array);
  // A raw connection, for faults.
  void AddConnection(ConnectionTable table, uint32_t back, uint32_t forward);

  // Moves the configuration time stamp on, as a change or a new start of the service does.
  void MoveStamp() { ++stamp_; }

  Item* Physical(uint32_t index);
  Item* Logical(uint32_t index);

  // ---- Faults and answers. ----
  uint32_t initialize_status = api::kStatusOk;
  uint32_t stamp_status = api::kStatusOk;
  uint32_t register_status = api::kStatusOk;
  int connection_lost_passes = 0;  // physical enumerations that answer 0xa0008
  uint32_t component_status = api::kStatusOk;  // single fetches (commands 6, 7)
  uint32_t statistics_status = api::kStatusOk;
  uint32_t statistics_value = 0;
  std::string global_path;

  // ---- What happened. ----
  int time_stamp_calls = 0;
  int statistics_calls = 0;
  uint32_t last_selector = 0, last_sub_selector = 0, last_stat_index = 0, last_stat_kind = 0;
  bool registered() const { return static_cast<bool>(callback_); }
  // Hands an event to the registered callback, as the event thread would.
  void Deliver(const api::ApiEvent& event);

  // ServiceLink
  uint32_t Initialize() override { return initialize_status; }
  uint32_t Terminate() override { return api::kStatusOk; }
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

 private:
  uint32_t Add(std::vector<Item>& table, uint16_t kind);

  std::mutex mutex_;
  uint32_t next_index_ = 1;
  uint32_t stamp_ = 7;
  std::vector<Item> physical_, logical_;
  std::vector<api::ApiConnection> phys_conn_, log_conn_, phys_log_conn_;
  api::EventCallback callback_;
};

// An event of the given category, message file and number.
api::ApiEvent MakeEvent(uint16_t category, const std::string& file, uint32_t number,
                        uint8_t severity = api::kSevCritical, uint32_t component = 0);
// Appends a string argument (stored in the string area) or a number argument.
void AddStringArg(api::ApiEvent& event, const std::string& text);
void AddArg(api::ApiEvent& event, uint32_t type, uint32_t value);

}  // namespace vmr::snmp::testing
