/*
 * Computes MIB column values at the moment they are read. Refresh dispatches on the row's
 * RefreshOp: to the clock, to a per-component status fetched from the service, to an overall
 * status derived from every operational-state row, or to one profiler statistic. Each service
 * request carries the configuration stamp of the last table load. Each fetched state is mapped
 * twice, first from the component's raw state to a status, then to the value stored in the column.
 */
#include "snmp/live_refresh.h"

#include <chrono>

#include "api/component_record.h"
#include "api/service_records.h"
#include "platform/bytes.h"

namespace vmr::snmp {

namespace {

using platform::LoadU32;
using platform::LoadU8;
namespace comp = api::comp;

constexpr uint32_t kOperationalColumn = 10;
constexpr uint32_t kPredictiveColumn = 11;

// How a fetched status is stored in column 10 and column 11.
int32_t StoreOperational(int32_t r) {
  // Trace: a status of 1 is stored as 3, 5 as 1, and anything unlisted, 4 included, as 2.
  switch (r) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 5;
    case 5: return 1;
    default: return 2;
  }
}

int32_t StorePredictive(int32_t r) {
  // A status of 1 is stored as 4, 2 as 5, 4 as 3, and anything else, 3 included, as 2.
  switch (r) {
    case 1: return 4;
    case 2: return 5;
    case 4: return 3;
    default: return 2;
  }
}

int32_t MapAdapterState(uint32_t state) {
  // Raw adapter state 0 gives 1, 1 gives 3, and any other state gives 4.
  switch (state) {
    case 0: return 1;
    case 1: return 3;
    default: return 4;
  }
}

int32_t MapDeviceState(uint32_t state) {
  switch (state) {
    case 0:
    case 4: return 3;
    case 1:
    case 2: return 1;
    case 3: return 5;
    case 5:
    case 7:
    case 8: return 2;
    default: return 4;
  }
}

int32_t MapArrayState(uint32_t state) {
  switch (state) {
    case 0:
    case 6: return 2;
    case 1: return 3;
    case 2:
    case 3: return 1;
    default: return 4;
  }
}

}  // namespace

int32_t LiveRefresh::SecondsSinceStart() const {
  auto elapsed = platform::CurrentClock().Now() - start_;
  // Truncated to whole seconds and narrowed to int32.
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void LiveRefresh::Refresh(int group, MibRow& row, uint32_t column) {
  switch (row.refresh) {
    case RefreshOp::kNone: break;
    case RefreshOp::kSecondsSinceStart:
      // Only column 5 is refreshed for this op; reads of other columns keep their stored values.
      if (column == 5) row.columns[5] = MibValue::Int(SecondsSinceStart());
      break;
    case RefreshOp::kOperationalState: RefreshOperational(row, column); break;
    case RefreshOp::kOverallStatus: RefreshOverall(row); break;
    case RefreshOp::kPerformanceStats: RefreshStatistics(row, column); break;
  }
  (void)group;
}

void LiveRefresh::RefreshOperational(MibRow& row, uint32_t column) {
  if (column == kOperationalColumn) {
    row.columns[kOperationalColumn] = MibValue::Int(StoreOperational(OperationalStatus(row)));
  } else if (column == kPredictiveColumn) {
    row.columns[kPredictiveColumn] = MibValue::Int(StorePredictive(PredictiveStatus(row)));
  } else {
    // Any other column resets the fixed columns: 3 to 6 become 2, and 7 to 9 become 0.
    for (int c = 3; c <= 6; ++c) row.columns[c] = MibValue::Int(2);
    for (int c = 7; c <= 9; ++c) row.columns[c] = MibValue::Int(0);
  }
}

int32_t LiveRefresh::AdapterStatus(uint32_t index, const char* not_adapter, const char* failure) {
  api::ApiComponent rec{};
  // The stamp of the last load goes into the request before the call; the result comes back in the
  // same record.
  platform::StoreU32(rec.data() + comp::kConfigStamp, tables_.stamp);
  uint32_t status = service_.GetComponent(ComponentTable::kPhysical, index, &rec);
  if (status != api::kStatusOk) {
    log_.Printf(failure, status);
    // Every failure path returns 4, which StoreOperational stores as 2.
    return 4;
  }
  if (comp::KindOf(rec.data()) != api::kKindAdapter) {
    log_.Printf(not_adapter, static_cast<int>(index));
    return 4;
  }
  return MapAdapterState(LoadU32(rec.data() + comp::adapter::kState));
}

int32_t LiveRefresh::OperationalStatus(const MibRow& row) {
  switch (row.kind) {
    case kOpHostAdapter:
      return AdapterStatus(row.component,
                           "Host adapter status requested, but index is not a host adapter: %d\n",
                           "VX Manager interface failure while fetching host adapter status: %x\n");
    case kOpDevice: {
      api::ApiComponent rec{};
      platform::StoreU32(rec.data() + comp::kConfigStamp, tables_.stamp);
      uint32_t status = service_.GetComponent(ComponentTable::kPhysical, row.component, &rec);
      if (status != api::kStatusOk) {
        log_.Printf("VX Manager interface failure while fetching device status: %x\n", status);
        return 4;
      }
      if (comp::KindOf(rec.data()) != api::kKindDevice) {
        log_.Printf("Device status requested, but index is not a device: %d\n",
                    static_cast<int>(row.component));
        return 4;
      }
      return MapDeviceState(LoadU32(rec.data() + comp::device::kState));
    }
    case kOpChannel:
      // The first physical connection whose forward end is this channel decides; its back end is
      // read as an adapter. With no match the result is 4.
      for (const LoadedConnection& c : tables_.physical_connections) {
        if (c.Forward() != row.component) continue;
        return AdapterStatus(c.Back(),
                             "Channel status requested, but associated index is not a host adapter: %d\n",
                             "VX Manager interface failure while fetching channel status: %x\n");
      }
      return 4;
    case kOpArray: {
      api::ApiComponent rec{};
      platform::StoreU32(rec.data() + comp::kConfigStamp, tables_.stamp);
      uint32_t status = service_.GetComponent(ComponentTable::kLogical, row.component, &rec);
      if (status != api::kStatusOk) {
        log_.Printf("VX Manager interface failure while fetching array status: %x\n", status);
        return 4;
      }
      if (comp::KindOf(rec.data()) != api::kKindArray) {
        log_.Printf("Array status requested, but index is not an array: %d\n",
                    static_cast<int>(row.component));
        return 4;
      }
      return MapArrayState(LoadU32(rec.data() + comp::array::kState));
    }
    default: return 4;  // enclosures and singles without a status device
  }
}

int32_t LiveRefresh::PredictiveStatus(const MibRow& row) {
  // Outcomes as stored by StorePredictive: not a device or no SMART capability, 4 then 3; a failed
  // fetch, 3 then 5; SMART ok, 1 then 4; failure predicted, 2 then 5.
  if (row.kind != kOpDevice) return 4;
  api::ApiComponent rec{};
  platform::StoreU32(rec.data() + comp::kConfigStamp, tables_.stamp);
  if (service_.GetComponent(ComponentTable::kPhysical, row.component, &rec) != api::kStatusOk)
    return 3;
  if (comp::KindOf(rec.data()) != api::kKindDevice) {
    log_.Printf("Device SMART status requested, but index is not a device: %d\n",
                static_cast<int>(row.component));
    return 3;
  }
  if ((LoadU8(rec.data() + comp::device::kCapabilities) & comp::kDevCapSmart) == 0) return 4;
  switch (LoadU8(rec.data() + comp::device::kSmartState)) {
    case comp::kSmartOk: return 1;
    case comp::kSmartFailurePredicted: return 2;
    default: return 3;
  }
}

void LiveRefresh::RefreshOverall(MibRow& scalar) {
  auto& rows = store_.Rows(kGroupOperationalState);
  // Both columns of every operational-state row are fetched afresh before they are combined.
  for (MibRow& r : rows) RefreshOperational(r, kOperationalColumn);
  for (MibRow& r : rows) RefreshOperational(r, kPredictiveColumn);
  // Starts at 1. Any stored operational 5 or 6 gives 3 and ends the scan. Operational 4 or
  // predictive 5 or 6 lowers the result to 2. Example: a device whose fetch fails stores
  // operational 2 and predictive 5, so the overall status becomes 2.
  int32_t status = 1;
  for (const MibRow& r : rows) {
    int32_t op = r.columns[kOperationalColumn].integer;
    int32_t pf = r.columns[kPredictiveColumn].integer;
    if (op == 5 || op == 6) {
      status = 3;
      break;
    }
    if (op == 4 || pf == 5 || pf == 6) status = 2;
  }
  scalar.columns[1] = MibValue::Int(status);
}

void LiveRefresh::RefreshStatistics(MibRow& row, uint32_t column) {
  // Column 1 and columns past the row are left alone.
  if (column < 2 || column >= row.columns.size()) return;
  uint32_t selector, sub;
  // Columns 2 to 5 use their own number as selector; 6 to 18 use selector 6 with sub 0 to 12; from
  // 19 on, selector 7 with sub column minus 19. Example: column 20 gives selector 7, sub 1.
  if (column <= 5) {
    selector = column;
    sub = 0;
  } else if (column <= 18) {
    selector = 6;
    sub = column - 6;
  } else {
    selector = 7;
    sub = column - 19;
  }
  std::array<uint8_t, api::profiler::kSize> rec{};
  uint8_t* p = rec.data();
  platform::StoreU32(p + api::profiler::kStamp, tables_.stamp);
  platform::StoreU32(p + api::profiler::kIndex, row.component);
  platform::StoreU32(p + api::profiler::kKind, row.component_kind);
  platform::StoreU32(p + api::profiler::kSelector, selector);
  platform::StoreU32(p + api::profiler::kSubSelector, sub);
  // On failure the column keeps its previous value.
  if (service_.GetProfilerStatistics(rec) == api::kStatusOk)
    row.columns[column] = MibValue::Int(static_cast<int32_t>(LoadU32(p + api::profiler::kValue)));
}

}  // namespace vmr::snmp
