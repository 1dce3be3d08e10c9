/*
 * Runs the arraysvc program as a child tied to the test, and counts it as started only once its
 * control pipe answers "ping" with "ok pong". To stop it, the code sends SIGTERM and then SIGKILL.
 * Start builds the command line from Options, copies the shipped configuration into the machine
 * root when none is given, and records the start instant that ServiceTime adds to the clock start.
 * Start's failure path and Stop both use Reap, which sets pid_ to -1 once the child is collected,
 * so later Kill and Stop calls do nothing.
 */
#include "testing/arraysvc_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "arraysvc/control_client.h"
#include "arraysvc/service.h"
#include "platform/machine_root.h"
#include "platform/message_pipe.h"
#include "testing/suite_folders.h"
#include "testing/tied_child.h"

extern char** environ;

namespace vmr::testing {

namespace {

// Start polls within its budget every 10 ms. Each Reap gets the stop budget, so a Stop that ends
// in SIGKILL may wait up to twice 20000 ms.
constexpr long kStartBudgetMs = 30000;  // a loaded CI machine may be slow to start it
constexpr long kStopBudgetMs = 20000;
constexpr long kConnectMs = 2000;
constexpr long kAnswerMs = 20000;

// An unset variable and an empty one both give "", and callers test only for emptiness.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::filesystem::path BinDir() { return SuiteProgramFolder(); }

}  // namespace

ArraySvcProcess::ArraySvcProcess() : ArraySvcProcess(Options()) {}

ArraySvcProcess::ArraySvcProcess(Options options) {
  if (!Start(options)) ADD_FAILURE() << "arraysvc did not start";
}

ArraySvcProcess::~ArraySvcProcess() { Stop(); }

ArraySvcProcess::Options ArraySvcProcess::Quiet() {
  Options options;
  options.clock_start = kQuietClockStart;
  return options;
}

// Whole seconds are truncated: with a clock start of 1000 and 2.7 s since Start, the result is
// 1002.
std::time_t ArraySvcProcess::ServiceTime() const {
  if (!clock_start_) return std::time(nullptr);
  auto elapsed = std::chrono::steady_clock::now() - started_;
  return *clock_start_ + std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

bool ArraySvcProcess::Start(const Options& options) {
  std::filesystem::path bin = BinDir() / "arraysvc";
  config_ = options.config;
  // The copy overwrites an earlier one in the root, so each start begins from the shipped file and
  // not from one a previous test changed.
  if (config_.empty()) {
    // The source tree's copy, or the one the build puts beside the programs.
    std::filesystem::path shipped =
        Env("VMR_TEST_SOURCE_DIR").empty()
            ? BinDir() / "arraysvc-default.json"
            : std::filesystem::path(Env("VMR_TEST_SOURCE_DIR")) / "arraysvc/config/default.json";
    config_ = platform::MachineRoot() / "arraysvc.json";
    std::error_code ec;
    std::filesystem::copy_file(shipped, config_,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      ADD_FAILURE() << "cannot copy " << shipped << ": " << ec.message();
      return false;
    }
  }
  // std::to_string formats the scale with six decimals, so a scale of 0 is passed as "0.000000".
  std::vector<std::string> args = {bin.string(), "--config", config_.string(), "--time-scale",
                                   std::to_string(options.time_scale)};
  if (options.clock_start) {
    args.push_back("--clock-start");
    args.push_back(std::to_string(*options.clock_start));
  }
  clock_start_ = options.clock_start;
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  std::vector<char*> argv;
  // The char pointers point into the strings of args, which must stay alive and unchanged until
  // SpawnTied has used them.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The service ends with the test, and gets no descriptor of the test's but the
  // standard three.
  const pid_t pid = SpawnTied(argv[0], argv.data(), environ);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << bin;
    return false;
  }
  pid_ = pid;
  started_ = std::chrono::steady_clock::now();
  // Serving: the control socket answers (it opens after the client transport).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBudgetMs);
  // The exit check comes before the ping, so a service that fails at start is reported at once
  // with its status instead of after the whole budget.
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ADD_FAILURE() << "arraysvc exited at start with status " << status;
      return false;
    }
    if (platform::PipeListener::IsPresent(arraysvc::kControlPipeName) &&
        Control("ping") == "ok pong")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A service that never answered is killed and reaped. pid_ stays set only if that reap also runs
  // out of time.
  Kill(SIGKILL);
  Reap(kStopBudgetMs);
  return false;
}

std::string ArraySvcProcess::Control(const std::string& line) {
  return arraysvc::SendControlLine(line, kConnectMs, kAnswerMs);
}

void ArraySvcProcess::Kill(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

// Returns the exit code, -1 when the child died by a signal or waitpid failed (for instance when
// it was already collected), and -2 when the budget passed, which leaves pid_ set so the caller
// can still kill it.
int ArraySvcProcess::Reap(long budget_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
  while (pid_ > 0) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0) {
      pid_ = -1;
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// A service that ignores SIGTERM for the whole budget is killed, and the result is then -1
// whatever its status.
int ArraySvcProcess::Stop() {
  if (pid_ <= 0) return -1;
  Kill(SIGTERM);
  int status = Reap(kStopBudgetMs);
  if (status == -2) {
    Kill(SIGKILL);
    Reap(kStopBudgetMs);
    return -1;
  }
  return status;
}

}  // namespace vmr::testing
