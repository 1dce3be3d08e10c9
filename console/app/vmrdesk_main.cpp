// vmrdesk: the full console, reaching servers through the API library and the relays.
#include "console/app/program_main.h"

int main(int argc, char** argv) {
  vmr::console::SystemRemoteStart remote;
  return vmr::console::ui::RunConsole(argc, argv, vmr::console::ConsoleBuild::kFull, remote);
}
