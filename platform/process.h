// Starting programs and watching them. A program named without a '/' is looked for
// beside the running program first and then on PATH; a Windows-style name
// ("C:\VMR\EVTRELAY.EXE", "cmdrelay.exe") names the program after its last '\',
// without ".exe" and in lower case ("evtrelay"). The started program inherits the
// environment (so VMR_ROOT names the same machine) and standard input, output and
// error; every descriptor of the platform layer is close-on-exec.
//
// What a caller may rely on: every function may be called from any thread; a
// program started here is a child of this process, and the caller reaps it with
// WaitProcess when it wants its exit status (a child nobody waits for stays a zombie
// until this process ends, which IsProcessRunning counts as ended). Time-outs pass
// through the current clock.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/wait_result.h"

namespace vmr::platform {

inline constexpr int kProcessOk = 0;
inline constexpr int kProcessNotFound = 2;         // no such program
inline constexpr int kProcessStartFailed = 31;     // found, but it could not be started
inline constexpr int kProcessBadCommandLine = 87;  // an empty command line or an unclosed quote

// How the started program meets the user. Hidden: it has no terminal (a session of
// its own, standard input from /dev/null, and standard output and error to
// /dev/null where they were a terminal); on Linux there is no window to hide.
enum class ShowMode { kNormal, kHidden };

// "EVTRELAY.EXE" -> "evtrelay"; a name with a '/' or without ".exe" is kept.
std::string ProgramFileName(const std::string& name);

// Starts `program` with `args` (argv[1]...). 0 with *pid set, or a code above. Its
// standard output goes to `output_fd` when that is not -1 (the caller keeps and
// closes its descriptor).
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 ShowMode show, pid_t* pid = nullptr, int output_fd = -1);

// Starts a program from a command line as WinExec does: words separated by blanks,
// a double-quoted stretch is one word (the quotes are dropped); the first word names
// the program.
int StartCommandLine(const std::string& command_line, ShowMode show, pid_t* pid = nullptr);

// The words of a command line as StartCommandLine splits them; false for an
// unclosed quote.
bool SplitCommandLine(const std::string& command_line, std::vector<std::string>* words);

// Waits up to timeout_ms (kInfinite: without limit) for process `pid` to end.
// kSignaled: it has ended; *exit_status is its exit code, 128 + the signal's number
// when a signal ended it, or -1 when it is not a child of this process (or was
// reaped already). kTimedOut: it still runs. kFailed: it cannot be watched.
WaitResult WaitProcess(pid_t pid, long timeout_ms, int* exit_status = nullptr);

// True while process `pid` exists and has not ended.
bool IsProcessRunning(pid_t pid);

}  // namespace vmr::platform
