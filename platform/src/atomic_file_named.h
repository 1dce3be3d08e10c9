// Internal: how the atomic-file helper writes where the folder takes no file without
// a name: under the temporary name from the start, locked by the writer, written over
// by the next writer when a dead one left it. Callers use platform/atomic_file.h;
// tests reach this way directly, since they cannot pick a file system without such
// files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/atomic_file.h"

namespace vmr::platform::detail {

bool WriteThroughTemporaryName(const std::filesystem::path& path,
                               const std::filesystem::path& temp,
                               std::span<const uint8_t> contents, mode_t mode,
                               Durability durability);

}  // namespace vmr::platform::detail
