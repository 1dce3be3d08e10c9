// Internal: the folders of the machine root that a program may write into. A folder
// below the root is trusted only when the root's owner (or the superuser) owns it and
// nobody but that owner and the root's group may write it; otherwise another user
// could lay links in it that aim a program (run as root, often) at files elsewhere.
// Only the root's owner or the superuser makes a missing folder, owned by the root's
// owner and group, so that a folder never belongs to whoever happened to come first.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vmr::platform::detail {

// The mode of the folders a program makes: the owner and the root's group only, and
// new files there get the root's group whoever makes them.
inline constexpr mode_t kMachineFolderMode = 02770;

// The folders of the named objects: blocks, semaphores, events, mutexes, windows and
// the sockets of pipes and windows.
inline constexpr const char* kObjectFolders[] = {"shm", "sem", "event", "mutex", "window",
                                                 "socket"};

// Why nothing of the machine may be kept in `root` (the machine root, as `st` describes
// it): not a folder, or a folder every user may write. "" when it may.
std::string UntrustedRootReason(const std::filesystem::path& root, const struct stat& st);

// Why a program must not take what the file `file` (as `st`, not following a link,
// describes) in the machine root holds: a link, not a regular file, one a stranger owns
// (neither the root's owner, its group nor the superuser) or one every user may write.
// "" when it may, and for a file outside the root.
std::string UntrustedFileReason(const std::filesystem::path& file, const struct stat& st);

// Makes the folder `name` directly under the machine root when it is missing and this
// process is the root's owner or the superuser. Whether the folder may be used is for
// RefuseUntrustedFolder to say.
void MakeMachineFolder(std::string_view name);

// True when `folder` (the root or below it) may not hold what a program writes; the
// reason is written to the event log, once per folder and reason in a process.
bool RefuseUntrustedFolder(const std::filesystem::path& folder);

// Opens `folder` (the machine root or a folder below it) for *at calls and as a place
// to name files through ("/proc/self/fd/<fd>/<name>"): O_PATH, walked down from the
// root one descriptor at a time, never through a link, each step checked as
// UntrustedFolderReason checks it. The descriptor is the folder that passed, whatever
// is renamed below the root afterwards. -1 with errno set: *why says why a step may not
// be used (errno EPERM), or why it cannot be looked at; *why is empty when a step is
// missing (ENOENT). A folder outside the root is opened as it is.
int OpenTrustedFolder(const std::filesystem::path& folder, std::string* why);

// As OpenTrustedFolder, the reason it may not be used written to the event log (once
// per folder and reason in a process) and errno EPERM.
int OpenUsableFolder(const std::filesystem::path& folder);

// Opens `name` in `folder` (a descriptor, or AT_FDCWD) with `flags` and O_NOFOLLOW,
// O_NONBLOCK and O_CLOEXEC: never through a link (ELOOP), never waiting for a writer
// of a pipe laid in its place, and only a regular file (EINVAL otherwise). -1 with
// errno set.
int OpenRegularFileAt(int folder, const std::filesystem::path& name, int flags, mode_t mode);

}  // namespace vmr::platform::detail
