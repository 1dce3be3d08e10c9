/*
 * Sends every event report through one writer: the one installed by InstallEventLogWriter, or else
 * a syslog writer that is made once and never destroyed. Each path goes through Write, which picks
 * the source name, folds the text onto one line and keeps errno as the caller left it.
 * ReportEventAnywhere also writes a copy to standard error when nothing else would take the
 * report. StandardErrorEventLog installs itself while it lives.
 */
#include "platform/event_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace vmr::platform {
namespace {

class SyslogWriter final : public EventLogWriter {
 public:
  void Write(const std::string& source, int priority, const std::string& text) override {
    // openlog keeps the ident pointer and is process-wide: one entry at a time, and
    // the log closed again so that no later message carries this source by chance.
    std::lock_guard<std::mutex> lock(mu_);
    ::openlog(source.c_str(), LOG_PID, LOG_DAEMON);
    ::syslog(priority, "%s", text.c_str());
    ::closelog();
  }

 private:
  std::mutex mu_;
};

SyslogWriter& TheSyslogWriter() {
  static SyslogWriter* writer = new SyslogWriter;  // never destroyed: usable at exit
  return *writer;
}

// The writer in use; null means syslog. Stored with release and loaded with acquire, so a writer
// built before it was installed is seen whole.
std::atomic<EventLogWriter*> g_installed{nullptr};

void Write(const std::string& source, int priority, const std::string& text) {
  const int saved_errno = errno;  // callers report the last error after us
  // An empty source is logged under the program's short name.
  std::string ident = source.empty() ? std::string(program_invocation_short_name) : source;
  EventLogWriter* writer = g_installed.load(std::memory_order_acquire);
  (writer != nullptr ? *writer : TheSyslogWriter()).Write(ident, priority, OneLogLine(text));
  errno = saved_errno;
}

}  // namespace

std::string OneLogLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  // Line breaks collapse and other control bytes are replaced: "a\r\n\nb\n" gives "a b", because
  // the run of three breaks becomes one blank and the final break adds nothing. A break at the
  // very start adds no blank either, since the line is still empty.
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      // A run of line breaks becomes one blank, none at the end.
      while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
      if (i + 1 < text.size() && !line.empty()) line += ' ';
    } else if (c == '\t' || (c >= 0x20 && c != 0x7f)) {
      line += static_cast<char>(c);
    } else {
      line += '?';
    }
  }
  return line;
}

int SyslogPriority(EventType type) {
  switch (type) {
    case EventType::kError: return LOG_ERR;
    case EventType::kWarning: return LOG_WARNING;
    case EventType::kInformation: return LOG_INFO;
    case EventType::kAuditSuccess: return LOG_NOTICE;
    case EventType::kAuditFailure: return LOG_WARNING;
  }
  // Reached only for a value outside the listed types.
  return LOG_INFO;
}

void ReportEvent(const std::string& source, EventType type, const std::string& text,
                 uint32_t event_id) {
  // An id of 0 adds no prefix; id 7 with text "x" gives "[7] x".
  Write(source, SyslogPriority(type),
        event_id != 0 ? "[" + std::to_string(event_id) + "] " + text : text);
}

void ReportEventAnywhere(const std::string& source, EventType type, const std::string& text) {
  ReportEvent(source, type, text);
  // With no installed writer and no syslog socket, the report sent above may be lost, so a copy
  // also goes to standard error.
  if (g_installed.load(std::memory_order_acquire) != nullptr || SyslogPresent()) return;
  const std::string ident = source.empty() ? std::string(program_invocation_short_name) : source;
  const std::string line = ident + ": " + OneLogLine(text) + "\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

void ReportEntry(const std::string& source, int priority, const std::string& text) {
  Write(source, priority, text);
}

void InstallEventLogWriter(EventLogWriter* writer) {
  g_installed.store(writer, std::memory_order_release);
}

bool SyslogPresent() {
  struct stat st {};
  return ::stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode);
}

StandardErrorEventLog::StandardErrorEventLog() { InstallEventLogWriter(this); }

StandardErrorEventLog::~StandardErrorEventLog() {
  EventLogWriter* self = this;
  // Clears the slot only while it still holds this object, so a writer installed after this one
  // stays in place.
  g_installed.compare_exchange_strong(self, nullptr);
}

// Source and priority are not used; every line carries the program's short name.
void StandardErrorEventLog::Write(const std::string&, int, const std::string& text) {
  // One write per line, so that lines of several threads do not interleave.
  const std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

bool EventLogIsStandardError() {
  return dynamic_cast<StandardErrorEventLog*>(g_installed.load(std::memory_order_acquire)) != nullptr;
}

}  // namespace vmr::platform
