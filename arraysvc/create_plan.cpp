/*
 * Checks a create-array request against the model and the adapter's limits and, when it passes,
 * fills a CreatePlan: members, spares, adapter, member size, stripe, LUN, cache settings and an
 * optional initialisation job. The model is only read. Checks run in a fixed order and the first
 * failure's status is returned, leaving the plan partly filled. Each element's own result goes to
 * `slot_status`, so a validation answer can show which element failed.
 */
#include "arraysvc/create_plan.h"

#include <algorithm>

#include "api/component_record.h"
#include "arraysvc/component_tables.h"
#include "arraysvc/job_schedule.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::LoadU32;
namespace c = api::comp;

namespace {
// Zero is excluded: 64 gives true, 48 gives false.
bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }
}  // namespace

uint32_t PlanCreate(const Model& m, const uint8_t* req, CreatePlan* plan) {
  namespace q = api::create_request;
  const size_t members = req[q::kMemberCount];
  const size_t spares = req[q::kSpareCount];
  // At least one member, and members plus spares within the request's element slots.
  if (members == 0 || members + spares > q::kMaxElements) return api::kStatusBadParameter;
  plan->raid_type = req[q::kRaidType];
  // A RAID type with no level bit is unknown and refused.
  if (c::RaidLevelBitOf(plan->raid_type) == 0) return api::kStatusBadParameter;
  plan->name = platform::LoadText(req + q::kName, q::kNameSize);
  // The name must fit the array record with one byte to spare.
  if (plan->name.size() > c::array::kNameSize - 1) return api::kStatusBadParameter;
  // Empty names may repeat; a repeated non-empty name answers no resource.
  for (const auto& a : m.arrays)
    if (!plan->name.empty() && a.name == plan->name) return api::kStatusNoResource;

  // Elements: the members, then the spares; each a free, healthy disk of one adapter.
  uint32_t status = api::kStatusOk;
  const Adapter* adapter = nullptr;
  std::vector<uint32_t> seen;
  // Every slot is checked even after a failure so `slot_status` is complete; `status` keeps the
  // first failing slot's code.
  for (size_t i = 0; i < members + spares; ++i) {
    uint32_t index = LoadU32(req + q::kElements + 4 * i);
    uint32_t slot = api::kStatusOk;
    const Device* d = FindBy(m.devices, &Device::index, index);
    if (!d || d->type != c::kPeriphDisk) {
      slot = api::kStatusNoSuchComponent;
    } else if (!IsHealthy(d->state) || std::find(seen.begin(), seen.end(), index) != seen.end()) {
      slot = api::kStatusBadState;
    } else {
      const Adapter* ad = AdapterOf(m, *d);
      if (DeviceInUse(m, index)) {
        slot = api::kStatusBadState;
      } else if (!ad || (adapter && ad != adapter)) {
        slot = api::kStatusBadParameter;
      } else {
        adapter = ad;
      }
    }
    seen.push_back(index);
    plan->slot_status[i] = slot;
    if (slot != api::kStatusOk && status == api::kStatusOk) status = slot;
    if (slot == api::kStatusOk) (i < members ? plan->members : plan->spares).push_back(index);
  }
  // Past this point every slot passed and there is at least one member, so `adapter` is set.
  if (status != api::kStatusOk) return status;
  plan->adapter = adapter;
  const Adapter& ad = *adapter;
  if (ad.down || !(ad.raid_levels & c::RaidLevelBitOf(plan->raid_type)))
    return api::kStatusBadParameter;

  // Member counts for the RAID type and the adapter's limits.
  size_t min = 1;
  uint8_t max = 0;
  switch (plan->raid_type) {
    case c::kRaid0:
      // Single-drive RAID 0 needs the adapter's flag; otherwise two members at least.
      min = (ad.flags2 & c::kAf2SingleDriveRaid0) ? 1 : 2;
      max = ad.max_raid0;
      break;
    case c::kRaid1: min = 2; break;
    case c::kRaid3: min = 3; max = ad.max_raid3; break;
    case c::kRaid4: min = 3; max = ad.max_raid4; break;
    case c::kRaid5: min = 3; max = ad.max_raid5; break;
    case c::kRaid01:
      min = 4;
      max = ad.max_raid01;
      // RAID 0+1 pairs members, so an odd count such as 5 is refused.
      if (members % 2) return api::kStatusBadParameter;
      break;
    case c::kVolumeSet: max = ad.max_volume_set; break;
  }
  // RAID 1 takes exactly two members; no adapter maximum applies to it.
  if (members < min || (plan->raid_type == c::kRaid1 && members != 2)) return api::kStatusBadParameter;
  // A zero limit means the adapter sets no limit.
  if ((max && members > max) || (ad.max_drives_per_array && members > ad.max_drives_per_array))
    return api::kStatusBadParameter;
  if (spares) {
    // Dedicated spares need both the adapter's support and a redundant RAID type.
    if (!(ad.flags & c::kAfDedicatedSpares) || !IsRedundant(plan->raid_type))
      return api::kStatusBadParameter;
    if (ad.max_dedicated_spares && spares > ad.max_dedicated_spares) return api::kStatusNoResource;
  }
  size_t arrays_here = 0;
  for (const auto& a : m.arrays)
    if (a.adapter == ad.index) ++arrays_here;
  // Both limits are compared with the arrays already on this adapter.
  if ((ad.max_arrays_per_board && arrays_here >= ad.max_arrays_per_board) ||
      (ad.max_arrays_per_model && arrays_here >= ad.max_arrays_per_model))
    return api::kStatusNoResource;

  // Member size: the smallest member; every spare must hold it.
  plan->member_blocks = UINT32_MAX;
  for (uint32_t index : plan->members)
    for (const auto& d : m.devices)
      if (d.index == index) plan->member_blocks = std::min(plan->member_blocks, d.capacity_blocks);
  for (size_t i = 0; i < plan->spares.size(); ++i)
    for (const auto& d : m.devices)
      if (d.index == plan->spares[i] && d.capacity_blocks < plan->member_blocks) {
        // The spare's slot is marked so the validation answer names it.
        plan->slot_status[members + i] = api::kStatusNoResource;
        return api::kStatusNoResource;
      }

  // Stripe size: a power of two within the adapter's range (none for RAID 1 and
  // volume sets).
  if (plan->raid_type != c::kRaid1 && plan->raid_type != c::kVolumeSet) {
    uint32_t stripe = req[q::kStripeKb];
    // No stripe asked: 64 KB bounded by the adapter's range, so min 16 and max 256 gives 64, max
    // 32 gives 32, and no maximum bounds it at 64.
    if (stripe == 0) stripe = std::clamp<uint32_t>(64, ad.min_stripe_kb, ad.max_stripe_kb ? ad.max_stripe_kb : 64);
    if (!IsPowerOfTwo(stripe) || (ad.min_stripe_kb && stripe < ad.min_stripe_kb) ||
        (ad.max_stripe_kb && stripe > ad.max_stripe_kb))
      return api::kStatusBadParameter;
    plan->stripe_kb = stripe;
  }

  // LUN: the one asked for when it is free, else the lowest free one.
  std::vector<bool> taken(ad.lun_count, false);
  for (const auto& a : m.arrays)
    if (a.adapter == ad.index && a.lun < taken.size()) taken[a.lun] = true;
  for (const auto& e : m.enclosures)
    for (const auto& ch : m.channels)
      if (ch.index == e.channel && ch.adapter == ad.index && e.lun < taken.size() &&
          e.scsi_id == 0)
        taken[e.lun] = true;
  uint8_t lun = req[q::kLun];
  // With LUNs 0 to 2 taken, asking for 2 or for one out of range gives 3.
  if (lun >= taken.size() || taken[lun]) {
    auto it = std::find(taken.begin(), taken.end(), false);
    if (it == taken.end()) return api::kStatusNoResource;
    lun = static_cast<uint8_t>(it - taken.begin());
  }
  plan->lun = lun;

  // Cache: the record's settings when the adapter caches and the array asks for it.
  namespace cr = api::cache_record;
  const uint8_t* cache = req + q::kCache;
  if ((ad.flags & c::kAfCaching) && cache[cr::kEnabled]) {
    CacheSettings cs;
    cs.present = true;
    cs.enabled = true;
    cs.assigned_blocks = LoadU32(cache + cr::kAssignedBlocks);
    // A block size of 0 means 8.
    cs.block_size = cache[cr::kBlockSize] ? cache[cr::kBlockSize] : 8;
    cs.look_ahead = cache[cr::kLookAhead];
    cs.demand = cache[cr::kDemand];
    cs.write_back = cache[cr::kWriteBack];
    cs.write_through = cache[cr::kWriteThrough];
    cs.write_back_mode = LoadU32(cache + cr::kMode) == cr::kModeWriteBack;
    uint64_t want_kb = static_cast<uint64_t>(cs.block_size) * cs.assigned_blocks / 2;
    // The asked size is block size times blocks over 2 (8 × 100 / 2 = 400), refused when above 4
    // per unused cache unit.
    if (want_kb > static_cast<uint64_t>(UnusedCacheUnits(m, ad)) * 4) return api::kStatusNoResource;
    plan->cache = cs;
  }

  // Initialisation: asked for, or mandatory on this adapter; never for volume sets.
  uint8_t init_kind = req[q::kInitKind];
  // Volume sets are never initialised, even on adapters where initialisation is mandatory.
  plan->init = plan->raid_type != c::kVolumeSet &&
               (init_kind == api::kJobInitialize || (ad.flags & c::kAfInitMandatory));
  if (plan->init) {
    Job j;
    j.kind = api::kJobInitialize;
    DecodeSchedule(req + q::kInitSchedule, &j);
    // Unknown schedule flags fall back to running at once rather than refusing the request.
    if (!KnownSchedule(j.flags)) j.flags = api::kSchedImmediate;
    plan->init_job = j;
  }
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
