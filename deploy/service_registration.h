// The suite's services as an installation registers them for a machine root: one
// service record each (name, program) and the service's registry key with its
// "ImagePath" (the program), which the event notifier reads to find its data; and the
// installation's folder under "App Paths\VMRDESK.EXE", where the uninstall library
// reads it. Removing them is the uninstall library's work (tools/remover.h), called
// as an installer's uninstall step calls it.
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
// notifier, and the (stand-in) array service.
const std::vector<SuiteService>& RegisteredServices();

// The registry key of service `name` (below HKEY_LOCAL_MACHINE).
std::string ServiceKey(const std::string& name);

// The App Paths keys (below HKEY_LOCAL_MACHINE) that name the installation's folder.
const std::vector<std::string>& AppPathsKeys();

// Registers every service with its program in `bin` under the current machine root
// (platform::MachineRoot(), created when missing), and records the installation's
// folder (<bin>/../share/vmr/). Returns the problems found, one line each; empty when
// all went well.
std::vector<std::string> RegisterServices(const std::filesystem::path& bin);

// The uninstall step (a package's prerm): loads the uninstall library, which stops and
// deletes the services and their keys and deletes the suite's listed files from the
// installation's folder and the service's folder (never a user's data folder), then
// deletes the App Paths keys. A service whose process does not end on its stop keeps
// its record and key, and the App Paths keys stay too, so that the step finds it
// again when run once more. A record whose process is not its service (another start
// time, program or user) is named too, and that process is left alone. The problems
// found (each service that still runs, by name and process, with what to do); empty
// when all went well and no service of the suite runs any more. The library's notice
// to restart the machine goes to the event log only: there is no such step here.
inline constexpr const char* kRemoverLibrary = "remover";
std::vector<std::string> RemoveServices();

}  // namespace vmr::deploy
