// An array's cache state as it travels between the array object, the cache dialogs
// and the server, and its 18-byte wire record (the answer of the cache-information
// command and the request of the set-cache command).
#pragma once

#include <cstdint>
#include <string>

#include "api/service_records.h"

namespace vmr::console::config {

class RUIPerformanceStore;

// The fewest cache blocks an array with caching gets (the create-array wizard offers
// performance settings only while the adapter has this many available).
inline constexpr uint32_t kMinCacheBlocks = 144;

class RCacheSettings {
 public:
  // A new record: caching on, 3071 blocks of 8 sectors, the figures and the name of
  // the store's default setting (16, 0, 16, 16 and no name without one).
  explicit RCacheSettings(const RUIPerformanceStore* store = nullptr);

  uint32_t apply = 0;
  uint32_t disable = 0;
  uint32_t change = 0;
  uint32_t enabled = 1;
  std::string array_name;
  uint32_t unused_adapter_cache = 0;  // raw, in units of 4 KB
  uint32_t assigned_blocks = 3071;
  uint32_t block_size = 8;  // 512-byte sectors
  uint32_t look_ahead = 16;
  uint32_t demand = 0;
  uint32_t write_back = 16;
  uint32_t write_through = 16;
  uint32_t write_back_mode = 0;
  uint32_t blocks_read = 0;  // assigned blocks as read from the server
  std::string setting_name;

  uint32_t AssignedKb() const;
  uint32_t KbPerBlock() const { return block_size / 2; }
  // 0 when the block size is 0 or 1, or when the product does not fit in 32 bits.
  uint32_t UnusedKb() const;
  bool SwitchesCachingOff() const { return change != 0 && apply == 0; }

  // Reads the wire record (cache_record layout) at `record`; blocks_read = assigned.
  void ReadWire(const uint8_t* record);
  // Writes the wire record at `record`.
  void WriteWire(uint8_t* record) const;

  bool operator==(const RCacheSettings&) const = default;
};

}  // namespace vmr::console::config
