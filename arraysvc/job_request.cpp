/*
 * Turns a raw job request into a Job after checking it against the live model. The schedule is
 * decoded and validated first. The target is then read, and the job's kind decides which component
 * must exist and what state it must be in. `job` is written only when every check passes.
 * Reconstruction and battery jobs are also refused when another job of the same kind already holds
 * the target.
 */
#include "arraysvc/job_request.h"

#include <algorithm>

#include "api/component_record.h"
#include "api/service_records.h"
#include "arraysvc/expansion_check.h"
#include "arraysvc/job_schedule.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::LoadU16;
using platform::LoadU32;
namespace c = api::comp;

uint32_t CheckJobRequest(ControllerState& state, const uint8_t* req, Job* job) {
  namespace q = api::job_request;
  namespace p = api::job_param;
  Job j;
  j.kind = req[q::kKind];
  DecodeSchedule(req + q::kSchedule, &j);
  if (!ScheduleValid(j)) return api::kStatusBadParameter;
  const uint8_t* par = req + q::kParams;
  j.target = LoadU32(par + p::kTarget);
  const auto& jobs = state.model().jobs;
  switch (j.kind) {
    case api::kJobReconstruct: {
      Array* a = state.FindArray(j.target);
      if (!a) return api::kStatusNoSuchComponent;
      if (!IsRedundant(a->raid_type)) return api::kStatusBadState;
      // Drive 0 lets the service pick the first rebuildable member. A nonzero drive must name a
      // member, and that member must be rebuildable.
      uint32_t drive = LoadU32(par + p::kDrive);
      const Member* pick = nullptr;
      for (const auto& m : a->members) {
        Device* d = state.FindDevice(m.device);
        // A member is rebuildable when its device exists, is not healthy and is not missing.
        bool rebuildable = d && !IsHealthy(d->state) && d->state != c::kDeviceMissing;
        if (drive ? m.drive == drive : rebuildable) {
          if (!rebuildable) return api::kStatusBadState;
          pick = &m;
          break;
        }
      }
      // Naming drive 7 that no member has gives no such component; asking for any drive when none
      // is rebuildable gives bad state.
      if (!pick) return drive ? api::kStatusNoSuchComponent : api::kStatusBadState;
      // Any reconstruction of this array, waiting or running, makes the request busy.
      for (const auto& other : jobs)
        if (other.kind == api::kJobReconstruct && other.target == j.target)
          return api::kStatusBusy;
      j.drive = pick->drive;
      break;
    }
    case api::kJobInitialize:
    case api::kJobVerify: {
      Array* a = state.FindArray(j.target);
      if (!a) return api::kStatusNoSuchComponent;
      if (j.kind == api::kJobVerify) {
        if (!IsRedundant(a->raid_type)) return api::kStatusBadState;
        // Verification needs the array to be fault tolerant now, not only to be of a redundant
        // type.
        if (StatusOf(state.model(), *a).state != c::kArrayFaultTolerant)
          return api::kStatusBadState;
        j.autofix = par[p::kAutofix] ? 1 : 0;
      }
      break;
    }
    case api::kJobTestSpares:
      // Testing spares has no array target; the drive field holds the spare-target parameter
      // instead.
      j.target = 0;
      j.drive = LoadU32(par + p::kSpareTarget);
      break;
    case api::kJobExpand: {
      Array* a = state.FindArray(j.target);
      if (!a) return api::kStatusNoSuchComponent;
      j.new_type = par[p::kNewType];
      j.stripe_kb = LoadU16(par + p::kStripe1);
      const size_t count = par[p::kNewCount];
      // The count is checked before the loop, so reading new members never goes past the
      // parameter's room for them.
      if (count > p::kMaxNewMembers) return api::kStatusBadParameter;
      for (size_t i = 0; i < count; ++i) j.new_members.push_back(LoadU32(par + p::kNewMembers + 4 * i));
      ExpansionCheck check{j.new_type, &j.new_members};
      // need_healthy is set before CheckExpansion runs, and any nonzero status from it refuses the
      // request.
      check.need_healthy = true;
      if (uint32_t status = CheckExpansion(state.model(), *a, check, nullptr)) return status;
      break;
    }
    case api::kJobBatteryRecondition: {
      Adapter* ad = state.FindAdapter(j.target);
      if (!ad) return api::kStatusNoSuchComponent;
      if (!ad->battery.present) return api::kStatusBadState;
      // Only a running reconditioning of the same adapter blocks a new one; a waiting one does
      // not.
      for (const auto& other : jobs)
        if (other.kind == api::kJobBatteryRecondition && other.target == j.target &&
            other.state == api::kJobRunning)
          return api::kStatusBusy;
      break;
    }
    default:
      // Any other kind, forcing a spare included, is a bad parameter.
      return api::kStatusBadParameter;
  }
  *job = std::move(j);
  return api::kStatusOk;
}

}  // namespace vmr::arraysvc
