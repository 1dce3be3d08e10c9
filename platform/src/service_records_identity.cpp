#include "platform/src/service_records_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/src/process_identity.h"
#include "platform/src/program_folder.h"

namespace vmr::platform::detail {
namespace {

namespace fs = std::filesystem;

// The suite's own program a record's command line may name: the file of that name in
// the running program's own folder (the installation's bin, as the suite finds its
// data from it), never a folder the record gives, which whoever rewrites the record
// chooses as well. "" when the record names none, or a file in another folder.
std::string SuiteProgramPath(const std::string& command_line) {
  // A record keeps its program as the kernel names it (a path, blanks and all, where the
  // installation's folder has one), or as a command line whose first word is it.
  fs::path named;
  std::error_code missing;
  if (!command_line.empty() && command_line.front() == '/' && fs::exists(command_line, missing)) {
    named = command_line;
  } else {
    std::vector<std::string> words;
    if (!SplitCommandLine(command_line, &words) || words.empty()) return "";
    named = ProgramFileName(words.front());
  }
  const fs::path own = ProgramFolder();
  const fs::path file = named.filename();
  if (file.empty() || file == "." || file == ".." || own.empty()) return "";
  if (named.has_parent_path()) {
    std::error_code ec;
    if (fs::weakly_canonical(named.parent_path(), ec) != own || ec) return "";
  }
  return (own / file).string();
}

}  // namespace

std::string WhyNotTheService(pid_t pid, uint64_t start_ticks, const std::string& program,
                             const std::string& suite_program) {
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
  const std::string path = SuiteProgramPath(program);
  if (path.empty() || (!suite_program.empty() && fs::path(path).filename() != suite_program)) {
    return "the record's program (" + program + ") is not one of the suite's, in " +
           ProgramFolder().string();
  }
  if (!ProcessRunsProgram(pid, path)) {
    return process + " does not run the record's program (" + program + ")";
  }
  return "";
}

}  // namespace vmr::platform::detail
