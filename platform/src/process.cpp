/*
 * Starts programs as child processes through posix_spawn, and waits for them or checks on them. A
 * program name given with backslashes or an ".exe" tail is first cut down to a base name. A name
 * without '/' is looked for beside the running program first, then on PATH. SpawnSetup gathers the
 * signal and descriptor settings for one spawn and frees them when it leaves scope. A command line
 * is split into words, with double quotes grouping blanks, and then handed to StartProgram.
 * WaitProcess waits through a pidfd, then reaps the child to report its exit status.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/src/process_identity.h"
#include "platform/src/program_folder.h"

extern char** environ;

namespace vmr::platform {
namespace {

using detail::ProgramFolder;

// Compares the last tail.size() bytes of text with tail, folding case with tolower; e.g.
// "SETUP.EXE" ends with ".exe", while a text shorter than the tail never matches.
bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    // The unsigned char cast keeps tolower defined for bytes above 0x7f.
    if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i]))) {
      return false;
    }
  }
  return true;
}

// Owns the posix_spawn file actions and attributes for one spawn. Copying is deleted so that each
// init is matched by exactly one destroy.
class SpawnSetup {
 public:
  SpawnSetup(ShowMode show, int output_fd) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
    // These two flags make the child take the signal mask and the default dispositions set just
    // below.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new program starts as a new process would: no blocked signals (a service
    // shell blocks its control signals) and default dispositions (a daemon ignores
    // SIGPIPE), whatever the starting thread had.
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Signals 1 to 31 are reset to default. SIGKILL and SIGSTOP are left out because their
    // dispositions cannot be changed.
    for (int sig = 1; sig < 32; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
    }
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    // A hidden program gets a session of its own, with no controlling terminal, and stdin from
    // /dev/null. Stdout and stderr go to /dev/null only when they are terminals, so an inherited
    // pipe or file is kept.
    if (show == ShowMode::kHidden) {
      flags |= POSIX_SPAWN_SETSID;
      ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (::isatty(fd)) ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", O_WRONLY, 0);
      }
    }
    // File actions run in the order they were added, so this dup2 replaces a /dev/null stdout
    // opened above with the caller's output.
    if (output_fd >= 0) ::posix_spawn_file_actions_adddup2(&actions_, output_fd, STDOUT_FILENO);
    ::posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// posix_spawn reports the error number itself. A missing file or path component maps to
// kProcessNotFound; any other error maps to kProcessStartFailed.
int StatusFromErrno(int err) {
  return (err == ENOENT || err == ENOTDIR) ? kProcessNotFound : kProcessStartFailed;
}

}  // namespace

// A name with '/' is kept as it is. Otherwise the part after the last backslash is taken, and an
// ".exe" tail is dropped and the rest lowercased: "C:\\Tools\\Setup.EXE" gives "setup", while
// "Notes.txt" stays "Notes.txt".
std::string ProgramFileName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  size_t sep = name.find_last_of('\\');
  std::string base = sep == std::string::npos ? name : name.substr(sep + 1);
  if (EndsWithNoCase(base, ".exe")) {
    base.resize(base.size() - 4);
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return base;
}

int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 ShowMode show, pid_t* pid, int output_fd) {
  const std::string file = ProgramFileName(program);
  // A name ending in a backslash, such as "C:\\dir\\", reduces to an empty file name.
  if (file.empty()) return kProcessNotFound;
  std::string path = file;
  bool search = false;
  if (file.find('/') == std::string::npos) {
    // ProgramFolder is empty when /proc/self/exe cannot be read. beside is then just the file
    // name, with an empty parent, so the program is searched for on PATH.
    std::filesystem::path beside = ProgramFolder() / file;
    if (!beside.parent_path().empty() && ::access(beside.c_str(), X_OK) == 0) {
      path = beside.string();
    } else {
      search = true;  // on PATH
    }
  }
  std::vector<char*> argv;
  // argv[0] is the reduced name, not the resolved path.
  argv.push_back(const_cast<char*>(file.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The spawn calls read these actions and attributes, so setup must stay alive across them.
  SpawnSetup setup(show, output_fd);
  pid_t child = 0;
  int rc = search ? ::posix_spawnp(&child, path.c_str(), setup.actions(), setup.attr(),
                                   argv.data(), environ)
                  : ::posix_spawn(&child, path.c_str(), setup.actions(), setup.attr(),
                                  argv.data(), environ);
  // posix_spawn returns the error number rather than setting errno.
  if (rc != 0) return StatusFromErrno(rc);
  if (pid != nullptr) *pid = child;
  return kProcessOk;
}

// Each double quote toggles quoting and is dropped: a"b c" gives the single word `ab c`. An
// unclosed quote returns false, and words may then hold the words found so far.
bool SplitCommandLine(const std::string& command_line, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : command_line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;  // "" is an empty word
    } else if (!quoted && (c == ' ' || c == '\t')) {
      // A run of blanks ends one word only, and leading blanks add no empty words.
      if (in_word) words->push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return false;
  if (in_word) words->push_back(word);
  return true;
}

int StartCommandLine(const std::string& command_line, ShowMode show, pid_t* pid) {
  std::vector<std::string> words;
  // An empty first word, as from `"" x`, has no program to start.
  if (!SplitCommandLine(command_line, &words) || words.empty() || words[0].empty()) {
    return kProcessBadCommandLine;
  }
  std::string program = words[0];
  words.erase(words.begin());
  return StartProgram(program, words, show, pid);
}

// kSignaled means the process has ended. exit_status stays -1 unless this call reaps the child.
WaitResult WaitProcess(pid_t pid, long timeout_ms, int* exit_status) {
  if (exit_status != nullptr) *exit_status = -1;
  int pidfd = detail::OpenPidFd(pid);
  // pidfd_open fails with ESRCH once the pid is gone, which counts as ended.
  if (pidfd < 0) {
    // ESRCH: no such process any more (it ended and was reaped).
    return errno == ESRCH ? WaitResult::kSignaled : WaitResult::kFailed;
  }
  WaitResult waited = detail::WaitPidFd(pidfd, timeout_ms);
  ::close(pidfd);
  if (waited != WaitResult::kSignaled) return waited;
  int status = 0;
  pid_t reaped;
  // WNOHANG does not block, because the pidfd has already reported the end. If the process is not
  // our child or was reaped elsewhere, waitpid does not return pid and the status stays -1.
  do {
    reaped = ::waitpid(pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == pid && exit_status != nullptr) {
    if (WIFEXITED(status)) {
      *exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      *exit_status = 128 + WTERMSIG(status);
    }
  }
  return WaitResult::kSignaled;
}

// A zombie counts as not running, since ProcessStartTicks gives 0 for it.
bool IsProcessRunning(pid_t pid) { return detail::ProcessStartTicks(pid) != 0; }

}  // namespace vmr::platform
