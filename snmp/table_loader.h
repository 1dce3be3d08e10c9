// The five tables the MIB is built from, fetched whole from the service: physical
// and logical components, physical, logical and physical-to-logical connections,
// each in the order the service returned them. A load that meets a changed
// configuration (a connection that names no component, or the service's
// connection-lost status) starts again, at most 8 times.
#pragma once

#include <cstdint>
#include <vector>

#include "api/api_records.h"
#include "snmp/diag_log.h"
#include "snmp/service_link.h"

namespace vmr::snmp {

struct LoadedComponent {
  uint32_t index = 0;  // the cursor the service returned with it: the component index
  api::ApiComponent record{};
  uint16_t Kind() const;
};

struct LoadedConnection {
  uint32_t index = 0;
  api::ApiConnection record{};
  uint32_t Back() const;     // the upper component (for a channel, its adapter)
  uint32_t Forward() const;  // the lower component
};

struct LoadedTables {
  uint32_t stamp = 0;  // the configuration time stamp of the load
  std::vector<LoadedComponent> physical;
  std::vector<LoadedComponent> logical;
  std::vector<LoadedConnection> physical_connections;
  std::vector<LoadedConnection> logical_connections;
  std::vector<LoadedConnection> physical_to_logical;

  void Clear();
  const LoadedComponent* FindPhysical(uint32_t index) const;
  const LoadedComponent* FindLogical(uint32_t index) const;
};

inline constexpr int kMaxTableReloads = 8;

// true: loaded; false: failed (the tables are then empty). Everything is logged.
bool acyc_loadvxmgrtables(ServiceLink& service, DiagLog& log, LoadedTables* tables);

}  // namespace vmr::snmp
