// Helpers for the platform tests: children made with fork, and a way to know that
// a thread or process is blocked inside a kernel wait (so that a test can act
// "while it waits" without sleeping for a guessed time).
#pragma once

#include <grp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

namespace vmr::platform::test {

inline pid_t CurrentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Runs `body` in a child process, which ends with its result as exit code. The
// child must only do simple work (no new threads, no gtest assertions).
inline pid_t ForkChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

// The exit code of a child that could not become another user (the tests must run
// as root to play one).
inline constexpr int kCannotChangeUser = 97;
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// As ForkChild, but the child runs `body` as user `uid` in group `gid` only.
inline pid_t ForkChildAs(uid_t uid, gid_t gid, const std::function<int()>& body) {
  return ForkChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      return kCannotChangeUser;
    }
    return body();
  });
}

// The child's exit code, or -1 when it did not exit normally.
inline int WaitChild(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True while thread `tid` of process `pid` sleeps inside one of system calls `nrs`.
inline bool BlockedIn(pid_t pid, pid_t tid, std::initializer_list<long> nrs) {
  std::string base = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  std::ifstream stat(base + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'S') {
    return false;
  }
  std::ifstream sc(base + "/syscall");
  long current = -1;
  if (!(sc >> current)) return false;
  for (long nr : nrs) {
    if (current == nr) return true;
  }
  return false;
}

// Spins until the thread sleeps in one of the system calls (futex for the named
// objects, poll for pipes, nanosleep for pauses).
inline void AwaitBlocked(pid_t pid, pid_t tid, std::initializer_list<long> nrs) {
  while (!BlockedIn(pid, tid, nrs)) std::this_thread::yield();
}
inline void AwaitBlocked(pid_t pid, pid_t tid, long nr) { AwaitBlocked(pid, tid, {nr}); }

// True while thread `tid` of process `pid` sleeps in a futex wait on a word inside a file
// mapped from below `folder`, that is on one of our named objects. A thread can sleep
// in a futex for other reasons too (its first allocation takes a lock of the C
// library), which tells nothing about whether it waits on the object yet.
inline bool BlockedOnObjectUnder(pid_t pid, pid_t tid, const std::string& folder) {
  if (!BlockedIn(pid, tid, {SYS_futex})) return false;
  std::ifstream sc("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  std::string word;
  if (!(sc >> nr >> word) || nr != SYS_futex) return false;
  const unsigned long long address = std::stoull(word, nullptr, 16);
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    if (!(fields >> range >> perms >> offset >> device >> inode >> path)) continue;
    if (path.rfind(folder, 0) != 0) continue;
    const size_t dash = range.find('-');
    if (dash == std::string::npos) continue;
    const unsigned long long start = std::stoull(range.substr(0, dash), nullptr, 16);
    const unsigned long long end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (address >= start && address < end) return true;
  }
  return false;
}

}  // namespace vmr::platform::test
