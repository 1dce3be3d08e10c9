/*
 * CheckExpansion checks the adapter first and then each drive in the order given, and returns the
 * first refusal. A drive's existence, kind and adapter are checked before its health, repetition,
 * use elsewhere and size, and each failure has its own status.
 */
#include "arraysvc/expansion_check.h"

#include <algorithm>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/component_tables.h"

namespace vmr::arraysvc {

namespace c = api::comp;

namespace {

uint32_t Refuse(uint32_t status, std::string text, std::string* why) {
  if (why) *why = std::move(text);
  return status;
}

}  // namespace

uint32_t CheckExpansion(const Model& m, const Array& array, const ExpansionCheck& check, std::string* why) {
  const Adapter* adapter = FindBy(m.adapters, &Adapter::index, array.adapter);
  if (!adapter || !(adapter->flags2 & c::kAf2OnlineExpansion))
    return Refuse(api::kStatusBadState, "the adapter of array \"" + array.name + "\" cannot expand it", why);
  if (check.new_type && !(adapter->raid_levels & c::RaidLevelBitOf(check.new_type)))
    return Refuse(api::kStatusBadParameter, "the adapter has no RAID type " + std::to_string(check.new_type), why);
  // `drives` must point at a vector; an empty one passes with any capable adapter.
  const std::vector<uint32_t>& drives = *check.drives;
  for (auto it = drives.begin(); it != drives.end(); ++it) {
    const std::string drive = "drive " + std::to_string(*it);
    const Device* d = FindBy(m.devices, &Device::index, *it);
    if (!d || d->type != c::kPeriphDisk || AdapterOf(m, *d) != adapter)
      return Refuse(api::kStatusNoSuchComponent, drive + " is no disk on the adapter of \"" + array.name + "\"", why);
    if (check.need_healthy && !IsHealthy(d->state)) return Refuse(api::kStatusBadState, drive + " is not healthy", why);
    // Only earlier entries are searched, so in {3, 7, 3} the third entry is the one refused.
    if (std::find(drives.begin(), it, *it) != it) return Refuse(api::kStatusBadState, drive + " is named twice", why);
    // Passing the kept job means its own drives do not count as another expansion's.
    if (DeviceInUse(m, *it, check.kept))
      return Refuse(api::kStatusBadState, drive + " belongs to an array, a spare or another expansion", why);
    // Refused as such a spare is: a smaller drive would shrink the array.
    if (!HoldsAMember(*d, array)) return Refuse(api::kStatusNoResource, drive + " is smaller than a member", why);
  }
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
