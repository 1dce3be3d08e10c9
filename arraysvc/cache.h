// The arrays' cache and the adapters' cache mode by command: an array's cache
// settings (read, written, switched off), the adapter's cache bias, and the cache
// statistics, counters that grow with the service's time.
//
// A view over the shared state; each operation returns 0 or a service status code and
// changes nothing when it fails. Only arrays (kind api::kKindArray) on an adapter that
// caches have cache settings.
#pragma once

#include <cstdint>

#include "arraysvc/controller_state.h"

namespace vmr::arraysvc {

class Cache {
 public:
  explicit Cache(ControllerState& state) : s_(state) {}

  // Writes the 18-byte cache record and the cache's size in KB.
  uint32_t Get(uint16_t kind, uint16_t index, uint8_t* record18, uint32_t* cache_kb);
  // Takes the 18-byte cache record; refused when the adapter's unused cache cannot
  // hold what the array asks for beyond what it has.
  uint32_t Set(uint16_t kind, uint16_t index, const uint8_t* record18);
  // Switches the cache off; "disable" also gives its blocks back to the adapter.
  uint32_t Switch(uint16_t kind, uint16_t index, uint32_t how);
  uint32_t SetBias(uint32_t adapter, uint32_t value);
  // Writes the 56-byte statistics record of an array.
  uint32_t Statistics(uint16_t kind, uint16_t index, uint8_t* out56);

 private:
  // The array that a command names and the array's adapter, which must cache.
  uint32_t CachingArray(uint16_t kind, uint16_t index, Array** array, Adapter** adapter);

  ControllerState& s_;
};

}  // namespace vmr::arraysvc
