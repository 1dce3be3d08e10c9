#include "snmp/diag_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "platform/root_file.h"

namespace vmr::snmp {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Cuts the file to its newest whole lines, at most `keep` bytes of them.
void KeepNewestLines(int fd, size_t size, size_t keep) {
  std::string tail(std::min(size, keep), '\0');
  const off_t from = static_cast<off_t>(size - tail.size());
  const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
  tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // The first line kept is a whole one: the part of a line before it goes.
  if (from > 0) {
    const size_t end = tail.find('\n');
    tail.erase(0, end == std::string::npos ? tail.size() : end + 1);
  }
  if (::ftruncate(fd, 0) != 0) return;
  WriteAll(fd, tail);  // the descriptor appends: the file starts with it
}

// Opens the log for appending and takes its lock: every agent of the machine (the
// one inside snmpd and vmrmibd, say) writes the same file, and a cut reads, truncates
// and writes back, which another writer must not interleave. -1 on failure.
int OpenLocked(const std::string& path) {
  const int fd = platform::OpenInPlace(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

// Appends `text` to the file at `path`, which stays within `cap` bytes.
void AppendCapped(const std::string& path, std::string_view text, size_t cap) {
  const int fd = OpenLocked(path);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (text.size() > cap) text.remove_prefix(text.size() - cap);
    const size_t size = static_cast<size_t>(st.st_size);
    if (size + text.size() > cap) KeepNewestLines(fd, size, std::min(cap / 2, cap - text.size()));
  }
  WriteAll(fd, text);
  ::close(fd);
}

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}
}  // namespace

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormat(format, args);
  va_end(args);
  return out;
}

void DiagLog::acyc_writelog(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!verbose_) return;
  if (path_ == "stdout") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  AppendCapped(path_, text, kDiagLogCapBytes);
}

void DiagLog::Printf(const char* format, ...) {
  if (!Verbose()) return;
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  acyc_writelog(text);
}

void DiagLog::acyc_setverbose(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  verbose_ = on;
}

bool DiagLog::Verbose() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return verbose_;
}

void DiagLog::StartLogFile(const std::string& path, const std::string& header) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
  const int fd = OpenLocked(path);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) WriteAll(fd, header);
  ::close(fd);
}

void DiagLog::acyc_setlogpath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
}

std::string DiagLog::LogPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

}  // namespace vmr::snmp
