/*
 * Converts between the three job priorities and the dialog's radio indices through one table
 * ordered low, medium, high, and packs a change-priority request from a job number and an index.
 */
#include "console/monitor/settings/activity/priority_request.h"

#include "platform/bytes.h"

namespace vmr::console {

namespace {
constexpr uint8_t kPriorities[3] = {api::kPriorityLow, api::kPriorityMedium, api::kPriorityHigh};
}  // namespace

int PriorityIndex(uint8_t priority) {
  for (int i = 0; i < 3; ++i)
    if (kPriorities[i] == priority) return i;
  return -1;
}

std::optional<uint8_t> PriorityOfIndex(int index) {
  if (index < 0 || index > 2) return std::nullopt;
  return kPriorities[index];
}

// Writes the job number as four bytes and the priority widened to 16 bits; every other byte stays
// zero from the value-initialized array.
std::optional<PriorityRequest> BuildPriorityRequest(uint32_t job, int index) {
  const std::optional<uint8_t> priority = PriorityOfIndex(index);
  if (!priority) return std::nullopt;
  PriorityRequest r{};
  platform::StoreU32(r.data() + api::priority_request::kJobNumber, job);
  platform::StoreU16(r.data() + api::priority_request::kPriority, *priority);
  return r;
}

}  // namespace vmr::console
