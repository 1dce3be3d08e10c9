#include "snmp/diag_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/root_file.h"

namespace vmr::snmp {

namespace {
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
  std::FILE* f = platform::OpenStreamInPlace(path_, true);
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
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

void DiagLog::acyc_setlogpath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
}

std::string DiagLog::LogPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

}  // namespace vmr::snmp
