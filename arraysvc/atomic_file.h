// Replacing a file atomically: the new contents go to a temporary file beside it,
// which is flushed to disk and then renamed over the old one, so a reader sees the
// old file or the new one, never a part.
#pragma once

#include <filesystem>
#include <string_view>

namespace vmr::arraysvc {

// False (and the old file untouched) when any step fails. `mode` is the new
// file's permission bits.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         unsigned mode = 0644);

}  // namespace vmr::arraysvc
