// Lets a test know that another thread of this process has gone to sleep in a kernel
// wait, so that it can signal or release it without racing its arrival.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "api/tests/forked_service.h"

namespace vmr::api::test {

inline pid_t ThisThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The state letter of a thread of this process ('R' running, 'S' sleeping, ...).
inline char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');  // the name may hold blanks and parentheses
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// True once the thread sleeps in a wait.
inline bool WaitUntilSleeping(pid_t tid) {
  return WaitFor([tid] { return ThreadState(tid) == 'S'; });
}

}  // namespace vmr::api::test
