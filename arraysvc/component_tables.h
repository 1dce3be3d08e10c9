// The service's component and connection tables, built from the model: the records
// that the enumeration commands answer, laid out by api/component_record.h.
//
// Tables are sorted by component index; a cursor is "the index of the last record
// answered", so the next record is the first one with a larger index, which stays
// right when the configuration changes between two calls. Connections are numbered
// from 1 in table order. The server (index 1) heads both component tables.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "api/api_records.h"
#include "arraysvc/model.h"

namespace vmr::arraysvc {

struct ComponentTables {
  std::vector<std::pair<uint32_t, api::ApiComponent>> physical;
  std::vector<std::pair<uint32_t, api::ApiComponent>> logical;
  std::vector<api::ApiConnection> physical_connections;
  std::vector<api::ApiConnection> logical_connections;
  std::vector<api::ApiConnection> phys_log_connections;
};

inline constexpr uint32_t kServerIndex = 1;

// Builds every table. `now` is the service's time (for job percentages already kept
// in the model it is not needed); `stamp` is written into every record.
ComponentTables BuildTables(const Model& model, uint32_t stamp);

// The record of one array as the tables would hold it (also used for checks).
api::ApiComponent ArrayRecord(const Model& model, const Array& array, uint32_t stamp);

// True for the RAID types that survive the loss of a member (and so can be rebuilt,
// verified and protected by spares).
bool IsRedundant(uint32_t raid_type);

// True for the device states in which a drive serves I/O.
bool IsHealthy(uint32_t device_state);

// True when `drive` holds a whole member of `array`. A spare or a new member may be
// larger than the members, never smaller: every member would be cut to its size.
bool HoldsAMember(const Device& drive, const Array& array);

// The letter that names a channel by its number (A for 0; A too beyond Z).
char ChannelLetter(uint8_t number);

// Array state and offline reason as the service reports them.
struct ArrayStatus {
  uint32_t state = 0;
  uint32_t offline_reason = 0;
};
ArrayStatus StatusOf(const Model& model, const Array& array);

// Unused adapter cache in 4 KB units.
uint32_t UnusedCacheUnits(const Model& model, const Adapter& adapter);

// Capacity of an array in MB.
uint32_t CapacityMb(const Array& array);

}  // namespace vmr::arraysvc
