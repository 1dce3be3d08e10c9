// A machine root that others may write, given to the programs an installation runs
// (vmr-register-services, arraysvc, vmrprobe): whoever may write the root could replace
// the registry, the service records or a lock file beside them, so each refuses it,
// says why, and leaves nothing there; a root closed to others is taken as before.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_root.h"

namespace vmr::deploy {
namespace {

namespace fs = std::filesystem;

fs::path Bin() { return std::getenv("VMR_BIN_DIR"); }

// The shipped sample configuration from the source tree: an installed tree keeps it
// compressed among the documents, not beside the programs.
fs::path SampleConfig() {
  return fs::path(std::getenv("VMR_TEST_SOURCE_DIR")) / "arraysvc/config/default.json";
}

// Runs `program` from the build with `args` on the machine root of $VMR_ROOT; its exit
// status (-1 when it did not end by itself), its standard output and error into *said.
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* said) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    const std::string path = (Bin() / program).string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  said->clear();
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n > 0) said->append(buf, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(out[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

struct Program {
  const char* name;
  std::vector<std::string> args;
};

std::vector<Program> Programs() {
  return {{"vmr-register-services", {}},
          {"arraysvc", {"--config", SampleConfig().string(), "--no-save"}},
          {"vmrprobe", {}}};
}

TEST(OpenRootTest, EveryProgramRefusesARootOthersMayWriteAndSaysWhy) {
  for (const mode_t mode : {0777, 01777, 0773}) {
    for (const Program& program : Programs()) {
      SCOPED_TRACE(std::string(program.name) + " on a root of mode " + std::to_string(mode));
      testing::TempRoot root;
      ASSERT_EQ(::chmod(root.path().c_str(), mode), 0);
      std::string said;
      EXPECT_NE(RunProgram(program.name, program.args, &said), 0) << said;
      EXPECT_NE(said.find(root.path().string() + " may be written by every user"), std::string::npos)
          << said;
      EXPECT_EQ(said.find("services registered"), std::string::npos) << said;
      EXPECT_EQ(said.find("holds no"), std::string::npos) << "a false reason: " << said;
      EXPECT_TRUE(Entries(root.path()).empty())
          << "left " << Entries(root.path()).front() << " in a root others may write";
      struct stat st {};
      ASSERT_EQ(::stat(root.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << "the root's mode was changed";
    }
  }
}

// True when nobody, neither the root's owner nor in its group, runs `command` with
// success in `folder`.
bool AStrangerRuns(const fs::path& folder, const std::string& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(97);
    if (::chdir(folder.c_str()) != 0) _exit(98);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A root that was open for a while and was closed since: the registry a stranger put in
// place of the machine's meanwhile is still the stranger's to rewrite, so no program
// takes it, and each says whose it is. A setgid root gives the stranger's file the
// root's group, which proves nothing about who made it.
TEST(OpenRootTest, ARegistryAStrangerPutInPlaceIsRefusedOnceTheRootIsClosed) {
  for (const mode_t setgid : {0, 02000}) {
    for (const Program& program : Programs()) {
      SCOPED_TRACE(std::string(program.name) + (setgid ? " on a setgid root" : ""));
      testing::TempRoot root;
      ASSERT_EQ(::chmod(root.path().c_str(), setgid | 0755), 0);
      std::string said;
      ASSERT_EQ(RunProgram("vmr-register-services", {}, &said), 0) << said;
      ASSERT_EQ(::chmod(root.path().c_str(), setgid | 0777), 0);
      ASSERT_TRUE(AStrangerRuns(root.path(), "mv registry.json registry.old && cp registry.old registry.json"));
      ASSERT_EQ(::chmod(root.path().c_str(), setgid | 0755), 0);
      struct stat made {}, root_st {};
      ASSERT_EQ(::stat((root.path() / "registry.json").c_str(), &made), 0);
      ASSERT_EQ(::stat(root.path().c_str(), &root_st), 0);
      if (setgid) {
        ASSERT_EQ(made.st_gid, root_st.st_gid) << "the setgid root gave no group";
      }
      EXPECT_NE(RunProgram(program.name, program.args, &said), 0) << said;
      EXPECT_NE(said.find("registry.json: it belongs to user 65534"), std::string::npos) << said;
      EXPECT_EQ(said.find("holds no"), std::string::npos) << "a false reason: " << said;
    }
  }
}

// The service's own folder taken by another user: the service says whose it is.
TEST(OpenRootTest, TheServiceNamesTheOwnerOfAFolderItWillNotUse) {
  testing::TempRoot root;
  const fs::path folder = root.path() / "vmrsvc";
  ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  std::string said;
  EXPECT_NE(RunProgram("arraysvc", Programs()[1].args, &said), 0) << said;
  EXPECT_NE(said.find(folder.string() + " belongs to user 65534"), std::string::npos) << said;
  EXPECT_TRUE(fs::is_empty(folder));
}

// The same programs on a root closed to others (its group may write it) work.
TEST(OpenRootTest, ARootOnlyItsOwnerAndGroupMayWriteIsRegistered) {
  testing::TempRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0770), 0);
  std::string said;
  EXPECT_EQ(RunProgram("vmr-register-services", {}, &said), 0) << said;
  EXPECT_NE(said.find("services registered"), std::string::npos) << said;
  EXPECT_TRUE(fs::is_regular_file(root.path() / "registry.json"));
}

}  // namespace
}  // namespace vmr::deploy
