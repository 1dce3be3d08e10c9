// The suite's services as an installation registers them for a machine root: one
// service record each (name, program) and the service's registry key with its
// "ImagePath" (the program), which the event notifier reads to find its data.
//
// What a caller may rely on: RegisterServices is idempotent. A record that names the
// same program is kept; one that names another program is replaced while its service
// is stopped and refused while it runs. Every record is checked before anything is
// written: a refused registration changes no record and no registry value. Otherwise
// the registry values are written every time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vmr::deploy {

struct SuiteService {
  const char* name;     // the service's name, as its program runs it
  const char* program;  // the program's file name in the programs' folder
};

// The daemons of a managed server: the command server, the event sender, the event
// notifier.
const std::vector<SuiteService>& RegisteredServices();

// The registry key of service `name` (below HKEY_LOCAL_MACHINE).
std::string ServiceKey(const std::string& name);

// Registers every service with its program in `bin` under the current machine root
// (platform::MachineRoot(), created when missing). Returns the problems found, one
// line each; empty when all went well.
std::vector<std::string> RegisterServices(const std::filesystem::path& bin);

}  // namespace vmr::deploy
