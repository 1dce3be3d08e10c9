/*
 * Starts Xvfb as a child tied to this process and learns its display number through a pipe; the
 * destructor ends the child that pid_ records. On any failure display_ stays empty.
 */
#include "testing/xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/tied_child.h"

namespace vmr::testing {
namespace {

constexpr const char* kXvfbPaths[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
constexpr int kStartBudgetMs = 20000;

}  // namespace

XvfbDisplay::XvfbDisplay() {
  const char* path = nullptr;
  // The last executable path in the list is used, so /usr/local/bin wins when both exist.
  for (const char* p : kXvfbPaths)
    if (::access(p, X_OK) == 0) path = p;
  if (!path) return;
  int fds[2];
  if (::pipe(fds) != 0) return;
  // Xvfb writes the display number it took on the descriptor -displayfd names; the
  // write end is the child's standard output for that (the child keeps only 0-2).
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    EndWithParent(parent);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    char* const argv[] = {const_cast<char*>(path), const_cast<char*>("-displayfd"), const_cast<char*>("1"),
                          const_cast<char*>("-screen"), const_cast<char*>("0"),
                          const_cast<char*>("1280x1024x24"), const_cast<char*>("-nolisten"),
                          const_cast<char*>("tcp"), nullptr};
    ::execv(path, argv);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Each poll waits up to 20 s for the next byte, not 20 s in all. A failed fork (pid_ -1), end of
  // file or a newline ends the read; for example, "99\n" gives ":99".
  while (pid_ > 0 && ::poll(&p, 1, kStartBudgetMs) == 1) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Up to 100 looks 50 ms apart, about 5 s in all, give the child time to end on SIGTERM before
  // SIGKILL; the final waitpid reaps it.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    ::usleep(50000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

}  // namespace vmr::testing
