// vmr-register-services: registers the suite's services for this machine (the root
// in $VMR_ROOT, /var/lib/vmr by default): the service records of cmdserver,
// evtsender, evnotify and arraysvc, naming the programs beside this one, their
// registry keys with "ImagePath", and the installation's folder. Run once after
// installing (a package's postinst does); running it again changes nothing.
// With --remove it is the uninstall step (a package's prerm): the uninstall library
// stops and deletes the services and the suite's files, and the keys go.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <filesystem>
#include <string>
#include <string_view>

#include "api/service_records.h"
#include "deploy/service_registration.h"
#include "platform/install_layout.h"
#include "platform/machine_root.h"

int main(int argc, char** argv) {
  const bool remove = argc == 2 && std::strcmp(argv[1], "--remove") == 0;
  if (argc > 1 && !remove) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr,
                 "usage: vmr-register-services [--remove]\n"
                 "Registers cmdserver, evtsender, evnotify and arraysvc (from %s) as the\n"
                 "services of the machine root $VMR_ROOT (now %s), and records the\n"
                 "installation's folder. Run it as the root's owner; a service of another\n"
                 "installation that runs is refused, and then nothing is changed; so is a\n"
                 "root every user may write (close it with chmod o-w first).\n"
                 "--remove: the uninstall step. Stops and deletes those services and their\n"
                 "registry keys, and deletes the suite's log and marker files from the\n"
                 "installation's share/vmr and the root's vmrsvc folder (never a user's data\n"
                 "folder); exit status 1 when a service still runs afterwards: it is\n"
                 "named, keeps its record, and is stopped by the next --remove once it\n"
                 "can end.\n",
                 vmr::platform::ProgramFolder().c_str(), vmr::platform::MachineRoot().c_str());
    return help ? 0 : 2;
  }
  if (remove) {
    // Nothing was ever registered there: nothing is made either (no root, no lock file).
    std::error_code ec;
    const auto root = std::filesystem::symlink_status(vmr::platform::MachineRoot(), ec);
    if (root.type() == std::filesystem::file_type::not_found) {
      std::printf("vmr-register-services: nothing to remove: the machine root %s does not exist\n",
                  vmr::platform::MachineRoot().c_str());
      return 0;
    }
  }
  const auto problems = remove ? vmr::deploy::RemoveServices()
                               : vmr::deploy::RegisterServices(vmr::platform::ProgramFolder());
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "vmr-register-services: %s\n", problem.c_str());
  }
  if (!problems.empty()) return 1;
  std::printf("vmr-register-services: services %s %s\n", remove ? "removed from" : "registered under",
              vmr::platform::MachineRoot().c_str());
  // The notifier reads its message files from the registered program's data folder; a
  // file missing there is said (it then reads the array service's copy).
  if (!remove) {
    const std::filesystem::path data = vmr::platform::DataFolderOf(vmr::platform::ProgramFolder() / "evnotify");
    for (std::string_view name : vmr::api::kCatalogueFiles) {
      if (vmr::api::FindCatalogueFile(data, name).empty()) {
        std::fprintf(stderr,
                     "vmr-register-services: the message file %s is not in %s; evnotify reads the array "
                     "service's copy in %s/vmrsvc instead\n",
                     std::string(name).c_str(), data.c_str(), vmr::platform::MachineRoot().c_str());
      }
    }
  }
  return 0;
}
