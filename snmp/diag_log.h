// The agent's diagnostic log. Off unless switched on; then each text goes to
// standard output (path "stdout", the default) or is appended to the file at the
// path, which is opened and closed for every text. A file stays within
// kDiagLogCapBytes: a text that would take it past the cap first cuts the file to its
// newest lines (about half the cap), so an agent left running with the log on keeps
// the newest part of what it wrote. Safe to call from any thread; several processes
// may write one file: each write (and cut) holds the file's lock.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace vmr::snmp {

inline constexpr size_t kDiagLogCapBytes = 1024 * 1024;

class DiagLog {
 public:
  void acyc_writelog(const std::string& text);
  // printf-style; the text is formatted whole, however long.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void acyc_setverbose(bool on);
  bool Verbose() const;
  void acyc_setlogpath(const std::string& path);
  // Writes to the file at `path` from now on, which starts with `header` when it is
  // new or empty; what it holds (another agent's lines) is kept.
  void StartLogFile(const std::string& path, const std::string& header);
  std::string LogPath() const;

 private:
  mutable std::mutex mutex_;
  bool verbose_ = false;
  std::string path_ = "stdout";
};

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vmr::snmp
