/*
 * Serialises the wizard's parameters into the fixed-size create request. The buffer is zeroed,
 * then the LUN, type, counts, name, stripe, initialisation job and schedule fields are written at
 * their offsets. Members, then spares, fill the element slots, and the cache record goes in last.
 */
#include "console/config/wizard/create_request.h"

#include <algorithm>
#include <climits>

#include "platform/bytes.h"

namespace vmr::console::config {

namespace q = api::create_request;

bool BuildCreateRequest(const CreateArrayWizard& wizard, CreateArrayRequest& out) {
  out.fill(0);
  const CreateArrayParams& p = wizard.Params();
  // This is checked before anything is written, so a false result leaves the buffer all zero.
  if (p.members.size() + p.spares.size() > q::kMaxElements) return false;
  uint8_t* r = out.data();
  r[q::kLun] = p.lun;
  r[q::kRaidType] = static_cast<uint8_t>(p.raid_type);
  r[q::kMemberCount] = static_cast<uint8_t>(p.members.size());
  r[q::kSpareCount] = static_cast<uint8_t>(p.spares.size());
  platform::StoreText(r + q::kName, q::kNameSize, p.name);
  r[q::kStripeKb] = p.stripe_kb;
  // The same stripe size goes into both stripe fields.
  r[q::kStripeKb2] = p.stripe_kb;
  r[q::kFormat] = q::kFormatValue;
  platform::StoreU32(r + q::kInitJobNumber, 0);
  r[q::kInitKind] = p.auto_initialize ? kCreateInitKind : q::kNoInitialize;
  r[kCreatePriorityAt] = kCreatePriority;
  platform::StoreU32(r + kCreateFlagsAt, kCreateScheduleFlags);
  platform::StoreU32(r + kCreateStartAt, kCreateStartTime);
  platform::StoreU32(r + q::kStamp, 0);
  platform::StoreU32(r + q::kGroup, 0);
  // The smallest capacity covers the members and spares the wizard can still find; if none is
  // found, UINT32_MAX is written.
  uint32_t smallest = UINT32_MAX;
  size_t slot = 0;
  for (const auto* set : {&p.members, &p.spares})
    for (int32_t e : *set) {
      if (const DriveFacts* d = wizard.Drive(e)) smallest = std::min(smallest, d->capacity_blocks);
      platform::StoreU32(r + q::kElements + 4 * slot++, static_cast<uint32_t>(e));
    }
  platform::StoreU32(r + q::kSmallestBlocks, smallest);
  RCacheSettings cache = p.cache;
  if (!p.cache_enabled) {
    cache.disable = 0;
    cache.change = 0;
    cache.assigned_blocks = 0;
    cache.write_back_mode = 0;
  }
  cache.WriteWire(r + q::kCache);
  return true;
}

}  // namespace vmr::console::config
