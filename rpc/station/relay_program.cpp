#include "rpc/station/relay_program.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/message_box.h"

namespace vmr::rpc {

int RelayStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

bool EndWithParent() {
  pid_t parent = ::getppid();
  if (const char* named = std::getenv(kRelayParentVariable); named && *named) {
    char* end = nullptr;
    const long pid = std::strtol(named, &end, 10);
    if (end && *end == '\0' && pid > 0) parent = static_cast<pid_t>(pid);
    // The relay starts nothing; the name is not passed on.
    ::unsetenv(kRelayParentVariable);
  }
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return true;
  // A parent that died before the call above sent nothing: its child was handed to
  // another process already.
  return ::getppid() == parent;
}

void RelayWarning(const std::string& text, const std::string& caption) {
  platform::ShowMessageBox(text, caption, platform::kMbOk | platform::kMbIconWarning);
}

}  // namespace vmr::rpc
