/*
 * Serves the array cache commands against the shared controller state. Get and Set translate
 * between an array's CacheSettings and the fixed cache record, Switch turns caching off, and
 * SetBias sets an adapter's cache mode. Get, Set and Switch all go through CachingArray first,
 * while Statistics checks only the kind and the array and derives its counters from the service
 * clock. Every operation that changes state does so, then calls Touch or BumpStamp and raises its
 * event, only after all of its checks have passed.
 */
#include "arraysvc/cache.h"

#include <cstring>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/event_building.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::LoadU32;
using platform::StoreU32;
using platform::StoreU8;
namespace c = api::comp;

namespace {

// The size in KB of a cache's assigned blocks.
uint64_t CacheKb(const CacheSettings& cs) {
  // Multiplies in 64 bits so a large block count cannot overflow; e.g. block_size 8 and 1000
  // assigned blocks give 8 * 1000 / 2 = 4000 KB.
  return static_cast<uint64_t>(cs.block_size) * cs.assigned_blocks / 2;
}

}  // namespace

uint32_t Cache::CachingArray(uint16_t kind, uint16_t index, Array** array, Adapter** adapter) {
  // The checks run in this order, so a wrong kind is reported before an unknown index, and an
  // unknown index before an adapter without the caching flag.
  if (kind != api::kKindArray) return api::kStatusBadParameter;
  Array* a = s_.FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  Adapter* ad = s_.FindAdapter(a->adapter);
  if (!ad || !(ad->flags & c::kAfCaching)) return api::kStatusBadState;
  *array = a;
  *adapter = ad;
  return api::kStatusOk;
}

uint32_t Cache::Get(uint16_t kind, uint16_t index, uint8_t* rec, uint32_t* kb) {
  namespace cr = api::cache_record;
  Array* a = nullptr;
  Adapter* ad = nullptr;
  if (uint32_t status = CachingArray(kind, index, &a, &ad); status != api::kStatusOk) {
    return status;
  }
  const CacheSettings& cs = a->cache;
  // The record is cleared first so that bytes no field below writes come back as zero; a cache
  // that is not present reports 0 blocks, disabled and 0 KB.
  std::memset(rec, 0, cr::kSize);
  StoreU32(rec + cr::kAssignedBlocks, cs.present ? cs.assigned_blocks : 0);
  StoreU32(rec + cr::kUnusedAdapter, UnusedCacheUnits(s_.model(), *ad));
  StoreU8(rec + cr::kBlockSize, cs.block_size);
  StoreU8(rec + cr::kLookAhead, cs.look_ahead);
  StoreU8(rec + cr::kDemand, cs.demand);
  StoreU8(rec + cr::kWriteBack, cs.write_back);
  StoreU8(rec + cr::kWriteThrough, cs.write_through);
  StoreU8(rec + cr::kEnabled, cs.present && cs.enabled ? 1 : 0);
  StoreU32(rec + cr::kMode, cs.write_back_mode ? cr::kModeWriteBack : cr::kModeWriteThrough);
  *kb = cs.present ? static_cast<uint32_t>(CacheKb(cs)) : 0;
  return api::kStatusOk;
}

uint32_t Cache::Set(uint16_t kind, uint16_t index, const uint8_t* rec) {
  namespace cr = api::cache_record;
  Array* a = nullptr;
  Adapter* ad = nullptr;
  if (uint32_t status = CachingArray(kind, index, &a, &ad); status != api::kStatusOk) {
    return status;
  }
  // The new settings are built aside and copied into the array only after both checks below pass.
  CacheSettings cs;
  cs.present = true;
  cs.assigned_blocks = LoadU32(rec + cr::kAssignedBlocks);
  cs.block_size = rec[cr::kBlockSize];
  cs.look_ahead = rec[cr::kLookAhead];
  cs.demand = rec[cr::kDemand];
  cs.write_back = rec[cr::kWriteBack];
  cs.write_through = rec[cr::kWriteThrough];
  cs.enabled = rec[cr::kEnabled] != 0;
  cs.write_back_mode = LoadU32(rec + cr::kMode) == cr::kModeWriteBack;
  if (cs.block_size > 128) return api::kStatusBadParameter;
  uint64_t now_kb = a->cache.present ? CacheKb(a->cache) : 0;
  // Unused cache is counted in 4 KB units, and the array's current share counts as available; e.g.
  // 65536 KB total with this array holding 4000 KB and no other array gives 15384 units, so up to
  // 4000 + 61536 = 65536 KB is accepted.
  if (CacheKb(cs) > now_kb + static_cast<uint64_t>(UnusedCacheUnits(s_.model(), *ad)) * 4)
    return api::kStatusNoResource;
  a->cache = cs;
  s_.Touch();
  s_.Raise(ArrayEvent(api::kEvsArrayCache, api::kSevInformational, msg::kCacheSettings, *a));
  return api::kStatusOk;
}

uint32_t Cache::Switch(uint16_t kind, uint16_t index, uint32_t how) {
  // The switch mode is checked before the array lookup, so an invalid mode gives
  // kStatusBadParameter even for an unknown array.
  if (how != api::cache_switch::kSwitchDisable && how != api::cache_switch::kSwitchOff)
    return api::kStatusBadParameter;
  Array* a = nullptr;
  Adapter* ad = nullptr;
  if (uint32_t status = CachingArray(kind, index, &a, &ad); status != api::kStatusOk) {
    return status;
  }
  a->cache.enabled = false;
  // Only disabling zeroes the blocks, which UnusedCacheUnits then counts as free again; switching
  // off keeps them assigned and counted as used.
  if (how == api::cache_switch::kSwitchDisable) a->cache.assigned_blocks = 0;
  s_.Touch();
  s_.Raise(ArrayEvent(api::kEvsArrayCache, api::kSevInformational, msg::kCacheOff, *a));
  return api::kStatusOk;
}

uint32_t Cache::SetBias(uint32_t adapter, uint32_t value) {
  Adapter* ad = s_.FindAdapter(adapter);
  if (!ad) return api::kStatusNoSuchComponent;
  // Only the low byte of value is taken as the mode.
  uint8_t mode = static_cast<uint8_t>(value & 0xff);
  if (mode < c::kCacheFavorAfa || mode > c::kCacheMix) return api::kStatusBadParameter;
  if (!(ad->flags & c::kAfCacheWizard)) return api::kStatusBadState;
  s_.BumpStamp();
  ad->cache_mode = mode;
  EventSpec e = Spec(api::kCatConfiguration, api::kEvsAdapterCache, api::kSevInformational,
                     msg::kCacheMode, {Str(ad->model)});
  e.physical = adapter;
  s_.Raise(std::move(e));
  return api::kStatusOk;
}

uint32_t Cache::Statistics(uint16_t kind, uint16_t index, uint8_t* out) {
  namespace s = api::cache_statistics;
  if (kind != api::kKindArray) return api::kStatusBadParameter;
  Array* a = s_.FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  // Counters that grow with the service's time, different for each array.
  uint32_t t = s_.Now();
  // k gives each index its own offset, e.g. index 2 at time 600 reports 200 + 15838 reads.
  uint32_t k = index * 7919u;
  StoreU32(out + s::kReads, t / 3 + k);
  StoreU32(out + s::kWrites, t / 5 + k);
  StoreU32(out + s::kReadHits, t / 4 + k / 2);
  StoreU32(out + s::kWriteHits, t / 6 + k / 2);
  StoreU32(out + s::kReadAheadHits, t / 9 + k / 3);
  StoreU32(out + s::kDirtyBlocks, a->cache.assigned_blocks / 8);
  StoreU32(out + s::kFreeBlocks, a->cache.assigned_blocks - a->cache.assigned_blocks / 8);
  StoreU32(out + s::kFlushes, t / 60 + index);
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
