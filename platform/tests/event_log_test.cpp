/*
 * Checks the event log and message box front ends by installing a writer that records each entry
 * instead of passing it on to syslog. RecordingWriter registers itself when built and unregisters
 * when destroyed, so a test sees only the entries made while its writer lives. ReportEvent and
 * ReportEntry both turn their text into one line. ShowMessageBox uses an installed MessageBoxPort
 * when there is one; otherwise it falls back to the log and standard error.
 */
#include "platform/event_log.h"

#include <syslog.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace vmr::platform {
namespace {

struct Entry {
  std::string source;
  int priority;
  std::string text;
};

class RecordingWriter : public EventLogWriter {
 public:
  // Installing in the constructor and clearing in the destructor ties the capture to this object's
  // scope, so reports made after it is gone do not reach it.
  RecordingWriter() { InstallEventLogWriter(this); }
  ~RecordingWriter() override { InstallEventLogWriter(nullptr); }
  void Write(const std::string& source, int priority, const std::string& text) override {
    entries.push_back({source, priority, text});
  }
  std::vector<Entry> entries;
};

TEST(PlatformEventLogTest, EntriesCarryTheSourceTheTypesPriorityAndTheText) {
  RecordingWriter log;
  const struct {
    EventType type;
    int priority;
  } cases[] = {
      {EventType::kError, LOG_ERR},
      {EventType::kWarning, LOG_WARNING},
      {EventType::kInformation, LOG_INFO},
      {EventType::kAuditSuccess, LOG_NOTICE},
      {EventType::kAuditFailure, LOG_WARNING},
  };
  // Each event type maps to a fixed syslog priority: warnings and audit failures both go to
  // LOG_WARNING, and audit successes go to LOG_NOTICE.
  for (const auto& c : cases) {
    ReportEvent("VMRRAIDManager RPC Command", c.type, "InitConfigServer DONE.");
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().source, "VMRRAIDManager RPC Command");
    EXPECT_EQ(log.entries.back().priority, c.priority);
    EXPECT_EQ(log.entries.back().text, "InitConfigServer DONE.");
  }
  // Passing an id puts it in brackets before the text, so id 4242 gives "[4242] Svc Message: up".
  ReportEvent("Svc", EventType::kInformation, "Svc Message: up", 4242);
  EXPECT_EQ(log.entries.back().text, "[4242] Svc Message: up");
  // An empty source is replaced by the program's short invocation name.
  ReportEvent("", EventType::kInformation, "x");
  EXPECT_EQ(log.entries.back().source, program_invocation_short_name);
}

TEST(PlatformEventLogTest, EveryEntryIsOneLine) {
  RecordingWriter log;
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"caption: event\n\ntrailer", "caption: event trailer"},
      {"a\r\nb\rc\nd", "a b c d"},
      {"\nleading and trailing\r\n", "leading and trailing"},
      {"tab\tstays, escape\x1b[2J and bell\a do not", "tab\tstays, escape?[2J and bell? do not"},
      {"\n\n", ""},
  };
  // Each run of CR and LF becomes one space and the line is trimmed at both ends. Tab is kept and
  // other control characters become '?', so "a\r\nb\rc\nd" becomes "a b c d" and "\n\n" becomes
  // empty. ReportEntry, which takes a raw priority, flattens text the same way.
  for (const auto& c : cases) {
    ReportEvent("S", EventType::kWarning, c.text);
    EXPECT_EQ(log.entries.back().text, c.line) << c.text;
    ReportEntry("S", LOG_CRIT, c.text);
    EXPECT_EQ(log.entries.back().text, c.line) << c.text;
  }
  // An embedded newline cannot start a second entry: what looks like a priority tag stays on the
  // one line, after the id prefix.
  ReportEvent("S", EventType::kError, "forged\n<3>other: entry", 7);
  EXPECT_EQ(log.entries.back().text, "[7] forged <3>other: entry");
}

TEST(PlatformEventLogTest, SyslogTakesAnyTextAsItIsAndKeepsErrno) {
  // Through the real syslog: a text full of conversions is never read as a format.
  errno = ENOENT;
  // The conversions are passed as data and are not expanded, and the errno set before the call
  // survives it.
  ReportEvent("vmr-test", EventType::kError, "%s%s%n%x %% tail");
  EXPECT_EQ(errno, ENOENT);  // a caller's error writer reports it after us
}

TEST(PlatformMessageBoxTest, TheDefaultAnswerIsTheBoxsDefaultButton) {
  const struct {
    uint32_t style;
    int answer;
  } cases[] = {
      {kMbOk, kIdOk},
      {kMbOk | kMbDefButton2, kIdOk},  // no second button
      {kMbOkCancel, kIdOk},
      {kMbOkCancel | kMbDefButton2, kIdCancel},
      {kMbYesNo | kMbIconQuestion, kIdYes},
      {kMbYesNo | kMbDefButton2, kIdNo},
      {kMbYesNo | kMbDefButton3, kIdYes},
      {kMbYesNoCancel | kMbDefButton3, kIdCancel},
  };
  // The default-button flag picks the answer, falling back to the first button when the box has
  // fewer buttons. So OK with DefButton2 answers OK, YesNo with DefButton3 answers Yes, and
  // YesNoCancel with DefButton3 answers Cancel.
  for (const auto& c : cases) EXPECT_EQ(DefaultAnswer(c.style), c.answer) << c.style;
}

TEST(PlatformMessageBoxTest, WithoutAScreenABoxGoesToTheLogAndStandardError) {
  RecordingWriter log;
  ::testing::internal::CaptureStderr();
  // Without a port, the box answers with its default button. It writes "caption: text" plus a
  // newline to standard error and logs the same line at a priority taken from the icon: LOG_ERR
  // for the error icon and LOG_WARNING for the warning icon.
  int answer = ShowMessageBox("Could Not Creat Shared Memory", "VMREXE", kMbOk | kMbIconError);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, kIdOk);
  EXPECT_EQ(err, "VMREXE: Could Not Creat Shared Memory\n");
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].priority, LOG_ERR);
  EXPECT_EQ(log.entries[0].text, "VMREXE: Could Not Creat Shared Memory");

  ::testing::internal::CaptureStderr();
  ShowMessageBox("RPCInit Failed", "tev RPC Message Server", kMbOk | kMbIconWarning);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.entries.back().priority, LOG_WARNING);
}

TEST(PlatformMessageBoxTest, AnInstalledPortShowsTheBoxes) {
  struct Port : MessageBoxPort {
    int Show(const std::string& text, const std::string& caption, uint32_t style) override {
      shown = caption + "|" + text + "|" + std::to_string(style);
      return kIdNo;
    }
    std::string shown;
  } port;
  // The port is uninstalled before it goes out of scope. The style reaches it unchanged, and the
  // expected "3" fixes the value of kMbYesNoCancel.
  InstallMessageBoxPort(&port);
  EXPECT_EQ(ShowMessageBox("Run in background?", "VMR", kMbYesNoCancel), kIdNo);
  InstallMessageBoxPort(nullptr);
  EXPECT_EQ(port.shown, "VMR|Run in background?|3");
}

}  // namespace
}  // namespace vmr::platform
