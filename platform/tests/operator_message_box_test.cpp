/*
 * Tests OperatorMessageBox, which shows an operator a message as a desktop notification run
 * through an external program. Without a desktop, or when the notification fails, it broadcasts to
 * each terminal a utmp file lists as logged in and writes the message to the event log. A
 * RecordingWriter captures log entries, and Terminal supplies real pseudo-terminals to read the
 * broadcast from. AddLogin writes the utmp records. DesktopTest makes a shell script that records
 * its arguments and serves as the notification program.
 */
#include "platform/operator_message_box.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>
#include <utmpx.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_log.h"
#include "platform/process.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

namespace fs = std::filesystem;

// Sets a variable, or unsets it for a null value, for the guard's lifetime, then restores the
// earlier value or absence. name_ is kept only as a pointer, so the name must outlive the guard,
// as the string literals used here do.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvGuard() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Entry {
  std::string source;
  int priority;
  std::string text;
};

// Installs itself as the event log writer while it lives and keeps every entry in arrival order,
// so tests can check both count and order.
class RecordingWriter : public EventLogWriter {
 public:
  RecordingWriter() { InstallEventLogWriter(this); }
  ~RecordingWriter() override { InstallEventLogWriter(nullptr); }
  void Write(const std::string& source, int priority, const std::string& text) override {
    entries.push_back({source, priority, text});
  }
  std::vector<Entry> entries;
};

// A pseudo-terminal that a user seems to be logged in on.
class Terminal {
 public:
  // Builds a pseudo-terminal pair. ok() reports whether both ends opened, and the tests assert it
  // before use.
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    name_ = ::ptsname(master_);
    // The slave stays open so that what is written waits to be read.
    slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
    // Raw, so that the bytes read are the bytes written (no CR added before LF).
    termios mode;
    if (slave_ >= 0 && ::tcgetattr(slave_, &mode) == 0) {
      ::cfmakeraw(&mode);
      ::tcsetattr(slave_, TCSANOW, &mode);
    }
  }
  ~Terminal() {
    ::close(slave_);
    ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  // The result matches what a utmp line field holds for this terminal, for example "pts/3".
  std::string line() const { return name_.substr(5); }  // without "/dev/"
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    // Reads until the terminal stays silent for 200 ms, so a broadcast written in several pieces
    // is collected whole.
    while (::poll(std::vector<pollfd>{{master_, POLLIN, 0}}.data(), 1, 200) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

// Appends one raw utmpx record with the user "operator" to the given file. The memset zeroes every
// unused byte, so shorter strings end in a NUL.
void AddLogin(const fs::path& utmp, short type, const std::string& line) {
  struct utmpx entry;
  std::memset(&entry, 0, sizeof entry);
  entry.ut_type = type;
  entry.ut_pid = 1;
  std::strncpy(entry.ut_line, line.c_str(), sizeof entry.ut_line);
  std::strncpy(entry.ut_user, "operator", sizeof entry.ut_user);
  std::ofstream(utmp, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(&entry), sizeof entry);
}

// Counts occurrences, overlapping ones included, because each search resumes one past the last
// match.
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

TEST(OperatorMessageBoxTest, WithoutADesktopEveryLoggedInTerminalGetsTheMessage) {
  testing::TempRoot root;
  // With neither DISPLAY nor WAYLAND_DISPLAY set, the box is expected to go to the terminals.
  EnvGuard display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  Terminal a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  const fs::path utmp = root.path() / "utmp";
  // victim holds "keep". Two utmp lines point at it, one relative to /dev through "..", one
  // absolute, and the file must be unchanged after Show.
  const fs::path victim = root.path() / "victim";
  std::ofstream(victim) << "keep";
  AddLogin(utmp, USER_PROCESS, a.line());
  AddLogin(utmp, USER_PROCESS, a.line());  // two sessions on one terminal: written once
  AddLogin(utmp, DEAD_PROCESS, b.line());  // logged out: not written
  // Lines that would lead out of the device folder are never opened.
  AddLogin(utmp, USER_PROCESS, "../" + fs::relative(victim, "/dev").string());
  AddLogin(utmp, USER_PROCESS, victim.string());
  RecordingWriter log;

  OperatorMessageBox box({.source = "VMREventNotifier", .utmp_file = utmp.string()});
  // The body holds "\n\n" and an escape sequence. On the terminal, newlines become "\r\n" and ESC
  // becomes "?", so "\x1b[2J" arrives as "?[2J" and cannot clear the screen.
  EXPECT_EQ(box.Show("The drive at channel A, SCSI ID 2 has failed.\n\nCheck it.\x1b[2J",
                     "Array Management Event", kMbOk | kMbIconError | kMbSetForeground),
            kIdOk);

  const std::string seen = a.ReadAll();
  // Two USER_PROCESS records share terminal a, yet the header must appear on it only once.
  EXPECT_EQ(Count(seen, "Broadcast message from VMREventNotifier@"), 1u) << seen;
  EXPECT_NE(seen.find("Array Management Event\r\n\r\n"
                      "The drive at channel A, SCSI ID 2 has failed.\r\n\r\nCheck it.?[2J\r\n"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find('\x1b'), std::string::npos);
  // b is listed only as DEAD_PROCESS, so nothing may reach it.
  EXPECT_EQ(b.ReadAll(), "");
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");

  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].source, "VMREventNotifier");
  // The fallback is logged at LOG_CRIT, with the caption first, joined by ": ". The blank line
  // collapses to one space, so "failed.\n\nCheck it." becomes "failed. Check it.".
  EXPECT_EQ(log.entries[0].priority, LOG_CRIT);
  // One line in the log: no text can forge a record of its own.
  EXPECT_EQ(log.entries[0].text,
            "Array Management Event: The drive at channel A, SCSI ID 2 has failed. Check it.?[2J");
}

// Each test gets its own root, DISPLAY set to ":5" so the box tries the desktop, and a
// RecordingWriter. Members are built in that order and torn down in reverse.
class DesktopTest : public ::testing::Test {
 protected:
  // A stand-in notification program: records its arguments, then runs `tail`.
  std::string Notifier(const std::string& tail) {
    // The script writes each argument followed by a NUL to the args file, so arguments holding
    // spaces or newlines stay apart. Args splits the file on that NUL.
    const fs::path script = root_.path() / "notify";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > " << (root_.path() / "args").string()
                          << "\n" << tail << "\n";
    // owner_all makes the script executable by its owner; without it the box could not run the
    // script.
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }
  std::vector<std::string> Args() {
    std::ifstream in(root_.path() / "args", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }
  testing::TempRoot root_;
  EnvGuard display_{"DISPLAY", ":5"};
  RecordingWriter log_;
};

TEST_F(DesktopTest, ABoxIsACriticalNotificationWaitedOnUntilClosed) {
  OperatorMessageBox box({.source = "VMREventNotifier", .notifier = Notifier("exit 0"),
                          .utmp_file = "/nonexistent"});
  // The body "-text" starts with a dash. The "--" passed before caption and body keeps the program
  // from reading it as an option.
  EXPECT_EQ(box.Show("-text", "Caption", kMbOk | kMbIconError), kIdOk);
  // The error icon maps to --icon=dialog-error, and --wait keeps the program running until the
  // notification closes. --print-id is how the box tells that the notification was shown, as the
  // timeout test relies on.
  const std::vector<std::string> want = {"--urgency=critical", "--wait", "--print-id",
                                         "--app-name=VMREventNotifier", "--icon=dialog-error",
                                         "--", "Caption", "-text"};
  EXPECT_EQ(Args(), want);
  // A notification that was shown writes nothing to the event log.
  EXPECT_TRUE(log_.entries.empty());
}

TEST_F(DesktopTest, ANotificationThatCannotBeShownFallsBackToTheTerminals) {
  // A program that exits with 1 and a program that does not exist must both fall back in the same
  // way.
  const std::string cases[] = {Notifier("exit 1"), (root_.path() / "no-such-program").string()};
  for (const auto& program : cases) {
    log_.entries.clear();
    OperatorMessageBox box({.source = "S", .notifier = program, .utmp_file = "/nonexistent"});
    // With nobody to answer, the default second button of Yes/No, kIdNo, is returned.
    EXPECT_EQ(box.Show("text", "", kMbYesNo | kMbDefButton2), kIdNo);
    ASSERT_EQ(log_.entries.size(), 1u) << program;
    EXPECT_EQ(log_.entries[0].priority, LOG_CRIT);
    // With an empty caption, the log text is the body alone, with no ": " prefix.
    EXPECT_EQ(log_.entries[0].text, "text");
  }
}

TEST_F(DesktopTest, ADesktopThatDoesNotShowTheNotificationInTimeIsPassedBy) {
  // A session bus that never answers: the program neither shows the notification
  // (prints its id) nor ends. Past the bound it is ended and the box goes to the
  // terminals and the log; the next box tries the desktop again.
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  const fs::path utmp = root_.path() / "utmp";
  AddLogin(utmp, USER_PROCESS, terminal.line());
  const fs::path pid_file = root_.path() / "pid";
  // Silent with its output open, or with its output closed.
  const std::string hangs[] = {"exec sleep 60", "exec sleep 60 > /dev/null"};
  for (const std::string& hang : hangs) {
    // reach_bound of 300 ms limits how long the box waits for the notification to be shown. The
    // 3-second check below leaves ample room above it.
    OperatorMessageBox box({.source = "S",
                            .notifier = Notifier("echo $$ > " + pid_file.string() + "; " + hang),
                            .utmp_file = utmp.string(),
                            .reach_bound = std::chrono::milliseconds(300)});
    log_.entries.clear();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(box.Show("The drive has failed.\n\nCheck it.", "Event", kMbOk), kIdOk);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << hang;
    std::ifstream pid_in(pid_file);
    pid_t pid = 0;
    ASSERT_TRUE(pid_in >> pid);
    EXPECT_FALSE(IsProcessRunning(pid)) << "the notification program was left behind: " << hang;
    EXPECT_NE(terminal.ReadAll().find("Event\r\n\r\nThe drive has failed.\r\n\r\nCheck it."),
              std::string::npos)
        << hang;
    // Two entries are expected: a LOG_WARNING first, then the message itself at LOG_CRIT.
    ASSERT_EQ(log_.entries.size(), 2u) << hang;
    EXPECT_EQ(log_.entries[0].priority, LOG_WARNING);
    EXPECT_EQ(log_.entries[1].priority, LOG_CRIT);
    EXPECT_EQ(log_.entries[1].text, "Event: The drive has failed. Check it.");
    // The file is removed so the next round reads the new program's pid, not the old one.
    fs::remove(pid_file);
  }
}

TEST_F(DesktopTest, CloseEndsTheOpenBoxAndEveryLaterOne) {
  OperatorMessageBox box({.source = "S", .notifier = Notifier("exec sleep 60"),
                          .utmp_file = "/nonexistent"});
  // Show blocks on another thread while the program sleeps. The args file appearing shows that the
  // script has started.
  std::thread shower([&] { box.Show("text", "caption", kMbOk); });
  while (!fs::exists(root_.path() / "args")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Close must end the running Show and make later ones return kIdOk without running the program,
  // which the absent args file proves.
  box.Close();
  shower.join();  // returns although nobody closed the notification
  fs::remove(root_.path() / "args");
  EXPECT_EQ(box.Show("text", "caption", kMbOk), kIdOk);
  EXPECT_FALSE(fs::exists(root_.path() / "args"));
  EXPECT_TRUE(log_.entries.empty());  // closing is no failure to show
}

}  // namespace
}  // namespace vmr::platform
