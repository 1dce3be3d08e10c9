#include "platform/src/process_identity.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/src/deadline.h"

namespace vmr::platform::detail {

uint64_t ProcessStartTicks(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The command name in parentheses may hold blanks and parentheses: the fields
  // start after the last ')'. Then: state (field 3) ... starttime (field 22).
  size_t paren = line.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(line.substr(paren + 1));
  std::string field;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return 0;
    if (index == 3 && (field == "Z" || field == "X")) return 0;
  }
  char* end = nullptr;
  unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
  if (end == field.c_str() || *end != '\0') return 0;
  // A process that started in the boot tick still counts as present.
  return ticks == 0 ? 1 : static_cast<uint64_t>(ticks);
}

bool ProcessAlive(pid_t pid, uint64_t start_ticks) {
  uint64_t now = ProcessStartTicks(pid);
  if (now == 0) return false;
  return start_ticks == 0 || now == start_ticks;
}

int OpenPidFd(pid_t pid) {
  if (pid <= 0) {
    errno = ESRCH;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

WaitResult WaitPidFd(int pidfd, long timeout_ms) {
  const Deadline deadline(timeout_ms);
  for (;;) {
    pollfd p{pidfd, POLLIN, 0};
    int rc = ::poll(&p, 1, deadline.NextPollMs());
    if (rc < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kFailed;
    }
    if (rc > 0) return (p.revents & POLLIN) != 0 ? WaitResult::kSignaled : WaitResult::kFailed;
    if (deadline.Expired()) return WaitResult::kTimedOut;
  }
}

}  // namespace vmr::platform::detail
