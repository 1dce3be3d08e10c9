/*
 * Builds the message for a console file that could not be written, then sends it to standard error
 * and to the platform event log.
 */
#include "console/core/files/unsaved_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/event_log.h"

namespace vmr::console {

std::string UnsavedFileText(const std::string& what, const std::string& path, int error) {
  std::error_code ec;
  // If absolute() fails, ec is set and the message shows the path as it was given.
  const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
  // An error of 0 shows "reason unknown" instead of strerror's text.
  return what + " could not be saved to " + (ec ? path : full.string()) + " (" +
         (error != 0 ? std::strerror(error) : "reason unknown") +
         "); the file is left as it was and the changes of this run are lost";
}

void ReportUnsavedFile(const std::string& what, const std::string& path, int error) {
  const std::string text = UnsavedFileText(what, path, error);
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
  // Flushes at once, so the line appears even if the program ends soon after.
  std::fflush(stderr);
  platform::ReportEvent("", platform::EventType::kError, text);
}

}  // namespace vmr::console
