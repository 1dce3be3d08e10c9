/*
 * Builds and compares the marks that identify a process. ThisProcessMark caches the calling
 * process's pid, start ticks and pid-namespace inode. IsThisProcess and JudgeHolder both read that
 * cached mark.
 */
#include "platform/src/holder_mark.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/src/process_identity.h"

namespace vmr::platform::detail {
namespace {

// stat follows the namespace link, and the inode it reports identifies the namespace; 0 when it
// cannot be read.
uint64_t PidNamespaceOf(const char* link) {
  struct stat st {};
  if (::stat(link, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_ino);
}

}  // namespace

HolderMark ThisProcessMark() {
  // Looked up once per process: a forked child has a pid of its own and finds the
  // cached one stale.
  static std::mutex mutex;
  static HolderMark cached;
  const pid_t pid = ::getpid();
  std::lock_guard lock(mutex);
  if (cached.pid != pid) {
    cached.pid = pid;
    cached.start_ticks = ProcessStartTicks(pid);
    cached.pid_namespace = PidNamespaceOf("/proc/self/ns/pid");
  }
  return cached;
}

bool IsThisProcess(const HolderMark& mark) {
  const HolderMark self = ThisProcessMark();
  // A mark recorded without start ticks matches on pid and namespace alone.
  return mark.pid == self.pid && mark.pid_namespace == self.pid_namespace &&
         (mark.start_ticks == 0 || mark.start_ticks == self.start_ticks);
}

HolderLife JudgeHolder(const HolderMark& mark) {
  if (mark.pid <= 0) return HolderLife::kUnknowable;
  if (mark.pid_namespace != ThisProcessMark().pid_namespace) return HolderLife::kUnknowable;
  const uint64_t now = ProcessStartTicks(mark.pid);
  // Start ticks of 0 are taken to mean that no live process has this pid.
  if (now == 0) return HolderLife::kGone;
  // The same pid with other start ticks is a later process that reused the number.
  if (mark.start_ticks != 0 && now != mark.start_ticks) return HolderLife::kGone;
  return HolderLife::kAlive;
}

std::string DescribeHolder(const HolderMark& mark) {
  std::string text = "process " + std::to_string(mark.pid);
  if (mark.pid_namespace != ThisProcessMark().pid_namespace) text += " of another pid namespace";
  return text;
}

}  // namespace vmr::platform::detail
