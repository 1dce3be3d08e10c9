// Internal: an flock that another process can delay but never hold up for good. The
// lock files and objects of a machine are locked by many programs; one that keeps a
// lock (stopped, hung, or hostile) must not stall the others, and a program asked to
// stop must not sit in a lock wait. So every wait is bounded, ends shortly after a
// stop signal, and a lock not taken is reported with the file, the process that
// holds it (where the kernel tells) and the reason.
#pragma once

#include <filesystem>
#include <string>

namespace vmr::platform::detail {

// How long a program waits for a lock that another process holds. Every holder of
// the suite keeps its lock for a few milliseconds (one read or one atomic write).
inline constexpr long kLockWaitMs = 5000;
// How long after a stop was first seen a program still waits for locks (all of them
// together, on its way out).
inline constexpr long kLockWaitAfterStopMs = 250;

// Takes `how` (LOCK_SH or LOCK_EX) on `fd`, the lock of `file`, within `timeout_ms` on
// the current clock. False when it could not: why was written to the event log,
// naming `file`.
bool LockWithin(int fd, int how, const std::filesystem::path& file,
                long timeout_ms = kLockWaitMs);

// Opens the lock file `name` in the folder `folder` (a descriptor, or AT_FDCWD), made
// when missing and `create` is set: never through a link (ELOOP), never anything but a
// regular file (EINVAL). Only the machine's people may open one (mode 0660, the root's
// group): flock needs no more than a descriptor opened for reading, so anyone who could
// open a lock file could stall every program of the suite. One that an older build made
// readable by everyone is closed by its owner or the superuser. -1 with errno set on failure.
int OpenLockFile(int folder, const std::filesystem::path& name, bool create);

// "process 1234 (user 0)" for the process that holds a lock on the file open as `fd`,
// as the kernel's table of locks tells; "" when it does not.
std::string DescribeLockHolder(int fd);

// Says `text` (a lock not taken, a name held by another process) on standard error
// and in the event log.
void ReportLockProblem(const std::string& text);

}  // namespace vmr::platform::detail
