// Internal to the configuration file's reader and writer: the names the file gives
// job kinds in "job_seconds".
#pragma once

#include <cstdint>
#include <utility>

#include "api/service_records.h"

namespace vmr::arraysvc {

inline constexpr std::pair<const char*, uint8_t> kJobNames[] = {
    {"reconstruct", api::kJobReconstruct}, {"initialize", api::kJobInitialize},
    {"verify", api::kJobVerify},           {"test_spares", api::kJobTestSpares},
    {"expand", api::kJobExpand},           {"battery", api::kJobBatteryRecondition},
};


}  // namespace vmr::arraysvc
