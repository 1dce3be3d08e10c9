// Checking a request to create an array (commands 28 and 47): its RAID type, name,
// members and spares against the adapter's limits, and what the new array gets
// (member size, stripe, LUN, cache and initialisation job).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/service_records.h"
#include "arraysvc/model.h"

namespace vmr::arraysvc {

struct CreatePlan {
  const Adapter* adapter = nullptr;
  uint32_t raid_type = 0;
  std::string name;
  std::vector<uint32_t> members;
  std::vector<uint32_t> spares;
  uint32_t member_blocks = 0;
  uint32_t stripe_kb = 0;
  uint8_t lun = 0;
  bool init = false;
  Job init_job;  // when `init`: kind and schedule, no target yet
  CacheSettings cache;
  // Each element's own status, members first (the validation result's slots).
  uint32_t slot_status[api::create_request::kMaxElements] = {};
};

// Checks the 280-byte create request against the model; 0 with the plan filled, or
// the first status that refuses it (the slots say which element was at fault).
uint32_t PlanCreate(const Model& model, const uint8_t* request, CreatePlan* plan);

}  // namespace vmr::arraysvc
