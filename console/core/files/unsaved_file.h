// A file of the console that could not be written (a full disk, a read-only folder):
// the old file stays whole, but what changed in this run is lost, and the person at
// the console is told so, on standard error and in syslog, with the file and the
// reason.
#pragma once

#include <string>

namespace vmr::console {

// "<program>: <what> could not be saved to <absolute path> (<reason of `error`>); the
// file is left as it was and the changes of this run are lost".
std::string UnsavedFileText(const std::string& what, const std::string& path, int error);

// Says UnsavedFileText on standard error and in syslog.
void ReportUnsavedFile(const std::string& what, const std::string& path, int error);

}  // namespace vmr::console
