#include "rpc/server/event_catch_up.h"

namespace vmr::rpc {

CatchUp PlanCatchUp(uint32_t last_sent, std::optional<uint32_t> newest) {
  if (!newest || *newest == last_sent) return {};
  if (*newest < last_sent) return {CatchUp::Kind::kLogBeganAnew, 0};
  const uint32_t missed = *newest - last_sent;
  return {CatchUp::Kind::kAfter, missed > kCatchUpMax ? *newest - kCatchUpMax : last_sent};
}

}  // namespace vmr::rpc
