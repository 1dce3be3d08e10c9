#include "deploy/service_registration.h"

#include <system_error>

#include "api/service_records.h"
#include "arraysvc/service_record_link.h"
#include "notifier/event_notifier.h"
#include "platform/event_log.h"
#include "platform/install_layout.h"
#include "platform/library.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/service_records.h"
#include "rpc/server/service_main.h"
#include "tools/remover_steps.h"

namespace vmr::deploy {
namespace {

constexpr const char* kImagePath = "ImagePath";
constexpr const char* kDisplayName = "DisplayName";
// The uninstall library's exports, as an installer calls them.
using UninstInitializeFn = long (*)(void*, void*, long);
using CheckServicesFn = long (*)();

std::string Problem(const SuiteService& service, const std::string& what, int code) {
  return std::string(service.name) + ": " + what + " (" + std::to_string(code) + ")";
}

// The refusal of a record that names another program, which runs.
std::string RunsAnother(const SuiteService& service, const platform::ServiceRecord& record) {
  return Problem(service, "runs " + record.program + "; stop it and register again",
                 platform::kSvcAlreadyRunning);
}

// Why the record of `service` may not be made to name `program`: it names another
// program that runs now (or it cannot be read); "" when it may.
std::string Refusal(const SuiteService& service, const std::string& program) {
  platform::ServiceRecord record;
  const int status = platform::ServiceRecords::Query(service.name, &record);
  if (status == platform::kSvcNotFound) return "";
  if (status != platform::kSvcOk) return Problem(service, "its record cannot be read", status);
  if (record.program == program || record.status.state == platform::ServiceState::kStopped) return "";
  return RunsAnother(service, record);
}

// The record of `service` names `program` afterwards, or a problem is returned.
std::string RegisterRecord(const SuiteService& service, const std::string& program) {
  int status = platform::ServiceRecords::Register(service.name, service.name, program);
  if (status != platform::kSvcExists) {
    return status == platform::kSvcOk ? "" : Problem(service, "its record cannot be written", status);
  }
  platform::ServiceRecord record;
  status = platform::ServiceRecords::Query(service.name, &record);
  if (status != platform::kSvcOk) return Problem(service, "its record cannot be read", status);
  if (record.program == program) return "";
  if (record.status.state != platform::ServiceState::kStopped) {
    return RunsAnother(service, record);  // started since it was checked
  }
  status = platform::ServiceRecords::Delete(service.name);
  if (status == platform::kSvcOk) status = platform::ServiceRecords::Register(service.name, service.name, program);
  return status == platform::kSvcOk ? "" : Problem(service, "its record cannot be replaced", status);
}

}  // namespace

const std::vector<SuiteService>& RegisteredServices() {
  static const std::vector<SuiteService> services = {
      {rpc::kCommandServiceName, "cmdserver"},
      {rpc::kEventServiceName, "evtsender"},
      {notifier::kNotifierServiceName, "evnotify"},
      {arraysvc::kArrayServiceName, "arraysvc"},
  };
  return services;
}

const std::vector<std::string>& AppPathsKeys() {
  // The keys the uninstall library reads the folder from.
  static const std::vector<std::string> keys = {tools::kAppPathsDeskKey, tools::kAppPathsLocalKey};
  return keys;
}

std::string ServiceKey(const std::string& name) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

std::vector<std::string> RegisterServices(const std::filesystem::path& bin) {
  std::vector<std::string> problems;
  std::error_code ec;
  std::filesystem::create_directories(platform::MachineRoot(), ec);
  if (ec) return {"the machine root " + platform::MachineRoot().string() + " cannot be made: " + ec.message()};
  // A root others may write is refused, not closed: it may be a folder other programs
  // share (a /tmp), and whatever a stranger left there meanwhile would stay.
  if (std::string why = platform::UntrustedFolderReason(platform::MachineRoot()); !why.empty()) {
    return {why};
  }
  // Checked first: a refused registration changes nothing at all.
  for (const SuiteService& service : RegisteredServices()) {
    if (std::string problem = Refusal(service, (bin / service.program).string()); !problem.empty()) {
      problems.push_back(problem);
    }
  }
  if (!problems.empty()) return problems;
  // Made here by the root's owner, so that no folder the programs use ever belongs to
  // whichever user of the machine's group came first.
  problems = platform::PrepareMachineFolders({std::string(api::kServiceDirName)});
  if (!problems.empty()) return problems;
  for (const SuiteService& service : RegisteredServices()) {
    const std::string program = (bin / service.program).string();
    if (std::string problem = RegisterRecord(service, program); !problem.empty()) {
      problems.push_back(problem);
    }
    const std::string key = ServiceKey(service.name);
    int status = platform::Registry::SetString(platform::kLocalMachine, key, kImagePath, program);
    if (status == 0) status = platform::Registry::SetString(platform::kLocalMachine, key, kDisplayName, service.name);
    if (status != 0) problems.push_back(Problem(service, "its registry key cannot be written", status));
  }
  // The installation's folder, where the uninstall step applies its file list: the
  // suite's data folder (with the separator, so that only that folder is removed when
  // it is left empty, never the share folder above it).
  const std::string folder = platform::DataFolderOf(bin / "vmrdesk").string() + "/";
  if (const int status = platform::Registry::SetString(platform::kLocalMachine, AppPathsKeys().front(),
                                                       tools::kAppPathsPathValue, folder);
      status != 0) {
    problems.push_back("the installation's folder cannot be recorded (" + std::to_string(status) + ")");
  }
  return problems;
}

namespace {

// The file name of the suite's program for service `name`; "" for a name not the suite's.
std::string SuiteProgramOf(const std::string& name) {
  for (const SuiteService& service : RegisteredServices()) {
    if (name == service.name) return service.program;
  }
  return "";
}

// Every service of the suite whose process still runs, by name and process.
std::vector<std::string> StillRunning() {
  std::vector<platform::ServiceRecord> records;
  if (platform::ServiceRecords::List(&records) != platform::kSvcOk) {
    return {"the service records cannot be read, so whether a service still runs is not known"};
  }
  std::vector<std::string> running;
  for (const platform::ServiceRecord& r : records) {
    if (r.status.state == platform::ServiceState::kStopped) continue;
    std::string why;
    const int identified = platform::ServiceRecords::Identify(r.name, &why, SuiteProgramOf(r.name));
    if (identified == platform::kSvcNotActive) continue;  // it has ended since
    if (identified == platform::kSvcNotTheService) {
      running.push_back("the record of the service " + r.name + " names process " +
                        std::to_string(r.pid) + ", which is not that service (" + why +
                        "); it was left alone, and the record is kept: see who changed " +
                        (platform::MachineRoot() / "services.json").string());
      continue;
    }
    running.push_back("the service " + r.name + " (process " + std::to_string(r.pid) +
                      ") still runs after its stop; end it (kill -KILL " + std::to_string(r.pid) +
                      ") and run vmr-register-services --remove again");
  }
  return running;
}

}  // namespace

// The uninstall library tells the user to restart the machine so that the registry
// takes its changes; here they take effect at once and there is no such step, so its
// boxes go to the event log only, not to the administrator's terminal.
class EventLogOnlyBox final : public platform::MessageBoxPort {
 public:
  int Show(const std::string& text, const std::string& caption, uint32_t style) override {
    const uint32_t icon = style & platform::kMbIconMask;
    const platform::EventType type = icon == platform::kMbIconError     ? platform::EventType::kError
                                     : icon == platform::kMbIconWarning ? platform::EventType::kWarning
                                                                        : platform::EventType::kInformation;
    platform::ReportEvent(kRemoverLibrary, type, caption + ": " + text);
    return platform::DefaultAnswer(style);
  }
};

std::vector<std::string> RemoveServices() {
  const auto remover = platform::Library::Load(kRemoverLibrary);
  if (!remover) return {"the uninstall library cannot be loaded: " + platform::Library::LastError()};
  const auto uninstall = remover->Function<UninstInitializeFn>("UninstInitialize");
  const auto check = remover->Function<CheckServicesFn>("CheckVMRDESKServices");
  if (!uninstall || !check) return {"the uninstall library lacks its entry points"};
  EventLogOnlyBox quiet;
  platform::InstallMessageBoxPort(&quiet);
  uninstall(nullptr, nullptr, 0);
  platform::InstallMessageBoxPort(nullptr);
  // A service that still runs keeps its record: it is named, and the installation's
  // keys stay, so that the step can be run again once it has ended.
  std::vector<std::string> problems = StillRunning();
  if (check() != 0 && problems.empty()) problems.push_back("a service of the suite still runs");
  if (!problems.empty()) return problems;
  // The installer's own part: the keys that named the installation.
  for (const std::string& key : AppPathsKeys()) {
    if (!platform::Registry::KeyExists(platform::kLocalMachine, key)) continue;
    if (const int status = platform::Registry::DeleteKey(platform::kLocalMachine, key); status != 0) {
      problems.push_back("the key " + key + " cannot be deleted (" + std::to_string(status) + ")");
    }
  }
  return problems;
}

}  // namespace vmr::deploy
