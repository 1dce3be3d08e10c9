/*
 * Blink tries the index as a device, an array, a spare and an adapter, in that order, and the
 * first match decides what lights; CheckPartition copies the partition bits of the array or drive
 * that `kind` names.
 */
#include "arraysvc/elements.h"

#include "api/component_record.h"
#include "api/service_records.h"

namespace vmr::arraysvc {

uint32_t Elements::Blink(uint32_t element, bool on) {
  if (Device* d = s_.FindDevice(element)) {
    d->blinking = on;
    return api::kStatusOk;
  }
  if (Array* a = s_.FindArray(element)) {
    a->blinking = on;
    for (const auto& m : a->members)
      if (Device* d = s_.FindDevice(m.device)) d->blinking = on;
    return api::kStatusOk;
  }
  for (const auto& s : s_.model().spares)
    if (s.index == element) {
      if (Device* d = s_.FindDevice(s.device)) d->blinking = on;
      return api::kStatusOk;
    }
  // An adapter lights each device whose adapter resolves to it.
  if (Adapter* ad = s_.FindAdapter(element)) {
    for (auto& d : s_.model().devices)
      if (s_.AdapterOfDevice(d) == ad) d.blinking = on;
    return api::kStatusOk;
  }
  return api::kStatusNoSuchComponent;
}

uint32_t Elements::CheckPartition(uint32_t element, uint32_t kind, uint32_t* bits) {
  if (kind == api::kKindArray) {
    Array* a = s_.FindArray(element);
    if (!a) return api::kStatusNoSuchComponent;
    *bits = a->partitions;
    return api::kStatusOk;
  }
  if (kind == api::kKindDevice) {
    Device* d = s_.FindDevice(element);
    if (!d) return api::kStatusNoSuchComponent;
    *bits = d->partitions;
    return api::kStatusOk;
  }
  // Any other kind is refused, and *bits is left as it was.
  return api::kStatusBadParameter;
}

}  // namespace vmr::arraysvc
