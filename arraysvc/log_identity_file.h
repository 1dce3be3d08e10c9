// The event log's identity word as the service keeps it beside its message files,
// apart from the configuration: a log started by one run of the service must never
// carry the identity of a log that an earlier run started, or the clients that held
// the earlier log's events take the new ones for those and drop them. The
// configuration holds the word too, but is not written with --no-save and may be
// replaced by a fresh copy; this file is written whenever a log starts.
//
// The file is one decimal number and a newline. It comes from outside: anything
// else in it (or no file) reads as 0, "no identity recorded".
#pragma once

#include <cstdint>
#include <filesystem>

namespace vmr::arraysvc {

inline constexpr const char* kLogIdentityFileName = "arraysvc.identity";

uint32_t ReadLogIdentity(const std::filesystem::path& file);
// Replaces the file atomically and durably; false when it cannot be written.
bool WriteLogIdentity(const std::filesystem::path& file, uint32_t identity);

}  // namespace vmr::arraysvc
