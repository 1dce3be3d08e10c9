/*
 * Reads /proc to tell processes apart: the start time from stat, the user ids from status and the
 * executable from the exe link. It also waits for a process to end by polling its pidfd against a
 * Deadline. ProcessAlive pairs a pid with a start time recorded earlier, so a pid given to a new
 * process reads as a different process.
 */
#include "platform/src/process_identity.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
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
  // The text after the last ')' starts at field 3. The loop reads fields 3 to 22, so field holds
  // starttime when it ends.
  std::istringstream fields(line.substr(paren + 1));
  std::string field;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return 0;
    // Z is a zombie and X a dead process; both count as absent.
    if (index == 3 && (field == "Z" || field == "X")) return 0;
  }
  char* end = nullptr;
  unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
  // The whole token must be decimal digits, otherwise 0 is returned.
  if (end == field.c_str() || *end != '\0') return 0;
  // A process that started in the boot tick still counts as present.
  return ticks == 0 ? 1 : static_cast<uint64_t>(ticks);
}

bool ProcessAlive(pid_t pid, uint64_t start_ticks) {
  if (start_ticks == 0) return false;
  return ProcessStartTicks(pid) == start_ticks;
}

bool ProcessUser(pid_t pid, uid_t* uid) {
  if (pid <= 0) return false;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind at position 0 is a prefix test. The line reads "Uid:" then the real, effective, saved
    // and filesystem ids, of which only the first two are read.
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream ids(line.substr(4));
    unsigned long real = 0, effective = 0;
    if (!(ids >> real >> effective) || real != effective) return false;
    *uid = static_cast<uid_t>(real);
    return true;
  }
  return false;
}

bool ProcessRunsProgram(pid_t pid, const std::string& program) {
  // Only an absolute program path can be compared with the exe link.
  if (pid <= 0 || program.empty() || program.front() != '/') return false;
  std::error_code ec;
  std::string exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec || exe.empty()) return false;
  // The kernel marks an executable that was deleted or replaced since.
  constexpr std::string_view kDeleted = " (deleted)";
  // Dropping the kernel's " (deleted)" tail lets a process whose file was replaced still match by
  // path.
  if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  // weakly_canonical resolves symlinks in the part that exists, so a symlinked program name
  // matches the exe link's target.
  const std::filesystem::path named = std::filesystem::weakly_canonical(program, ec);
  return !ec && named == std::filesystem::path(exe);
}

int OpenPidFd(pid_t pid) {
  if (pid <= 0) {
    errno = ESRCH;
    return -1;
  }
  // pidfd_open through a direct syscall; on failure the kernel's -1 and errno pass through.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

WaitResult WaitPidFd(int pidfd, long timeout_ms) {
  // The deadline is fixed once, so EINTR restarts do not lengthen the wait.
  const Deadline deadline(timeout_ms);
  for (;;) {
    pollfd p{pidfd, POLLIN, 0};
    int rc = ::poll(&p, 1, deadline.NextPollMs());
    if (rc < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kFailed;
    }
    // A readable pidfd means the process ended. Any other revents, such as POLLERR or POLLNVAL,
    // gives kFailed.
    if (rc > 0) return (p.revents & POLLIN) != 0 ? WaitResult::kSignaled : WaitResult::kFailed;
    // poll timed out for this round; loop again unless the whole deadline has passed.
    if (deadline.Expired()) return WaitResult::kTimedOut;
  }
}

}  // namespace vmr::platform::detail
