#include "platform/src/service_records_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/src/process_identity.h"
#include "platform/src/program_folder.h"

namespace vmr::platform::detail {
namespace {

namespace fs = std::filesystem;

// The file a program name starts, as StartProgram finds it: a path as it is, a bare
// name beside this program, else on PATH. "" when none is found.
std::string ProgramPath(const std::string& command_line) {
  std::vector<std::string> words;
  if (!SplitCommandLine(command_line, &words) || words.empty()) return "";
  const std::string file = ProgramFileName(words.front());
  if (file.empty()) return "";
  if (file.find('/') != std::string::npos) return file;
  const fs::path beside = ProgramFolder() / file;
  if (!beside.parent_path().empty() && ::access(beside.c_str(), X_OK) == 0) return beside;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty() || folder.front() != '/') continue;  // never the current folder
    const fs::path candidate = fs::path(folder) / file;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

std::string WhyNotTheService(pid_t pid, uint64_t start_ticks, const std::string& program) {
  const std::string process = "process " + std::to_string(pid);
  if (start_ticks == 0) return "the record gives no start time for " + process;
  if (!ProcessAlive(pid, start_ticks)) {
    return process + " is not the one that started at the time the record gives";
  }
  struct stat root {};
  if (::stat(MachineRoot().c_str(), &root) != 0) return "the machine root cannot be read";
  uid_t user = 0;
  if (!ProcessUser(pid, &user) || user != root.st_uid) {
    return process + " does not run as the machine root's owner (user " +
           std::to_string(root.st_uid) + ")";
  }
  const std::string path = ProgramPath(program);
  if (path.empty() || !ProcessRunsProgram(pid, path)) {
    return process + " does not run the record's program (" + program + ")";
  }
  return "";
}

}  // namespace vmr::platform::detail
