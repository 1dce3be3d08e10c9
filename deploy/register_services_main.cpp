// vmr-register-services: registers the suite's services for this machine (the root
// in $VMR_ROOT, /var/lib/vmr by default): the service records of cmdserver, evtsender
// and evnotify, naming the programs beside this one, and their registry keys with
// "ImagePath". Run once after installing (a package's postinst does); running it
// again changes nothing.
#include <cstdio>
#include <cstring>

#include "deploy/service_registration.h"
#include "platform/install_layout.h"
#include "platform/machine_root.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr,
                 "usage: vmr-register-services\n"
                 "Registers cmdserver, evtsender and evnotify (from %s) as the services of the\n"
                 "machine root $VMR_ROOT (now %s). Run it as the root's owner.\n",
                 vmr::platform::ProgramFolder().c_str(), vmr::platform::MachineRoot().c_str());
    return help ? 0 : 2;
  }
  const auto problems = vmr::deploy::RegisterServices(vmr::platform::ProgramFolder());
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "vmr-register-services: %s\n", problem.c_str());
  }
  if (!problems.empty()) return 1;
  std::printf("vmr-register-services: services registered under %s\n", vmr::platform::MachineRoot().c_str());
  return 0;
}
