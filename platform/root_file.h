// A file below the machine root written in place (a log, for instance), opened so
// that another user cannot aim the writer elsewhere: never through a link, never in a
// folder that someone other than the root's owner and group may write
// (UntrustedFolderReason, machine_root.h), and only a regular file. The file is opened
// in the folder that passed the check, through its descriptor, so that a folder
// renamed into its place meanwhile is never written into. Files replaced whole go
// through atomic_file.h, which keeps the same rules.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>

namespace vmr::platform {

// open(2) of `path` with `flags` (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added; the
// descriptor is left blocking) and `mode`. -1 with errno set: ELOOP for a link, EPERM
// for a folder that may not be used (the reason is in the event log), EINVAL for
// anything but a regular file.
int OpenInPlace(const std::filesystem::path& path, int flags, mode_t mode = 0644);

// unlink(2) of `path` in its folder as checked above: a folder a link or a rename laid
// in its place meanwhile is never the one a file goes from. 0, or -1 with errno set.
int RemoveInPlace(const std::filesystem::path& path);

// As fopen with "w" (cut to nothing) or "a" (appended to) on a file opened as above;
// nullptr on failure.
std::FILE* OpenStreamInPlace(const std::filesystem::path& path, bool append);

}  // namespace vmr::platform
