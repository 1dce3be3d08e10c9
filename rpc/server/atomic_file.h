// Files replaced whole: the new content goes to a temporary file beside the target,
// is flushed to disk and renamed over the target, so a reader sees either the old
// or the new file, never a part of one.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace vmr::rpc {

// Writes `content` to `path` with the permission bits `mode`. False on any failure,
// in which case the target is left as it was.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view content,
                           mode_t mode);

// As above, through the given temporary file instead of a fresh one.
bool ReplaceFileVia(const std::filesystem::path& path, const std::filesystem::path& temp,
                    std::string_view content, mode_t mode);

// The whole file, at most `limit` bytes of it; false when it cannot be opened or read.
bool ReadSmallFile(const std::filesystem::path& path, size_t limit, std::string* content);

}  // namespace vmr::rpc
