// launcher: hands the running console a server to add (see tools/launcher.h).
//   launcher TCPIP <server> [0|1] [<word>]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/program_help.h"
#include "platform/stop_request.h"
#include "tools/launcher.h"

namespace {

constexpr const char* kUsage =
    "usage: launcher TCPIP <server> [0|1] [<word>]\n"
    "Hands the running console (vmrdesk) a server to add: writes the request into the shared\n"
    "block \"CORVANE_VMR_PROXY_SHARED_MEMORY\" and posts the console the message \"PROXY CORVANE\n"
    "ADD SERVER\"; starts vmrdesk (beside this program, else on PATH) when none runs and waits\n"
    "30 s for its window. Launchers take turns (one waits up to 2 minutes for those before\n"
    "it), and each waits up to a minute for the console to take its request. The server name\n"
    "and the fourth word hold at most 63 characters.\n"
    "Exit status 0 once the console has added the server (or listed it already); 1 with the\n"
    "reason (the console's own for a server it could not add) on standard error and in\n"
    "syslog otherwise; 2 with this text for a command line that names no TCP/IP server,\n"
    "before any console is started. A request the console did not take is withdrawn, also\n"
    "when SIGTERM, SIGINT or SIGHUP ends the launcher.\n"
    "Needs: a console on the same machine root, or vmrdesk and a display to start one.";

// Ends the process by the stop signal that came, as it would have ended had the
// signal not been held back while the request was withdrawn.
[[noreturn]] void EndBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  // A stop signal is held back, so that a request not yet taken is withdrawn first.
  const sigset_t stops = vmr::platform::StopSignals();
  ::sigprocmask(SIG_BLOCK, &stops, nullptr);
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  const int status = vmr::tools::Launch(line);
  if (status == vmr::tools::kLaunchStopped) {
    const int signal = vmr::platform::StopSignalReceived();
    EndBySignal(signal != 0 ? signal : SIGTERM);
  }
  if (status == vmr::tools::kLaunchBadArguments) std::fprintf(stderr, "%s\n", kUsage);
  return status;
}
