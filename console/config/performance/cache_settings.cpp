/*
 * Fills cache settings from the store's default setting and converts them to and from the wire
 * record; sizes are derived from block_size, counted in 512-byte sectors.
 */
#include "console/config/performance/cache_settings.h"

#include "console/config/performance/performance_store.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace rec = api::cache_record;

RCacheSettings::RCacheSettings(const RUIPerformanceStore* store) {
  // Without a store or a default setting, the member initializers stay in force.
  if (const RUIPerformanceSetting* d = store ? store->Default() : nullptr) {
    look_ahead = d->look_ahead;
    demand = d->demand;
    write_back = d->write_back;
    write_through = d->write_through;
    setting_name = d->name;
  }
}

uint32_t RCacheSettings::AssignedKb() const {
  // Widened to 64 bits, then sectors are halved into KB: 8-sector blocks times 3071 give 24568
  // sectors, 12284 KB.
  return static_cast<uint32_t>(uint64_t{block_size} * assigned_blocks / 2);
}

uint32_t RCacheSettings::UnusedKb() const {
  // A block of 0 or 1 sector gives 0 KB per block; with 8 sectors each unit is 4 KB, so 100 unused
  // gives 400 KB.
  if (block_size <= 1) return 0;
  const uint64_t kb = uint64_t{KbPerBlock()} * unused_adapter_cache;
  return kb > UINT32_MAX ? 0 : static_cast<uint32_t>(kb);
}

void RCacheSettings::ReadWire(const uint8_t* r) {
  assigned_blocks = platform::LoadU32(r + rec::kAssignedBlocks);
  unused_adapter_cache = platform::LoadU32(r + rec::kUnusedAdapter);
  block_size = r[rec::kBlockSize];
  look_ahead = r[rec::kLookAhead];
  demand = r[rec::kDemand];
  write_back = r[rec::kWriteBack];
  write_through = r[rec::kWriteThrough];
  enabled = r[rec::kEnabled];
  // Any mode other than write-back reads as write-through, 0.
  write_back_mode = platform::LoadU32(r + rec::kMode) == rec::kModeWriteBack ? 1 : 0;
  // Keeps the assigned count as the server reported it, while assigned_blocks may be changed
  // afterwards.
  blocks_read = assigned_blocks;
}

void RCacheSettings::WriteWire(uint8_t* r) const {
  platform::StoreU32(r + rec::kAssignedBlocks, assigned_blocks);
  platform::StoreU32(r + rec::kUnusedAdapter, unused_adapter_cache);
  // Each byte field keeps only the low 8 bits of its value.
  r[rec::kBlockSize] = static_cast<uint8_t>(block_size);
  r[rec::kLookAhead] = static_cast<uint8_t>(look_ahead);
  r[rec::kDemand] = static_cast<uint8_t>(demand);
  r[rec::kWriteBack] = static_cast<uint8_t>(write_back);
  r[rec::kWriteThrough] = static_cast<uint8_t>(write_through);
  r[rec::kEnabled] = static_cast<uint8_t>(enabled);
  platform::StoreU32(r + rec::kMode, write_back_mode ? rec::kModeWriteBack : rec::kModeWriteThrough);
}

}  // namespace vmr::console::config
