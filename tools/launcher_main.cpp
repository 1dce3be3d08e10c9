// launcher: hands the running console a server to add (see tools/launcher.h).
//   launcher TCPIP <server> [0|1] [<word>]
#include <string>

#include "platform/program_help.h"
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
    "Exit status 0 once the console has taken the request; 1 with the reason on standard\n"
    "error and in syslog otherwise (a request the console did not take is withdrawn).\n"
    "Needs: a console on the same machine root, or vmrdesk and a display to start one.";

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return vmr::tools::Launch(line);
}
