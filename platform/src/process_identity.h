// Internal: telling a live process from one that has ended or whose number now
// belongs to another process, and waiting for a process to end. Listings of the
// machine (windows, service records) store the pid with the process's start time,
// so that a recycled pid never makes a stale entry look alive.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/wait_result.h"

namespace vmr::platform::detail {

// The start time of process `pid` in clock ticks since boot (field 22 of
// /proc/PID/stat); 0 when there is no such process or it has ended and waits to be
// reaped (a zombie).
uint64_t ProcessStartTicks(pid_t pid);

// True while `pid` runs and is still the process that started at `start_ticks`. A
// start time of 0 (none known, or one a damaged or forged file gives) matches no
// process: every live process has a start time of at least 1 here.
bool ProcessAlive(pid_t pid, uint64_t start_ticks);

// The real and effective user of `pid` when both are the same (from /proc/PID/status);
// false when there is no such process, it cannot be read, or the two differ.
bool ProcessUser(pid_t pid, uid_t* uid);

// Whether the executable `pid` runs is the file `program` names (by /proc/PID/exe,
// compared with the program's canonical path; an executable replaced on disk since
// the process started still counts as its path). False when either cannot be read.
bool ProcessRunsProgram(pid_t pid, const std::string& program);

// A pidfd for `pid` (close it with close()), or -1 with errno set.
int OpenPidFd(pid_t pid);

// Waits until the process behind `pidfd` has ended, or the time-out (through the
// current clock) has passed: kSignaled or kTimedOut; kFailed when it cannot wait.
WaitResult WaitPidFd(int pidfd, long timeout_ms);

}  // namespace vmr::platform::detail
