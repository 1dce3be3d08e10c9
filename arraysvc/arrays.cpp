/*
 * Carries out the array commands on the shared controller state. Each command first checks its
 * input and answers with a status before it changes anything. Only after the checks pass does it
 * bump the stamp, change the model, raise its events and end with ConfigChanged. Validate and
 * Create both go through PlanCreate, so a request that validates with 0 gets the same plan when it
 * is created.
 */
#include "arraysvc/arrays.h"

#include <cstring>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/create_plan.h"
#include "arraysvc/event_building.h"
#include "arraysvc/jobs.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::StoreU32;
namespace c = api::comp;

// The result is zeroed first, then the status is stored. The capacity is filled in only for a
// valid plan, worked out from a throwaway Array that holds just the raid type, the block count and
// as many default members as the plan has. The per-slot statuses are written even when planning
// fails.
uint32_t Arrays::Validate(const uint8_t* request, uint8_t* result) const {
  CreatePlan plan;
  uint32_t status = PlanCreate(s_.model(), request, &plan);
  std::memset(result, 0, api::validation::kSize);
  StoreU32(result + api::validation::kResult, status);
  if (status == api::kStatusOk) {
    Array probe;
    probe.raid_type = plan.raid_type;
    probe.member_blocks = plan.member_blocks;
    probe.members.resize(plan.members.size());
    StoreU32(result + api::validation::kCapacityMb, CapacityMb(probe));
  }
  for (size_t i = 0; i < api::create_request::kMaxElements; ++i)
    StoreU32(result + api::validation::kSlots + 4 * i, plan.slot_status[i]);
  return status;
}

// PlanCreate runs before BumpStamp, so a refused request leaves the model and the outputs
// untouched.
uint32_t Arrays::Create(const uint8_t* request, uint32_t* array_out, uint32_t* job_out) {
  CreatePlan plan;
  uint32_t status = PlanCreate(s_.model(), request, &plan);
  if (status != api::kStatusOk) return status;
  Model& model = s_.model();
  s_.BumpStamp();
  Array a;
  a.index = s_.NewIndex();
  a.adapter = plan.adapter->index;
  a.name = plan.name;
  a.raid_type = plan.raid_type;
  // Each member gets its own fresh index, taken after the array's index.
  for (uint32_t d : plan.members) a.members.push_back(Member{d, s_.NewIndex()});
  a.member_blocks = plan.member_blocks;
  a.stripe_kb = plan.stripe_kb;
  a.lun = plan.lun;
  a.created = s_.Now();
  a.cache = plan.cache;
  model.arrays.push_back(a);
  // The array's created event comes before the events for its spares. The spares and the init job
  // point to the array by a.index, not by a pointer into model.arrays.
  s_.Raise(ArrayEvent(api::kEvsCreated, api::kSevInformational, msg::kArrayCreated, a));
  for (uint32_t d : plan.spares) {
    Spare s{s_.NewIndex(), d, a.index};
    model.spares.push_back(s);
    s_.Raise(SpareEvent(api::kEvsCreated, s, &a, msg::kDedicatedSpareAdded, msg::kPoolSpareAdded));
  }
  uint32_t job = 0;
  // When the plan has no init job, *job_out stays 0.
  if (plan.init) {
    plan.init_job.target = a.index;
    Jobs(s_).Add(plan.init_job, &job);
  }
  s_.ConfigChanged();
  *array_out = a.index;
  *job_out = job;
  return api::kStatusOk;
}

// A running job blocks the delete. Waiting jobs and this array's dedicated spares are removed
// before the array itself.
uint32_t Arrays::Delete(uint32_t index) {
  Array* a = s_.FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  if (s_.JobRunsOn(index)) return api::kStatusBusy;
  Model& model = s_.model();
  s_.BumpStamp();
  Jobs(s_).RemoveAllOn(index);
  std::erase_if(model.spares, [&](const Spare& s) { return s.array == index; });
  // The name is copied while `a` is still valid; erase_if leaves that pointer dangling.
  std::string name = a->name;
  std::erase_if(model.arrays, [&](const Array& x) { return x.index == index; });
  EventSpec deleted = Spec(api::kCatArray, api::kEvsDeleted, api::kSevWarning,
                           msg::kArrayDeleted, {Str(name)});
  deleted.logical = index;
  s_.Raise(std::move(deleted));
  s_.ConfigChanged();
  return api::kStatusOk;
}

// The array must be offline and not initializing, and every member must be found and not missing.
// All of this is checked before anything changes.
uint32_t Arrays::Reactivate(uint32_t index) {
  Array* a = s_.FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  ArrayStatus st = StatusOf(s_.model(), *a);
  if (st.state != c::kArrayOffline || a->initializing) return api::kStatusBadState;
  for (const auto& m : a->members) {
    Device* d = s_.FindDevice(m.device);
    if (!d || d->state == c::kDeviceMissing) return api::kStatusBadState;
  }
  s_.BumpStamp();
  // The lookups cannot be null here, because the loop above found every member. Only Down devices
  // go back to Ok.
  for (const auto& m : a->members) {
    Device* d = s_.FindDevice(m.device);
    if (d->state == c::kDeviceDown) d->state = c::kDeviceOk;
  }
  s_.ReportArrayState(*a, st.state);
  s_.ConfigChanged();
  return api::kStatusOk;
}

uint32_t Arrays::Rename(uint32_t index, const std::string& name) {
  Array* a = s_.FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  // The name must be 1 to kNameSize-1 bytes long. Reusing the array's own current name is allowed,
  // but another array's name is refused.
  if (name.empty() || name.size() > c::array::kNameSize - 1) return api::kStatusBadParameter;
  for (const auto& x : s_.model().arrays)
    if (x.index != index && x.name == name) return api::kStatusNoResource;
  s_.BumpStamp();
  std::string old = a->name;
  a->name = name;
  EventSpec s = Spec(api::kCatArray, api::kEvsArrayChanged, api::kSevInformational,
                     msg::kArrayRenamed, {Str(old), Str(name)});
  s.logical = index;
  s_.Raise(std::move(s));
  s_.ConfigChanged();
  return api::kStatusOk;
}

uint32_t Arrays::ChangeLun(uint32_t index, uint8_t lun) {
  Array* a = s_.FindArray(index);
  if (!a) return api::kStatusNoSuchComponent;
  Adapter* ad = s_.FindAdapter(a->adapter);
  if (!ad || !(ad->flags2 & (c::kAf2LunChangeable | c::kAf2LunAtCreation)))
    return api::kStatusBadState;
  // Example: with lun_count 8, a request for kFirstVirtual becomes LUN 0, while LUN 8 is refused.
  if (lun == api::lun_request::kFirstVirtual) lun = 0;
  if (lun >= ad->lun_count) return api::kStatusBadParameter;
  if (s_.JobRunsOn(index)) return api::kStatusBusy;
  s_.BumpStamp();
  // This swaps LUNs: the array on the same adapter that held `lun` takes this array's old LUN, so
  // no two arrays on an adapter share one. It runs before a->lun changes.
  for (auto& x : s_.model().arrays)
    if (x.index != index && x.adapter == a->adapter && x.lun == lun) x.lun = a->lun;
  a->lun = lun;
  EventSpec s = Spec(api::kCatArray, api::kEvsArrayChanged, api::kSevInformational,
                     msg::kLunChanged, {Str(a->name), Dec(lun)});
  s.logical = index;
  s_.Raise(std::move(s));
  s_.ConfigChanged();
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
