#include "platform/event_log.h"

#include <syslog.h>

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

std::atomic<EventLogWriter*> g_installed{nullptr};

}  // namespace

int SyslogPriority(EventType type) {
  switch (type) {
    case EventType::kError: return LOG_ERR;
    case EventType::kWarning: return LOG_WARNING;
    case EventType::kInformation: return LOG_INFO;
    case EventType::kAuditSuccess: return LOG_NOTICE;
    case EventType::kAuditFailure: return LOG_WARNING;
  }
  return LOG_INFO;
}

void ReportEvent(const std::string& source, EventType type, const std::string& text,
                 uint32_t event_id) {
  const int saved_errno = errno;  // callers report the last error after us
  std::string ident = source.empty() ? std::string(program_invocation_short_name) : source;
  std::string entry = event_id != 0 ? "[" + std::to_string(event_id) + "] " + text : text;
  EventLogWriter* writer = g_installed.load(std::memory_order_acquire);
  (writer != nullptr ? *writer : TheSyslogWriter()).Write(ident, SyslogPriority(type), entry);
  errno = saved_errno;
}

void ReportEntry(const std::string& source, int priority, const std::string& text) {
  const int saved_errno = errno;
  std::string ident = source.empty() ? std::string(program_invocation_short_name) : source;
  EventLogWriter* writer = g_installed.load(std::memory_order_acquire);
  (writer != nullptr ? *writer : TheSyslogWriter()).Write(ident, priority, text);
  errno = saved_errno;
}

void InstallEventLogWriter(EventLogWriter* writer) {
  g_installed.store(writer, std::memory_order_release);
}

}  // namespace vmr::platform
