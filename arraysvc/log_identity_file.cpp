/*
 * Reads and writes the log identity file, one decimal number and a newline; unreadable, empty,
 * non-digit or out-of-range content reads as 0.
 */
#include "arraysvc/log_identity_file.h"

#include <cstdint>
#include <string>

#include "platform/atomic_file.h"

namespace vmr::arraysvc {

uint32_t ReadLogIdentity(const std::filesystem::path& file) {
  constexpr size_t kMax = 32;
  std::string text;
  if (platform::ReadWholeFile(file, kMax, &text) != 0) return 0;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // At most ten digits are taken, so the uint64 sum cannot overflow, and 4294967296 still reads as
  // 0.
  if (text.empty() || text.size() > 10) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

bool WriteLogIdentity(const std::filesystem::path& file, uint32_t identity) {
  return platform::WriteFileAtomically(file, std::to_string(identity) + "\n", 0644);
}

}  // namespace vmr::arraysvc
