// The create request (command 4) that the wizard's Finish leads to: 280 bytes laid
// out as api::create_request, filled from the wizard's parameters.
#pragma once

#include <array>
#include <cstdint>

#include "api/service_records.h"
#include "console/config/wizard/create_array_wizard.h"

namespace vmr::console::config {

using CreateArrayRequest = std::array<uint8_t, api::create_request::kSize>;

// The first job of the new array: a priority byte, a flags word and a start time
// inside the schedule part.
inline constexpr uint8_t kCreateInitKind = 3;
inline constexpr uint8_t kCreatePriority = 32;
inline constexpr uint32_t kCreateScheduleFlags = 2112;
inline constexpr uint32_t kCreateStartTime = 3600;
inline constexpr size_t kCreatePriorityAt = 45;
inline constexpr size_t kCreateFlagsAt = 46;
inline constexpr size_t kCreateStartAt = 52;

// Fills `out` (zeroed first) from the wizard's parameters; false, with `out` zeroed,
// when members and spares do not fit the request's element slots.
bool BuildCreateRequest(const CreateArrayWizard& wizard, CreateArrayRequest& out);

}  // namespace vmr::console::config
