// The event log: entries go to syslog(3) with the event's source as the ident, the
// way a service writes to the system's event log under its own name.
//
// What a caller may rely on: ReportEvent may be called from any thread; the text is
// never read as a format; an entry is written whole or not at all, as one line: line
// breaks become blanks and other control characters '?' (OneLogLine), so that no
// text from outside can forge a record of its own. Each entry opens and closes the
// syslog connection under its source, so a program that also calls syslog(3) itself
// must openlog again afterwards. A test can install its own writer in place of
// syslog.
#pragma once

#include <cstdint>
#include <string>

namespace vmr::platform {

enum class EventType : uint16_t {
  kError = 0x0001,
  kWarning = 0x0002,
  kInformation = 0x0004,
  kAuditSuccess = 0x0008,
  kAuditFailure = 0x0010,
};

// The syslog priority of an event type (LOG_ERR, LOG_WARNING, LOG_INFO, ...).
int SyslogPriority(EventType type);

// Writes one entry under `source` (the program's name when empty). A non-zero
// event id is written before the text as "[id] ".
void ReportEvent(const std::string& source, EventType type, const std::string& text,
                 uint32_t event_id = 0);

// For a library that reports from inside another program: writes the entry as
// ReportEvent does and, where it would reach no one (no syslog, and no writer of the
// program's own installed), also on standard error as "<source>: <text>" (the
// program's name when `source` is empty).
void ReportEventAnywhere(const std::string& source, EventType type, const std::string& text);

// Writes one entry with a syslog priority of its own (LOG_CRIT for what the people
// at the machine must see), under `source` as ReportEvent does.
void ReportEntry(const std::string& source, int priority, const std::string& text);

// `text` as one record's line: each run of carriage returns and line feeds becomes
// one blank (none at either end), other control characters but tabs become '?'.
std::string OneLogLine(const std::string& text);

// Where entries go: syslog unless a test installed another writer.
class EventLogWriter {
 public:
  virtual ~EventLogWriter() = default;
  // One entry; `priority` is a syslog priority, `text` the whole entry.
  virtual void Write(const std::string& source, int priority, const std::string& text) = 0;
};

// Installs `writer` for the whole process (nullptr restores syslog). The caller
// keeps ownership and keeps it alive while it is installed.
void InstallEventLogWriter(EventLogWriter* writer);

// True when the machine's syslog takes entries (its socket /dev/log exists).
bool SyslogPresent();

// For a machine without syslog: entries go to standard error instead, as
// "<program>: <text>", one line each. Installed while it lives.
class StandardErrorEventLog final : public EventLogWriter {
 public:
  StandardErrorEventLog();
  ~StandardErrorEventLog() override;
  StandardErrorEventLog(const StandardErrorEventLog&) = delete;
  StandardErrorEventLog& operator=(const StandardErrorEventLog&) = delete;
  void Write(const std::string& source, int priority, const std::string& text) override;
};

// True while the entries go to standard error (a StandardErrorEventLog is installed):
// a program that says a thing on standard error and logs it says it once.
bool EventLogIsStandardError();

}  // namespace vmr::platform
