#include "platform/operator_message_box.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <utmpx.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/process.h"
#include "platform/src/process_identity.h"

namespace vmr::platform {
namespace {

bool GraphicalSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

const char* IconName(uint32_t style) {
  switch (style & kMbIconMask) {
    case kMbIconError: return "dialog-error";
    case kMbIconWarning: return "dialog-warning";
    case kMbIconQuestion: return "dialog-question";
    default: return "dialog-information";
  }
}

// A terminal line as utmp names it ("pts/3", "tty1"): letters, digits and '/' only,
// never "..", never absolute. Anything else is not written to.
bool SafeTerminalLine(const std::string& line) {
  if (line.empty() || line.front() == '/' || line.find("..") != std::string::npos) return false;
  for (char c : line) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The terminals that users are logged in on, each once, read straight from the
// utmp file (the C library's utmp cursor is process-wide and not thread-safe).
std::vector<std::string> LoggedInTerminals(const std::string& utmp_file) {
  std::vector<std::string> lines;
  std::ifstream in(utmp_file, std::ios::binary);
  struct utmpx entry;
  while (in.read(reinterpret_cast<char*>(&entry), sizeof entry)) {
    if (entry.ut_type != USER_PROCESS) continue;
    const std::string line(entry.ut_line, strnlen(entry.ut_line, sizeof entry.ut_line));
    if (!SafeTerminalLine(line)) continue;
    bool seen = false;
    for (const auto& l : lines) seen = seen || l == line;
    if (!seen) lines.push_back(line);
  }
  return lines;
}

// Writes the whole message, or gives up on a terminal that does not take it now
// (one that is stuck must not hold up the service).
void WriteTerminal(const std::string& path, const std::string& message) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (::isatty(fd)) {
    size_t done = 0;
    while (done < message.size()) {
      const ssize_t n = ::write(fd, message.data() + done, message.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
}

// Appends `text` for a terminal: lines end in CR LF, other control characters
// (escape sequences among them) become '?'.
void AppendForTerminal(std::string* out, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      *out += "\r\n";
    } else if (c == '\t' || (c >= 0x20 && c != 0x7f)) {
      *out += static_cast<char>(c);
    } else {
      *out += '?';
    }
  }
}

// How the notification program's output ended the wait for it.
enum class Reach { kShown, kEnded, kTimedOut };

// Waits at most `bound` for the first line of `fd`, the output of process `pid`
// (the notification program prints the id of the notification once it is shown),
// or for the process to end.
Reach AwaitShown(int fd, pid_t pid, std::chrono::milliseconds bound) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + CurrentClock().RealWait(bound);
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  };
  bool output_open = true;
  while (output_open) {
    if (left() <= 0) return Reach::kTimedOut;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) output_open = false;
    else if (std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr) return Reach::kShown;
  }
  // Its output closed without a word: it must end within the bound as well.
  const int pidfd = detail::OpenPidFd(pid);
  if (pidfd < 0) return Reach::kEnded;
  const WaitResult ended = detail::WaitPidFd(pidfd, std::max<long>(left(), 0));
  ::close(pidfd);
  return ended == WaitResult::kTimedOut ? Reach::kTimedOut : Reach::kEnded;
}

}  // namespace

std::string TerminalMessage(const std::string& source, const std::string& host,
                            const std::string& when, const std::string& caption,
                            const std::string& text) {
  std::string out = "\r\n\aBroadcast message from ";
  AppendForTerminal(&out, source + "@" + host + " (" + when + "):");
  out += "\r\n\r\n";
  if (!caption.empty()) {
    AppendForTerminal(&out, caption);
    out += "\r\n\r\n";
  }
  AppendForTerminal(&out, text);
  out += "\r\n";
  return out;
}

OperatorMessageBox::OperatorMessageBox(Options options) : options_(std::move(options)) {}

int OperatorMessageBox::Show(const std::string& text, const std::string& caption,
                             uint32_t style) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return DefaultAnswer(style);
  }
  if (!ShowOnDesktop(text, caption, style)) {
    WriteToTerminals(text, caption);
    ReportEntry(options_.source, LOG_CRIT, caption.empty() ? text : caption + ": " + text);
  }
  return DefaultAnswer(style);
}

bool OperatorMessageBox::ShowOnDesktop(const std::string& text, const std::string& caption,
                                       uint32_t style) {
  if (!GraphicalSession()) return false;
  const std::vector<std::string> args = {
      "--urgency=critical", "--wait", "--print-id", "--app-name=" + options_.source,
      std::string("--icon=") + IconName(style), "--", caption, text};
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return false;
  pid_t pid = 0;
  {
    // Started under the lock, so that Close never misses a notification that is on
    // its way up.
    std::lock_guard<std::mutex> lock(mu_);
    const int started =
        closed_ ? kProcessOk
                : StartProgram(options_.notifier, args, ShowMode::kNormal, &pid, output[1]);
    ::close(output[1]);
    if (closed_ || started != kProcessOk) {
      ::close(output[0]);
      return closed_;
    }
    showing_.insert(pid);
  }
  // A session bus that never answers leaves the program waiting for ever before the
  // notification is up: past the bound it is ended and the box goes elsewhere. Once
  // shown, the notification is waited on until it is closed.
  const Reach reach = AwaitShown(output[0], pid, options_.reach_bound);
  if (reach == Reach::kTimedOut) ::kill(pid, SIGKILL);  // not reaped yet: still ours
  // Waited on without reaping it, so that its pid cannot be given to another
  // process while Close may still signal it; reaped once it left showing_.
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  ::close(output[0]);
  bool dismissed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    showing_.erase(pid);
    dismissed = dismissed_.erase(pid) > 0 || closed_;
  }
  int status = -1;
  const WaitResult waited = WaitProcess(pid, kInfinite, &status);
  if (dismissed) return true;
  if (reach == Reach::kTimedOut) {
    ReportEntry(options_.source, LOG_WARNING,
                "The desktop did not show the notification within " +
                    std::to_string(options_.reach_bound.count()) +
                    " ms (no session bus answers?); it goes to the terminals instead.");
    return false;
  }
  return rc == 0 && waited == WaitResult::kSignaled && status == 0;
}

void OperatorMessageBox::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  for (pid_t pid : showing_) {
    if (dismissed_.insert(pid).second) ::kill(pid, SIGTERM);
  }
}

void OperatorMessageBox::WriteToTerminals(const std::string& text, const std::string& caption) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
  char when[64] = {};
  const std::time_t now = std::time(nullptr);
  struct tm tm_now;
  if (::localtime_r(&now, &tm_now) == nullptr ||
      std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &tm_now) == 0) {
    when[0] = '\0';
  }
  const std::string message = TerminalMessage(options_.source, host, when, caption, text);
  for (const auto& line : LoggedInTerminals(options_.utmp_file)) {
    WriteTerminal(options_.device_dir + "/" + line, message);
  }
}

}  // namespace vmr::platform
