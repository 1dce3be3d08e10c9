#include "rpc/server/password_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/atomic_file.h"
#include "rpc/wire/password_scrambler.h"

namespace vmr::rpc {
namespace {

// A valid file is one short line; anything beyond this is not read.
constexpr size_t kFileReadLimit = 256;
// The line ends in CR LF; a reader takes a bare LF, or no line end, as well.
constexpr const char* kLineEnd = "\r\n";

}  // namespace

std::filesystem::path InServiceDirectory(const std::string& service_directory,
                                         const std::string& name) {
  const bool separated = service_directory.empty() || service_directory.back() == '/' ||
                         service_directory.back() == '\\';
  return std::filesystem::path(service_directory + (separated ? "" : "/") + name);
}

std::filesystem::path PasswordFilePath(const std::string& service_directory) {
  return InServiceDirectory(service_directory, kPasswordFileName);
}

bool IsLogonBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool HoldsLogonBlank(std::string_view password) {
  return std::any_of(password.begin(), password.end(), IsLogonBlank);
}

bool ReadPasswordFile(const std::filesystem::path& path, StoredPassword* stored) {
  std::string content;
  if (platform::ReadFileStart(path, kFileReadLimit, &content) != 0) return false;
  size_t pos = 0;
  uint32_t seed = 0;
  for (; pos < content.size() && content[pos] != ','; ++pos) {
    char c = content[pos];
    if (c >= '0' && c <= '9') seed = (seed * 10 + static_cast<uint32_t>(c - '0')) & 0xffff;
  }
  stored->seed = static_cast<uint16_t>(seed);
  stored->scrambled.clear();
  if (pos < content.size()) {
    size_t end = content.find('\n', pos + 1);
    if (end == std::string::npos) end = content.size();
    stored->scrambled = content.substr(pos + 1, end - pos - 1);
    if (!stored->scrambled.empty() && stored->scrambled.back() == '\r') {
      stored->scrambled.pop_back();
    }
  }
  return true;
}

bool ReadPlainPassword(const std::filesystem::path& path, std::string* plain) {
  StoredPassword stored;
  if (!ReadPasswordFile(path, &stored)) return false;
  if (!ScramblePassword(stored.scrambled, stored.seed, ScrambleDirection::kUnscramble)) {
    return false;
  }
  *plain = std::move(stored.scrambled);
  return true;
}

bool WritePasswordFile(const std::filesystem::path& path, const std::string& plain) {
  return WritePasswordFile(path, plain, DrawFileSeed());
}

bool WritePasswordFile(const std::filesystem::path& path, const std::string& plain,
                       uint16_t seed) {
  if (plain.find_first_of("\r\n") != std::string::npos) return false;
  std::string scrambled = plain;
  if (!ScramblePassword(scrambled, seed, ScrambleDirection::kScramble)) return false;
  std::string line = std::to_string(seed) + "," + scrambled + kLineEnd;
  return platform::WriteFileAtomically(path, line, S_IRUSR | S_IWUSR);
}

}  // namespace vmr::rpc
