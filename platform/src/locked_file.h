// Internal: a small state file under the machine root (the registry, the atom table,
// the service records) that several processes read and change. Every access holds an
// flock on a lock file of its own (shared to read, exclusive to change), and a change
// replaces the file whole (platform/atomic_file.h), so that a reader never sees half
// of a write and a process that dies mid-change leaves the old contents.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace vmr::platform::detail {

// Runs `op` with the file's contents under the lock on `lock_file`; `exists` tells a
// missing file ("" then) from an empty one. When `change` is set and `op` returns
// true, `*text` is written back (mode 0644). False when the lock or the file could
// not be used, the file is larger than `max_size`, or the new contents could not be
// written (the old file then stays).
bool WithLockedFile(const std::filesystem::path& file, const std::filesystem::path& lock_file,
                    bool change, size_t max_size,
                    const std::function<bool(std::string* text, bool exists)>& op);

// As above with the lock file "<file>.lock", for callers to whom a missing file is an
// empty one.
bool WithLockedFile(const std::filesystem::path& file, bool change, size_t max_size,
                    const std::function<bool(std::string* text)>& op);

}  // namespace vmr::platform::detail
