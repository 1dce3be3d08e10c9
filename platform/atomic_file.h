// Files replaced whole. The new contents go to a temporary file beside the target
// (same folder, so the rename never crosses file systems), which is given its mode,
// written, flushed to disk, and renamed over the target; then the folder is flushed
// too, so that the rename itself survives a crash. A reader sees the old file or the
// new one, never a part of either.
//
// What a caller may rely on: on failure the target is left as it was and the
// temporary file is gone. The mode is set exactly (the umask does not apply), before
// any byte is written, so a file holding a password is never readable by others,
// not even for a moment. The temporary name ("<target>.XXXXXX") is unique, so
// concurrent writers never share one; callers whose read-change-write must not
// interleave hold their own lock around it. No state of its own: any thread may call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vmr::platform {

enum class Durability {
  kDurable,   // the file and its folder are flushed to disk before the call returns
  kVolatile,  // not flushed: only for files that describe running processes and mean
              // nothing after a restart
};

// True when `path` holds `contents` afterwards, with permission bits `mode`.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> contents,
                         mode_t mode, Durability durability = Durability::kDurable);
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         mode_t mode, Durability durability = Durability::kDurable);

// The counterpart for readers: the whole of `path` into *contents. 0, or the errno:
// ENOENT when there is no such file, EFBIG when it holds more than `max_size` bytes.
// *contents is empty on any failure.
int ReadWholeFile(const std::filesystem::path& path, size_t max_size, std::string* contents);

}  // namespace vmr::platform
