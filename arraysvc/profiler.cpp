/*
 * Derives a profiler figure from the service's time, but only for an existing physical component
 * of the given kind.
 */
#include "arraysvc/profiler.h"

#include "api/component_record.h"
#include "api/service_records.h"

namespace vmr::arraysvc {

namespace c = api::comp;

uint32_t ProfilerValue(const ComponentTables& tables, uint32_t now, uint32_t index,
                       uint32_t kind, uint32_t selector, uint32_t sub, uint32_t* value) {
  bool found = false;
  for (const auto& [i, rec] : tables.physical)
    if (i == index && c::KindOf(rec.data()) == kind) found = true;
  if (!found) return api::kStatusNoSuchComponent;
  if (selector < 2 || selector > 7 || sub > 12) return api::kStatusBadParameter;
  // Example: now 1000, selector 2, sub 0 and index 5 give 100 × 27 + 505 = 3205, and the value
  // steps up every ten seconds.
  uint64_t t = now;
  *value = static_cast<uint32_t>((t / 10) * (selector * 13 + sub + 1) + index * 101) & 0x7fffffff;
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
