// Files replaced whole. The new contents are written to a file of their own in the
// target's folder (so the rename never crosses file systems), given their mode,
// flushed to disk, and renamed over the target; then the folder is flushed too, so
// that the rename itself survives a crash. A reader sees the old file or the new
// one, never a part of either.
//
// What a caller may rely on: on failure the target is left as it was and no
// temporary file remains. The mode is set exactly (the umask does not apply), before
// any byte is written, so a file holding a password is never readable by others,
// not even for a moment. A writer that dies part-way leaves no half-written file
// behind: where the file system allows, the contents are written to a file without a
// name, which is named "<target>.tmp" (or the caller's temporary name) only for the
// moment between being complete and being renamed; elsewhere that name is used from
// the start. Whatever a dead writer left under that name is removed or reused by the
// next writer of the same file. Writers of one file take turns on the temporary name
// (a lock on it, released when a writer dies); callers whose read-change-write must
// not interleave hold their own lock around it. Below the machine root a file is
// written only into a folder that nobody but the root's owner and group may write
// (UntrustedFolderReason, machine_root.h), and through the descriptor of the folder
// that passed, never again by its name. No state of its own: any thread may call.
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

// As above, through the temporary name `temp` (in the same folder as `path`) instead
// of "<target>.tmp": for files whose temporary copy has a name of its own.
bool WriteFileAtomicallyVia(const std::filesystem::path& path, const std::filesystem::path& temp,
                            std::string_view contents, mode_t mode,
                            Durability durability = Durability::kDurable);

// The counterpart for readers: the whole of `path` into *contents. 0, or the errno:
// ENOENT when there is no such file, EFBIG when it holds more than `max_size` bytes,
// EISDIR for a folder and EINVAL for anything else that is not a regular file (a
// pipe, a device, a socket, a link to one). Every file of the suite may be damaged
// or hostile: the file is opened without blocking and its type checked before a
// byte is read, so a pipe or a device under the name never blocks the caller nor
// feeds it without end. *contents is empty on any failure.
int ReadWholeFile(const std::filesystem::path& path, size_t max_size, std::string* contents);

// As ReadWholeFile, for a file in a folder others than the reader may write: a link
// under the name is refused (ELOOP), never followed.
int ReadWholeFileNotLink(const std::filesystem::path& path, size_t max_size,
                         std::string* contents);

// The first `max_size` bytes of `path` (all of it when shorter), for readers that
// look at no more than a bounded start of a file. 0 or the errno, as above.
int ReadFileStart(const std::filesystem::path& path, size_t max_size, std::string* contents);

// Keeps a damaged file aside rather than letting anyone write over it: `path` is
// renamed to "<path>.bad", or, when a copy kept before holds that name, to
// "<path>.bad.2" to "<path>.bad.9" (a kept copy is never replaced). Also a pipe, a
// device link or a folder under the name goes aside, so that the name is free for a
// sound file. True when nothing is left under `path` (also when there was nothing);
// false when it could not be moved, and the caller must then not write over it.
bool KeepDamagedAside(const std::filesystem::path& path);

}  // namespace vmr::platform
