// The profiler's values (command 54): figures for a physical component that grow with
// the service's time, different for each component, selector and sub-selector.
#pragma once

#include <cstdint>

#include "arraysvc/component_tables.h"

namespace vmr::arraysvc {

// 0 with the value, kStatusNoSuchComponent when no physical component of `kind` has
// `index`, or kStatusBadParameter for a selector outside 2..7 or a sub-selector above 12.
uint32_t ProfilerValue(const ComponentTables& tables, uint32_t now, uint32_t index,
                       uint32_t kind, uint32_t selector, uint32_t sub, uint32_t* value);

}  // namespace vmr::arraysvc
