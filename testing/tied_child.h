// Children of a test that end with it: a daemon a fixture starts must not outlive a
// test that is killed (ctest's time-out, kill -9), or it keeps running, holding its
// machine root, names and ports, for ever. Header-only, so that any test or
// benchmark can use it without linking the fixtures.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace vmr::testing {

// In a child between fork() and exec(): asks the kernel for SIGKILL when the parent
// ends, and ends at once when the parent has already ended (the request would come
// too late). Async-signal-safe. The signal comes when the thread that forked ends,
// so fork from a thread that lives as long as the child should (a test's main thread).
inline void EndWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
}

// Starts `path` with `argv` and `envp` (both null-terminated) as a child that ends
// with this process and holds none of its descriptors but the standard three (one that
// outlived a killed test would keep, for instance, a lock of the test's). The pid, or
// -1 when it cannot fork; a program that cannot be executed exits with 127.
inline pid_t SpawnTied(const char* path, char* const argv[], char* const envp[]) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    EndWithParent(parent);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    ::execve(path, argv, envp);
    ::_exit(127);
  }
  return pid;
}

}  // namespace vmr::testing
