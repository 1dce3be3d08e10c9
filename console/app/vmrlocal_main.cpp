// vmrlocal: the local-only console, linked with the array service's client library.
#include "console/app/local_start.h"
#include "console/app/program_main.h"
#include "platform/program_help.h"

namespace {

constexpr const char* kUsage =
    "usage: vmrlocal [Qt options]\n"
    "The local-only storage-management console: manages this machine's SCSI RAID adapters\n"
    "through the array service's client library; no relays, no remote servers. Its files\n"
    "live in $XDG_DATA_HOME/vmr.\n"
    "Needs: a display (DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen) and a running\n"
    "arraysvc on the same machine root (it waits up to 20 s for one, then ends).";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt is started: no display is needed for it.
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  vmr::console::LocalRemoteStart remote;
  return vmr::console::ui::RunConsole(argc, argv, vmr::console::ConsoleBuild::kLocalOnly, remote);
}
