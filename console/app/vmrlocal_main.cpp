// vmrlocal: the local-only console, linked with the array service's client library.
#include "console/app/local_start.h"
#include "console/app/program_main.h"

int main(int argc, char** argv) {
  vmr::console::LocalRemoteStart remote;
  return vmr::console::ui::RunConsole(argc, argv, vmr::console::ConsoleBuild::kLocalOnly, remote);
}
