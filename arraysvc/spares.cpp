/*
 * Checks, then applies, the creation and removal of spares on the shared controller state. Every
 * refusal returns a status before anything changes. A change always bumps the stamp, edits
 * model.spares, raises the spare event and reports the configuration change, in that order.
 */
#include "arraysvc/spares.h"

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/event_building.h"

namespace vmr::arraysvc {

namespace c = api::comp;

uint32_t Spares::Create(uint32_t device, uint32_t array) {
  Device* d = s_.FindDevice(device);
  if (!d || d->type != c::kPeriphDisk) return api::kStatusNoSuchComponent;
  if (!IsHealthy(d->state) || !s_.DeviceFree(*d)) return api::kStatusBadState;
  Adapter* ad = s_.AdapterOfDevice(*d);
  if (!ad) return api::kStatusNoSuchComponent;
  Model& model = s_.model();
  Array* a = nullptr;
  if (array) {
    a = s_.FindArray(array);
    if (!a) return api::kStatusNoSuchComponent;
    // A dedicated spare needs an adapter that allows them, an array on that same adapter, and a
    // redundant RAID type.
    if (!(ad->flags & c::kAfDedicatedSpares) || a->adapter != ad->index ||
        !IsRedundant(a->raid_type))
      return api::kStatusBadParameter;
    if (!HoldsAMember(*d, *a)) return api::kStatusNoResource;
    size_t count = 0;
    for (const auto& s : model.spares)
      if (s.array == array) ++count;
    // A limit of 0 means no limit. With a limit of 2 and two dedicated spares already on the
    // array, the request gets kStatusNoResource.
    if (ad->max_dedicated_spares && count >= ad->max_dedicated_spares)
      return api::kStatusNoResource;
  } else {
    if (!(ad->flags & c::kAfSparePool)) return api::kStatusBadParameter;
    size_t count = 0;
    for (const auto& s : model.spares) {
      // Only pool spares are counted here: a dedicated spare leaves sd null, so it never matches
      // the adapter.
      Device* sd = s.array ? nullptr : s_.FindDevice(s.device);
      Adapter* sa = sd ? s_.AdapterOfDevice(*sd) : nullptr;
      if (sa == ad) ++count;
    }
    if (ad->max_pool_spares && count >= ad->max_pool_spares) return api::kStatusNoResource;
  }
  s_.BumpStamp();
  Spare s{s_.NewIndex(), device, array};
  model.spares.push_back(s);
  s_.Raise(SpareEvent(api::kEvsCreated, s, a, msg::kDedicatedSpareAdded, msg::kPoolSpareAdded));
  s_.ConfigChanged();
  return api::kStatusOk;
}

uint32_t Spares::Delete(uint32_t device, uint32_t array, bool pool) {
  Spare* s = s_.FindSpareByDevice(device);
  if (!s) return api::kStatusNoSuchComponent;
  // A pool removal needs a spare with array 0. A dedicated removal needs a nonzero array, and that
  // array must match `array` when `array` is given.
  if (pool ? s->array != 0 : (s->array == 0 || (array && s->array != array)))
    return api::kStatusNoSuchComponent;
  Model& model = s_.model();
  s_.BumpStamp();
  // Copied before the erase, because `s` points into the vector that the erase shifts.
  Spare gone = *s;
  model.spares.erase(model.spares.begin() + (s - model.spares.data()));
  Array* a = s_.FindArray(gone.array);
  s_.Raise(SpareEvent(api::kEvsDeleted, gone, a, msg::kDedicatedSpareDeleted,
                      msg::kPoolSpareDeleted));
  s_.ConfigChanged();
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
