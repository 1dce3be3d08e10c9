// vmrdesk: the full console, reaching servers through the API library and the relays.
#include "console/app/program_main.h"
#include "platform/program_help.h"

namespace {

constexpr const char* kUsage =
    "usage: vmrdesk [Qt options]\n"
    "The storage-management console: manages this machine's and other servers' SCSI RAID\n"
    "adapters through the API library (libvxmapi.so) and the relays it starts (cmdrelay,\n"
    "evtrelay). One console runs per machine; a second start raises the first. Its files\n"
    "(server list, defaults, performance settings) live in $XDG_DATA_HOME/vmr.\n"
    "Needs: a display (DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen); a running\n"
    "arraysvc on the same machine root for the local server (it waits up to 20 s for one);\n"
    "the system's rpcbind, and cmdserver and evtsender on each server to manage remotely.";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt is started: no display is needed for it.
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  vmr::console::SystemRemoteStart remote;
  return vmr::console::ui::RunConsole(argc, argv, vmr::console::ConsoleBuild::kFull, remote);
}
