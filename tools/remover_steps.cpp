#include "tools/remover_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "api/service_records.h"
#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/service_records.h"

namespace vmr::tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPortmapperName = "NobleNet Portmapper";
const std::string kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr const char* kPortmapperKey = "SYSTEM\\CurrentControlSet\\Services\\NobleNet Portmapper";
constexpr const char* kPortmapperMarkerValue = "VMRName";
constexpr const char* kPortmapperMarker = "VMR Management Software";
constexpr const char* kRestartText =
    "You will need to shut down and restart your machine in order to update the Registry "
    "properly.";
constexpr const char* kRestartCaption = "Corvane VMR Array Management Software";
// How long a service is given to end after its stop.
constexpr long kStopTimeoutMs = 15000;
constexpr const char* kLogSource = "remover";

bool PortmapperMarked() {
  const auto marker =
      platform::Registry::QueryString(platform::kLocalMachine, kPortmapperKey, kPortmapperMarkerValue);
  return marker && *marker == kPortmapperMarker;
}

// Stops the service and deletes its record and key, once its process has ended. A
// service whose process still runs after the stop (hung, stopped by a signal) keeps
// both, and is logged: its record is what finds it again, for CheckVMRDESKServices
// and for the next uninstall step.
void StopAndDelete(const std::string& name, const std::string& program) {
  platform::ServiceRecord record;
  if (platform::ServiceRecords::Query(name, &record) == platform::kSvcOk) {
    std::string why;
    const int stopped = platform::ServiceRecords::Stop(name, kStopTimeoutMs, &why, program);
    if (stopped == platform::kSvcNotTheService) {
      // The record is a claim anyone of the root's group could have written: the
      // process it names is left alone, and so are the record and key.
      platform::ReportEvent(kLogSource, platform::EventType::kError,
                            "The record of the service " + name + " names a process that is not "
                            "that service (" + why + "); nothing was sent to it, and its record "
                            "and key are kept.");
      return;
    }
    if (platform::ServiceRecords::Query(name, &record) == platform::kSvcOk &&
        record.status.state != platform::ServiceState::kStopped) {
      platform::ReportEvent(kLogSource, platform::EventType::kError,
                            "The service " + name + " (process " + std::to_string(record.pid) +
                                ") still runs after its stop (status " + std::to_string(stopped) +
                                "); its record and key are kept until it has ended.");
      return;
    }
    platform::ServiceRecords::Delete(name);
  }
  // A deleted service's key goes with it, as the service manager deletes it (the
  // registration wrote it beside the record).
  platform::Registry::DeleteKey(platform::kLocalMachine, kServicesKey + name);
}

bool Running(const std::string& name) {
  platform::ServiceRecord record;
  return platform::ServiceRecords::Query(name, &record) == platform::kSvcOk &&
         record.status.state != platform::ServiceState::kStopped;
}

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Removes directory `dir` when it is empty (never the root).
void RemoveEmptyDirectory(const fs::path& dir) {
  if (dir.empty() || dir == dir.root_path()) return;
  ::rmdir(dir.c_str());  // stays when it is not empty; a link is never followed
}

// The folder `value` names, without "." parts and without a separator at its end.
fs::path NormalDirectory(const std::string& value) {
  fs::path normal = fs::path(value).lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  return normal;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

const std::vector<SuiteService>& SuiteServices() {
  static const std::vector<SuiteService> services = {
      {"VMRArrayManager RPC EventP", {}, true, ""},
      // The remote-management services register under these names; the list names
      // them otherwise, and both are taken so that they really stop.
      {"VMRArrayManager RPC Event", {"VMRRAIDManager RPC Event"}, true, "evtsender"},
      {"VMRArrayManager RPC Command", {"VMRRAIDManager RPC Command"}, true, "cmdserver"},
      {"VMRDMI", {}, false, ""},
      {"VMREventNotifier", {}, true, "evnotify"},
      {"VMRArrayManagement", {}, true, "arraysvc"},
  };
  return services;
}

const std::vector<std::string>& SuiteFiles() {
  static const std::vector<std::string> files = {
      "vmr.dat",     "vmrlocal.dat", "eventlog.txt", "vxmgr.log",  "vxmgr.evt",  "vxmgr.sch",
      "vxmzbus.dev", "vxmzbus.log",  "vxmide.log",   "vmrdmi.log", "vmrdmi.vb",  "vmrmib.log",
      "vmrmib.vb",   "vmrtarn.log",  "vmrtarn.vb",   "vmr400.mib", "vmrmib.dll"};
  return files;
}

std::optional<std::string> FindInstallDirectory() {
  const char* key = platform::Registry::KeyExists(platform::kLocalMachine, kAppPathsDeskKey)
                        ? kAppPathsDeskKey
                        : kAppPathsLocalKey;
  platform::RegValue value;
  for (uint32_t i = 0;
       platform::Registry::EnumValue(platform::kLocalMachine, key, i, &value) == platform::kRegOk;
       ++i) {
    if (value.name == kAppPathsPathValue) {
      if (value.type != platform::RegType::kString) return std::nullopt;
      return value.string;
    }
  }
  return std::nullopt;
}

std::string InstallDirectoryRefusal(const std::string& value) {
  if (value.empty()) return "it is empty";
  if (value.front() != '/' || value.find('\0') != std::string::npos) return "it is not an absolute path";
  const fs::path path(value);
  for (const auto& part : path) {
    if (part == "." || part == "..") return "it holds \".\" or \"..\"";
  }
  const fs::path normal = NormalDirectory(value);
  if (normal == normal.root_path()) return "it is the root of the file system";
  std::error_code ec;
  const fs::path real = fs::canonical(normal, ec);
  if (!ec && real != normal) return "a symbolic link lies on the way";
  return {};
}

std::optional<fs::path> SafeInstallDirectory(const std::string& value) {
  if (!InstallDirectoryRefusal(value).empty()) return std::nullopt;
  const fs::path normal = NormalDirectory(value);
  std::error_code ec;
  const fs::path real = fs::canonical(normal, ec);
  if (ec || real != normal || !fs::is_directory(real, ec)) return std::nullopt;
  return real;
}

namespace {

// Deletes the plain names of `names` from the directory `safe` (checked already).
int DeleteListedFiles(const fs::path& safe, const std::vector<std::string>& names) {
  // Every name is removed relative to the opened directory, so nothing on the way
  // can be swapped for a link between the check and the deletion.
  const int dir_fd = ::open(safe.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  int removed = 0;
  for (const auto& name : names) {
    if (PlainName(name) && ::unlinkat(dir_fd, name.c_str(), 0) == 0) ++removed;
  }
  ::close(dir_fd);
  return removed;
}

// Why `dir` is not deleted from, logged; true when it may be.
bool Accepted(const std::string& what, const std::string& dir) {
  const std::string refusal = InstallDirectoryRefusal(dir);
  if (refusal.empty()) return true;
  platform::ReportEvent(kLogSource, platform::EventType::kWarning,
                        what + " \"" + dir + "\" is left as it is: " + refusal + ".");
  return false;
}

}  // namespace

int RemoveServiceFiles(const std::string& dir, const std::vector<std::string>& names) {
  if (!Accepted("The service's folder", dir)) return 0;
  const auto safe = SafeInstallDirectory(dir);
  return safe ? DeleteListedFiles(*safe, names) : 0;
}

int RemoveInstalledFiles(const std::string& dir, const std::vector<std::string>& names) {
  if (!Accepted("The installation directory", dir)) return 0;
  const auto safe = SafeInstallDirectory(dir);
  if (!safe) return 0;  // not there: nothing to remove
  const int removed = DeleteListedFiles(*safe, names);
  RemoveEmptyDirectory(*safe);
  // Then the folder that the path's directory part names: the installation
  // directory itself when the path ends with a separator, else its parent.
  if (!EndsWithSeparator(dir)) RemoveEmptyDirectory(safe->parent_path());
  return removed;
}

void Uninstall() {
  const auto dir = FindInstallDirectory();
  platform::ShowMessageBox(kRestartText, kRestartCaption,
                           platform::kMbOk | platform::kMbIconInformation);
  for (const auto& service : SuiteServices()) {
    StopAndDelete(service.name, service.program);
    for (const char* other : service.also_registered_as) StopAndDelete(other, service.program);
  }
  if (PortmapperMarked()) StopAndDelete(kPortmapperName, "");
  if (dir) {
    // The listed files lie where this suite keeps them: in the installation's folder
    // and, for the service's logs and markers, in the service's folder under the
    // machine root. The consoles' own files (vmr.dat, vmrlocal.dat, exported logs)
    // are in each user's data folder, which is the user's and never touched here.
    RemoveServiceFiles((platform::MachineRoot() / std::string(api::kServiceDirName)).string(), SuiteFiles());
    RemoveInstalledFiles(*dir, SuiteFiles());
  }
}

bool AnyServiceRunning() {
  for (const auto& service : SuiteServices()) {
    if (!service.checked) continue;
    if (Running(service.name)) return true;
    for (const char* other : service.also_registered_as) {
      if (Running(other)) return true;
    }
  }
  return false;
}

}  // namespace vmr::tools
