// Every program of the suite as an administrator meets it: "--help" answers with its
// usage and what it needs, without a display, a service or a machine root; started
// where the array service is not running, a program says at once what is missing
// and which machine root it looked at.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_root.h"

namespace vmr::tools {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Programs() {
  std::vector<std::string> names;
  std::stringstream list(VMR_PROGRAMS);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

// A program run with a clean environment of our choosing; its output and error
// are read as they come.
class ProgramRun {
 public:
  ProgramRun(const std::string& program, const std::vector<std::string>& args,
      const std::vector<std::string>& env) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    const std::string path = std::string(std::getenv("VMR_BIN_DIR")) + "/" + program;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      ::clearenv();
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(path.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~ProgramRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  // Reads until standard error holds `text` or `budget` has passed; true when it does.
  bool ErrorsSay(const std::string& text, std::chrono::milliseconds budget) {
    const auto end = Clock::now() + budget;
    while (errors_.find(text) == std::string::npos && Clock::now() < end) Read(20ms);
    return errors_.find(text) != std::string::npos;
  }
  // Waits for the end; the exit status, or -1 when it did not end within `budget`.
  int Status(std::chrono::milliseconds budget) {
    const auto end = Clock::now() + budget;
    int status = 0;
    while (Clock::now() < end) {
      Read(20ms);
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        Read(0ms);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

 private:
  void Read(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) (i == 0 ? output_ : errors_).append(buffer, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool ended_ = false;
  std::string output_, errors_;
};

TEST(ProgramsTest, EveryProgramAnswersHelpWithoutADisplayOrAService) {
  const std::vector<std::string> programs = Programs();
  ASSERT_GE(programs.size(), 12u);
  // No display, no machine root: help needs neither.
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent"};
  for (const std::string& program : programs) {
    ProgramRun run(program, {"--help"}, env);
    EXPECT_EQ(run.Status(10s), 0) << program << ": " << run.errors();
    EXPECT_EQ(run.output().rfind("usage: " + program, 0), 0u) << program << ": " << run.output();
    EXPECT_NE(run.output().find("Needs: "), std::string::npos) << program;
    EXPECT_NE(run.output().find("VMR_ROOT"), std::string::npos) << program;
    EXPECT_EQ(run.errors(), "") << program;
  }
}

// An argument a program does not take is refused at once with its usage and status 2,
// before it waits for the service or starts anything, rather than ignored.
TEST(ProgramsTest, AnArgumentAProgramDoesNotTakeIsRefusedWithItsUsage) {
  testing::TempRoot root;
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "VMR_ROOT=" + root.path().string(),
                                        "HOME=" + (root.path() / "home").string()};
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {"cmdserver", {"--bogus"}, "cmdserver: unknown argument \"--bogus\""},
      {"evtsender", {"-x"}, "evtsender: unknown argument \"-x\""},
      {"evnotify", {"--bogus"}, "evnotify: unknown argument \"--bogus\""},
      {"cmdrelay", {"extra"}, "cmdrelay: unknown argument \"extra\""},
      {"evtrelay", {"--bogus"}, "evtrelay: unknown argument \"--bogus\""},
      {"vmrprobe", {"abc"}, "vmrprobe: not a number of events from 0 to 4096: \"abc\""},
      {"vmrprobe", {"-5"}, "vmrprobe: not a number of events from 0 to 4096: \"-5\""},
      {"vmrprobe", {"3", "4"}, "vmrprobe: one argument at most"},
      {"launcher", {"--bogus"}, ""},
      {"launcher", {}, ""},
  };
  for (const auto& c : cases) {
    const std::string what = c.program + (c.args.empty() ? "" : " " + c.args[0]);
    ProgramRun run(c.program, c.args, env);
    EXPECT_EQ(run.Status(5s), 2) << what << ": " << run.errors();
    EXPECT_EQ(run.errors().rfind(c.said, 0), 0u) << what << ": " << run.errors();
    EXPECT_NE(run.errors().find("usage: " + c.program), std::string::npos) << what << ": " << run.errors();
    EXPECT_EQ(run.output(), "") << what;
  }
  // Nothing was made under the machine root: no console, service record or object.
  EXPECT_TRUE(std::filesystem::is_empty(root.path())) << "the programs made files under the root";
}

TEST(ProgramsTest, WithoutTheArrayServiceEachSaysAtOnceWhatIsMissingAndWhere) {
  testing::TempRoot root;
  const std::string home = (root.path() / "home").string();
  const std::vector<std::string> env = {
      "PATH=/usr/bin:/bin", "VMR_ROOT=" + root.path().string(), "HOME=" + home,
      "XDG_DATA_HOME=" + home + "/data", "QT_QPA_PLATFORM=offscreen"};
  const std::string missing = "no array service answers on machine root " + root.path().string() +
                              " (from VMR_ROOT): its registry holds no \"SharedMemName\"";
  // Those that keep the client library's 20 s wait say what they wait for first.
  const std::string programs[] = {"vmrprobe", "cmdserver", "evtsender", "vmrdesk", "vmrlocal"};
  for (const std::string& program : programs) {
    if (Programs().end() == std::find(Programs().begin(), Programs().end(), program)) continue;
    const auto t0 = Clock::now();
    ProgramRun run(program, {}, env);
    EXPECT_TRUE(run.ErrorsSay(missing, 5s)) << program << ": " << run.errors();
    EXPECT_LT(Clock::now() - t0, 5s) << program;
    if (program == "vmrprobe") {
      EXPECT_EQ(run.Status(2s), 1);
    }
  }
}

}  // namespace
}  // namespace vmr::tools
