#include "platform/src/bounded_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/src/deadline.h"
#include "platform/src/machine_folder.h"
#include "platform/stop_request.h"

namespace vmr::platform::detail {
namespace {

// Tries again this often at first, backing off to kLongestPause.
constexpr Clock::Duration kFirstPause{1};
constexpr Clock::Duration kLongestPause{20};

// The file a lock is on, as the kernel's tables of locks name it ("08:01:5678").
std::string LockedFileId(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return id;
}

// True when `entry`, a line of a table of locks ("1: FLOCK  ADVISORY  WRITE 1234
// 08:01:5678 0 EOF"), is a granted lock on `file`; waiters are shown with "->".
bool GrantedOn(const std::string& entry, const std::string& file, long* pid) {
  std::istringstream fields(entry);
  std::string number, kind, mode, access, on;
  if (!(fields >> number >> kind) || kind == "->") return false;
  return (fields >> mode >> access >> *pid >> on) && on == file;
}

enum class Holds { kYes, kNo, kUnknown };

// Whether process `pid` holds a lock on `file` through one of its descriptors, as its
// fdinfo tells ("lock:\t1: FLOCK ..."). Unknown when this process may not look.
Holds HoldsLockOn(const std::string& pid, const std::string& file) {
  const std::filesystem::path fds = "/proc/" + pid + "/fdinfo";
  std::error_code ec;
  std::filesystem::directory_iterator it(fds, ec);
  if (ec) return ec == std::errc::permission_denied ? Holds::kUnknown : Holds::kNo;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::ifstream info(it->path());
    std::string line;
    while (std::getline(info, line)) {
      long listed = 0;
      if (line.rfind("lock:", 0) == 0 && GrantedOn(line.substr(5), file, &listed)) return Holds::kYes;
    }
  }
  return Holds::kNo;
}

// The process that holds a granted lock on the file open as `fd`. The kernel's table
// names the process that took it, which may have ended while another that shares its
// descriptor (a child, a parent that passed it) still holds the lock: then that one
// is looked for among every process's descriptors.
std::optional<long> LockHolder(int fd) {
  const std::string file = LockedFileId(fd);
  if (file.empty()) return std::nullopt;
  std::ifstream table("/proc/locks");
  std::string line;
  while (std::getline(table, line)) {
    long pid = 0;
    if (!GrantedOn(line, file, &pid) || pid <= 0) continue;
    if (HoldsLockOn(std::to_string(pid), file) != Holds::kNo) return pid;
    break;
  }
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == self) {
      continue;
    }
    if (HoldsLockOn(name, file) == Holds::kYes) return std::stol(name);
  }
  return std::nullopt;
}

// The real user of process `pid`, from its status ("Uid:\t0\t0\t0\t0").
std::optional<long> ProcessUser(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    long uid = -1;
    if (fields >> uid) return uid;
  }
  return std::nullopt;
}

// True once a stop was asked for and the grace that follows it has passed. The grace
// is the whole process's, counted in real time from the first wait that saw the stop:
// whatever clock a program runs on, and however many locks its way out takes, the
// stop ends its waits.
bool PastStopGrace() {
  using Steady = std::chrono::steady_clock;
  static std::atomic<Steady::rep> due{0};  // 0: no stop seen yet
  if (!StopRequested()) return false;
  const Steady::rep now = Steady::now().time_since_epoch().count();
  Steady::rep expected = 0;
  const Steady::rep grace =
      std::chrono::duration_cast<Steady::duration>(std::chrono::milliseconds(kLockWaitAfterStopMs))
          .count();
  if (due.compare_exchange_strong(expected, now + grace)) return false;
  return now >= expected;
}

void ReportNotTaken(int fd, const std::filesystem::path& file, const std::string& why) {
  std::string text = "cannot lock " + file.string() + ": " + why;
  const std::string holder = DescribeLockHolder(fd);
  if (!holder.empty()) text += " (held by " + holder + ")";
  ReportLockProblem(text);
}

constexpr mode_t kLockFileMode = 0660;

void Restrict(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  const uid_t self = ::geteuid();
  if (self != 0 && self != st.st_uid) return;
  struct stat root {};
  if (::stat(MachineRoot().c_str(), &root) == 0 && st.st_gid != root.st_gid) {
    [[maybe_unused]] const int given = ::fchown(fd, static_cast<uid_t>(-1), root.st_gid);
  }
  if ((st.st_mode & 07777) != kLockFileMode) ::fchmod(fd, kLockFileMode);
}

}  // namespace

void ReportLockProblem(const std::string& text) {
  // Also where the person who started the program looks, unless the log is there already.
  if (!EventLogIsStandardError()) {
    const std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  }
  ReportEvent("", EventType::kError, text);
}

int OpenLockFile(int folder, const std::filesystem::path& name, bool create) {
  // Read-only is enough for flock, and what a member of a read-only group may open.
  const int fd = OpenRegularFileAt(folder, name, O_RDONLY | (create ? O_CREAT : 0), kLockFileMode);
  if (fd >= 0) Restrict(fd);
  return fd;
}

std::string DescribeLockHolder(int fd) {
  const std::optional<long> pid = LockHolder(fd);
  if (!pid) return {};
  std::string text = "process " + std::to_string(*pid);
  if (const std::optional<long> uid = ProcessUser(*pid)) {
    text += " (user " + std::to_string(*uid) + ")";
  }
  return text;
}

bool LockWithin(int fd, int how, const std::filesystem::path& file, long timeout_ms) {
  Deadline deadline(timeout_ms);
  Clock::Duration pause = kFirstPause;
  for (;;) {
    if (::flock(fd, how | LOCK_NB) == 0) return true;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      ReportNotTaken(fd, file, std::strerror(error));
      return false;
    }
    if (PastStopGrace()) {
      ReportNotTaken(fd, file, "the program is stopping and another process holds the lock");
      return false;
    }
    if (deadline.Expired()) {
      ReportNotTaken(fd, file,
                     "another process has held the lock for more than " +
                         std::to_string(timeout_ms) + " ms");
      return false;
    }
    const std::optional<Clock::Duration> left = deadline.Left();
    const Clock::Duration step = left ? std::min(pause, *left) : pause;
    const Clock::Duration real = deadline.clock().RealWait(step);
    if (real.count() > 0) ::usleep(static_cast<useconds_t>(real.count()) * 1000);
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace vmr::platform::detail
