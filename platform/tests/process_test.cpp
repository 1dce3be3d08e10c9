/*
 * Exercises the process layer through a helper test program that writes a report file describing
 * what it received. The tests cover mapping Windows-style program names to file names and
 * splitting command lines. They also start programs directly or from a command line, shown or
 * hidden, and wait for them to get exit statuses, signal statuses and timeouts. Each test that
 * starts a program first makes a TempRoot. The child's report lines show its arguments, the root,
 * its signal mask, its session and its standard input.
 */
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

using std::chrono::milliseconds;
using testing::FakeClock;
using testing::TempRoot;

// Bare name of the helper program; the hidden-start test reaches it through an upper-case ".EXE"
// spelling instead.
constexpr const char* kProgram = "vmr_platform_test_program";

// A missing file makes getline fail at once, so the result is an empty vector, which the size
// assertions then catch.
std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Starts a program and waits without limit, returning its status. -100 marks a failed start and
// -101 a wait that did not report the process ended; neither can be an exit status or a
// 128-plus-signal status.
int RunToEnd(const std::string& program, const std::vector<std::string>& args, ShowMode show) {
  pid_t pid = 0;
  if (StartProgram(program, args, show, &pid) != kProcessOk) return -100;
  int status = -1;
  if (WaitProcess(pid, kInfinite, &status) != WaitResult::kSignaled) return -101;
  return status;
}

TEST(PlatformProcessTest, WindowsProgramNamesMapToProgramFiles) {
  // Expected mapping: a name ending in ".exe" in any case loses any backslash directory and the
  // extension and is lowered, so "C:\\VMR\\CmdRelay.Exe" gives "cmdrelay". Other names come back
  // unchanged, including a slash path ending in ".EXE".
  const std::pair<const char*, const char*> cases[] = {
      {"EVTRELAY.EXE", "evtrelay"},
      {"C:\\VMR\\CmdRelay.Exe", "cmdrelay"},
      {"vmrdesk", "vmrdesk"},
      {"Tool", "Tool"},  // without ".exe" the case is kept
      {"/opt/vmr/bin/X.EXE", "/opt/vmr/bin/X.EXE"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(ProgramFileName(name), file) << name;
}

TEST(PlatformProcessTest, CommandLinesSplitIntoWords) {
  struct Case {
    const char* line;
    bool ok;
    std::vector<std::string> words;
  };
  // Whitespace of any kind separates words, and quotes group spaces and may open or close inside a
  // word ("x\"y z\"w" is the one word "xy zw"). A pair of quotes yields an empty word, an empty
  // line yields no words, and an unclosed quote fails.
  const Case cases[] = {
      {"PORTMAP.EXE", true, {"PORTMAP.EXE"}},
      {"  a b\t c  ", true, {"a", "b", "c"}},
      {"\"C:\\Program Files\\VMR\\vmrdesk.exe\" TCPIP server1", true,
       {"C:\\Program Files\\VMR\\vmrdesk.exe", "TCPIP", "server1"}},
      {"a \"\" b", true, {"a", "", "b"}},
      {"x\"y z\"w", true, {"xy zw"}},
      {"", true, {}},
      {"\"unclosed word", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    EXPECT_EQ(SplitCommandLine(c.line, &words), c.ok) << c.line;
    // The words of a failed split are not checked.
    if (c.ok) {
      EXPECT_EQ(words, c.words) << c.line;
    }
  }
}

TEST(PlatformProcessTest, AProgramBesideTheRunningOneGetsItsArgumentsAndTheMachine) {
  TempRoot root;
  const auto report = root.path() / "report";
  // A caller whose thread blocks signals (a service shell's does) still starts a
  // program with none blocked.
  sigset_t block, old;
  // SIGUSR1 is blocked only in this thread and restored right after the run, so the child's
  // "mask-empty=1" line shows StartProgram clears the mask the child would otherwise inherit
  // across fork and exec.
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  const int status = RunToEnd(kProgram, {"report", report.string(), "one", "two words", ""},
                              ShowMode::kNormal);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_EQ(status, 0);
  const auto lines = Lines(report);
  // The first three lines are the arguments in order, including the one with a space and the empty
  // one; the size check keeps the indexing below in range.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "arg=one");
  EXPECT_EQ(lines[1], "arg=two words");
  EXPECT_EQ(lines[2], "arg=");
  EXPECT_TRUE(Has(lines, "root=" + root.path().string()));
  EXPECT_TRUE(Has(lines, "mask-empty=1"));
  // A normal start stays in the caller's session, unlike the hidden start below.
  EXPECT_TRUE(Has(lines, "own-session=0"));
}

TEST(PlatformProcessTest, AHiddenStartFromACommandLineHasNoTerminal) {
  TempRoot root;
  const auto report = root.path() / "report";
  pid_t pid = 0;
  // The report path is quoted so a directory with spaces stays one word.
  ASSERT_EQ(StartCommandLine("VMR_PLATFORM_TEST_PROGRAM.EXE report \"" + report.string() +
                                 "\" \"quoted word\"",
                             ShowMode::kHidden, &pid),
            kProcessOk);
  int status = -1;
  ASSERT_EQ(WaitProcess(pid, kInfinite, &status), WaitResult::kSignaled);
  ASSERT_EQ(status, 0);
  const auto lines = Lines(report);
  EXPECT_TRUE(Has(lines, "arg=quoted word"));
  // A hidden start gets its own session and a null standard input rather than a terminal.
  EXPECT_TRUE(Has(lines, "own-session=1"));
  EXPECT_TRUE(Has(lines, "stdin-null=1"));
  EXPECT_TRUE(Has(lines, "stdin-tty=0"));
}

TEST(PlatformProcessTest, ExitStatusesAndSignals) {
  TempRoot root;
  EXPECT_EQ(RunToEnd(kProgram, {"exit", "0"}, ShowMode::kHidden), 0);
  EXPECT_EQ(RunToEnd(kProgram, {"exit", "7"}, ShowMode::kHidden), 7);
  pid_t pid = 0;
  ASSERT_EQ(StartProgram(kProgram, {"block"}, ShowMode::kHidden, &pid), kProcessOk);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = -1;
  EXPECT_EQ(WaitProcess(pid, kInfinite, &status), WaitResult::kSignaled);
  // A process ended by a signal reports 128 plus the signal number, e.g. 128 + 15 = 143 for
  // SIGTERM.
  EXPECT_EQ(status, 128 + SIGTERM);
}

TEST(PlatformProcessTest, WaitTimesOutThroughTheClock) {
  TempRoot root;
  pid_t pid = 0;
  ASSERT_EQ(StartProgram(kProgram, {"block"}, ShowMode::kHidden, &pid), kProcessOk);
  {
    // The fake clock lives only for this wait, so the two-minute timeout elapses on it while the
    // real blocker keeps running.
    FakeClock clock;
    EXPECT_EQ(WaitProcess(pid, 120000), WaitResult::kTimedOut);
    EXPECT_GE(clock.Elapsed(), milliseconds(120000));
  }
  EXPECT_TRUE(IsProcessRunning(pid));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = -1;
  // SIGKILL gives 128 + 9 = 137; once this wait has reaped it, the pid no longer counts as
  // running.
  EXPECT_EQ(WaitProcess(pid, kInfinite, &status), WaitResult::kSignaled);
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_FALSE(IsProcessRunning(pid));
}

TEST(PlatformProcessTest, AnEndedChildIsNotRunningBeforeItIsReaped) {
  TempRoot root;
  pid_t pid = 0;
  ASSERT_EQ(StartProgram(kProgram, {"exit", "3"}, ShowMode::kHidden, &pid), kProcessOk);
  while (IsProcessRunning(pid)) std::this_thread::yield();
  EXPECT_EQ(::kill(pid, 0), 0);  // still there as a zombie
  int status = -1;
  // A zero timeout returns at once and still reaps the exited child, yielding its exit status 3.
  EXPECT_EQ(WaitProcess(pid, 0, &status), WaitResult::kSignaled);
  EXPECT_EQ(status, 3);
}

TEST(PlatformProcessTest, StartFailuresAreReported) {
  TempRoot root;
  pid_t pid = -1;
  EXPECT_EQ(StartProgram("vmr-no-such-program", {}, ShowMode::kHidden, &pid), kProcessNotFound);
  // A failed start leaves the pid output untouched at -1.
  EXPECT_EQ(pid, -1);
  // StartProgram can be called without a pid output. A full path to a missing file is not found,
  // while an existing file without execute permission is a start failure.
  EXPECT_EQ(StartProgram((root.path() / "missing").string(), {}, ShowMode::kHidden),
            kProcessNotFound);
  const auto not_executable = root.path() / "plain";
  std::ofstream(not_executable) << "not a program\n";
  EXPECT_EQ(StartProgram(not_executable.string(), {}, ShowMode::kHidden), kProcessStartFailed);
  // Empty, blank and unclosed-quote command lines are rejected as bad before any start.
  EXPECT_EQ(StartCommandLine("", ShowMode::kHidden), kProcessBadCommandLine);
  EXPECT_EQ(StartCommandLine("   ", ShowMode::kHidden), kProcessBadCommandLine);
  EXPECT_EQ(StartCommandLine("\"vmrdesk.exe", ShowMode::kHidden), kProcessBadCommandLine);
}

}  // namespace
}  // namespace vmr::platform
