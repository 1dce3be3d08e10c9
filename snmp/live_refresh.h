// The refresh operations of the MIB: values fetched from the service (or the
// clock) at the moment a column is read: controller up-time, operational and
// predictive-failure states, the overall status and performance statistics.
// Called under the MIB mutex, like every access to the store.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "snmp/diag_log.h"
#include "snmp/mib_access.h"
#include "snmp/mib_store.h"
#include "snmp/service_link.h"
#include "snmp/table_loader.h"

namespace vmr::snmp {

class LiveRefresh : public RowRefresher {
 public:
  // `tables` are those of the last load (their stamp and physical connections);
  // `start` is the agent's start on the current clock.
  LiveRefresh(ServiceLink& service, MibStore& store, const LoadedTables& tables, DiagLog& log,
              platform::Clock::TimePoint start)
      : service_(service), store_(store), tables_(tables), log_(log), start_(start) {}

  void Refresh(int group, MibRow& row, uint32_t column) override;

  // Seconds from the agent's start to now.
  int32_t SecondsSinceStart() const;

 private:
  void RefreshOperational(MibRow& row, uint32_t column);
  int32_t OperationalStatus(const MibRow& row);
  int32_t PredictiveStatus(const MibRow& row);
  int32_t AdapterStatus(uint32_t index, const char* not_adapter, const char* failure);
  void RefreshOverall(MibRow& scalar);
  void RefreshStatistics(MibRow& row, uint32_t column);

  ServiceLink& service_;
  MibStore& store_;
  const LoadedTables& tables_;
  DiagLog& log_;
  platform::Clock::TimePoint start_;
};

}  // namespace vmr::snmp
