// What the uninstall library (libremover.so, remover.h) does, called by the
// installer's uninstall step. UninstInitialize tells the user to restart, stops and
// deletes the suite's services (and their registry keys), deletes the suite's data
// and log files from the installation directory and from the service's folder under
// the machine root, removes the installation directory when it is empty, and then the
// folder the path's directory part names: its parent when the path does not end with
// a separator, when that is empty. CheckVMRDESKServices answers whether any of the
// suite's services still runs.
//
// What a caller may rely on: both calls return 0 (CheckVMRDESKServices: 1 when a
// service runs) and never delete a file outside the installation directory and the
// service's folder: each must be an absolute path other than the root, without "."
// or ".." parts and without symbolic links (any other is left alone, with a warning
// in the event log), only the plain names of the list are removed from it (a listed
// name that is a symbolic link loses the link, never its target), and folders are
// removed only when empty, never the root nor the service's folder. No file is
// touched unless the installation directory was found. The remote-management
// services are stopped and deleted under the names they register as well as the
// listed ones.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vmr::tools {

// Where an installation records its folder (below HKEY_LOCAL_MACHINE): the "Path"
// value of the console's App Paths key, else of the local console's.
inline constexpr const char* kAppPathsDeskKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VMRDESK.EXE";
inline constexpr const char* kAppPathsLocalKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VMRLOCAL.EXE";
inline constexpr const char* kAppPathsPathValue = "Path";

// The services of the suite as the uninstall step treats them, in order: each with
// the further names it registers under.
struct SuiteService {
  const char* name;
  std::vector<const char*> also_registered_as;
  bool checked;  // counted by CheckVMRDESKServices
  // The file name of the suite's program that runs it, in the installation's bin
  // folder; "" where the suite has none (a record's process is then checked against
  // the record's program in that folder).
  const char* program;
};
const std::vector<SuiteService>& SuiteServices();

// The suite's data and log files, in the order they are deleted.
const std::vector<std::string>& SuiteFiles();

// The installation directory from the registry's App Paths, when found.
std::optional<std::string> FindInstallDirectory();

// Why `value` is not taken as an installation directory to delete from (empty, not
// absolute, "." or ".." parts, the root, a symbolic link on the way); "" when it is
// taken. A directory that does not exist is not refused: there is nothing to delete.
std::string InstallDirectoryRefusal(const std::string& value);

// The existing directory when it is safe to delete from; nullopt otherwise.
std::optional<std::filesystem::path> SafeInstallDirectory(const std::string& value);

// Deletes the plain names of `names` from `dir` (other names are skipped; a missing
// file is no error), then removes `dir` when it is empty and, when `dir` does not end
// with a separator, its parent when that is empty. Nothing happens unless
// SafeInstallDirectory accepts `dir`; a refused `dir` is logged. The number of files
// deleted.
int RemoveInstalledFiles(const std::string& dir, const std::vector<std::string>& names);

// Deletes the plain names of `names` from the service's folder `dir`, as
// RemoveInstalledFiles does, but leaves the folder itself (it keeps the service's
// password and catalogues). The number of files deleted.
int RemoveServiceFiles(const std::string& dir, const std::vector<std::string>& names);

// The two exported calls' work.
void Uninstall();
bool AnyServiceRunning();

}  // namespace vmr::tools
