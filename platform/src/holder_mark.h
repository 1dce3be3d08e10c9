// Internal: who holds a token or a lock of a machine object. A pid alone is only a
// claim: the number goes to another process once its holder has ended, and names
// another process again in another pid namespace. A holder is therefore known by its
// pid, its start time and its pid namespace, and is judged gone only when this
// process can see that it is: a holder in another pid namespace cannot be looked at
// from here, and is left to hold what it holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vmr::platform::detail {

struct HolderMark {
  int32_t pid = 0;               // 0: nobody
  uint64_t start_ticks = 0;      // as process_identity.h reads it
  uint64_t pid_namespace = 0;    // the inode number of the holder's pid namespace
};

enum class HolderLife { kAlive, kGone, kUnknowable };

// The calling process's mark (looked up again after a fork).
HolderMark ThisProcessMark();

// True when `mark` is the calling process.
bool IsThisProcess(const HolderMark& mark);

// Whether the process `mark` names still runs, as far as this process can tell: kGone
// when it has ended (a zombie counts as ended) or its pid now belongs to a process that
// started at another time; kUnknowable for nobody (pid 0) and for a process of another
// pid namespace.
HolderLife JudgeHolder(const HolderMark& mark);

// "process 42" or "process 42 of another pid namespace", for the log.
std::string DescribeHolder(const HolderMark& mark);

}  // namespace vmr::platform::detail
