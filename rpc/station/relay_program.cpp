#include "rpc/station/relay_program.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>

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

void RelayWarning(const std::string& text, const std::string& caption) {
  platform::ShowMessageBox(text, caption, platform::kMbOk | platform::kMbIconWarning);
}

}  // namespace vmr::rpc
