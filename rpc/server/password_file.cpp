#include "rpc/server/password_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/event_log.h"
#include "platform/root_file.h"
#include "rpc/wire/password_scrambler.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc {
namespace {

// A valid file is one short line: five digits, a comma, 31 characters and CR LF at
// most. A longer file is damaged; it is not read beyond this.
constexpr size_t kFileReadLimit = 64;
constexpr size_t kSeedDigitsMax = 5;
// The line ends in CR LF; a reader takes a bare LF, or no line end, as well.
constexpr const char* kLineEnd = "\r\n";
// How long a writer waits for its turn, and how often it looks.
constexpr int kTurnWaitMs = 5000;
constexpr int kTurnPollMs = 10;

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

void SplitLoginText(std::string_view text, std::string* user, std::string* password) {
  size_t i = 0;
  while (i < text.size() && IsLogonBlank(text[i])) ++i;
  size_t start = i;
  while (i < text.size() && !IsLogonBlank(text[i])) ++i;
  user->assign(text.substr(start, i - start));
  for (char& c : *user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (i < text.size() && IsLogonBlank(text[i])) ++i;
  start = i;
  while (i < text.size() && !IsLogonBlank(text[i])) ++i;
  password->assign(text.substr(start, i - start));
}

namespace {

// The seed and the scrambled text of a file that is exactly one whole line.
bool ParseLine(const std::string& content, StoredPassword* stored) {
  const size_t comma = content.find(',');
  if (comma == 0 || comma == std::string::npos || comma > kSeedDigitsMax) return false;
  uint32_t seed = 0;
  for (size_t i = 0; i < comma; ++i) {
    const char c = content[i];
    if (c < '0' || c > '9') return false;
    seed = seed * 10 + static_cast<uint32_t>(c - '0');
  }
  if (seed > 0xffff) return false;
  std::string_view rest(content);
  rest.remove_prefix(comma + 1);
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == kLineEnd) {
    rest.remove_suffix(2);
  } else if (!rest.empty() && rest.back() == '\n') {
    rest.remove_suffix(1);
  } else {
    return false;  // cut short: no line end
  }
  // An empty password is never set: a file holding one grants nothing.
  if (rest.empty() || rest.size() > kPasswordMaxLength) return false;
  // No control character (a NUL of a zero-filled file, a second line) in a password.
  for (char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  stored->seed = static_cast<uint16_t>(seed);
  stored->scrambled.assign(rest);
  return true;
}

// The whole file, opened through the service folder that passed the machine root's
// checks (a folder laid as a link, or one a stranger may write, aims no reader at a
// password of someone else's choosing): 0, or the errno (ENOENT: no such file).
int ReadThroughCheckedFolder(const std::filesystem::path& path, std::string* content) {
  content->clear();
  const int fd = platform::OpenInPlace(path, O_RDONLY);
  if (fd < 0) return errno;
  char buffer[kFileReadLimit + 1];
  size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > kFileReadLimit) return EFBIG;
  content->assign(buffer, got);
  std::fill(std::begin(buffer), std::end(buffer), '\0');
  return 0;
}

}  // namespace

bool ReadPasswordFile(const std::filesystem::path& path, StoredPassword* stored) {
  std::string content;
  const int error = ReadThroughCheckedFolder(path, &content);
  if (error == ENOENT) return false;
  if (error == 0 && ParseLine(content, stored)) return true;
  platform::ReportEvent({}, platform::EventType::kError,
                        "The access-password file " + path.string() +
                            " is damaged, holds no password or is not a plain file; every "
                            "logon that needs the password is refused until it is set again.");
  return false;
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

uint32_t CheckStoredPassword(const std::filesystem::path& path, std::string_view plain) {
  std::string stored;
  if (!ReadPlainPassword(path, &stored)) return kStatusPasswordFile;
  // The stored password is never empty, so an empty one given never matches.
  return !plain.empty() && plain == stored ? kTconfOk : kStatusWrongPassword;
}

uint32_t CheckNewPassword(std::string_view plain) {
  if (plain.size() > kPasswordMaxLength) return kStatusWrongPassword;
  // A control character (a NUL included) would be written, but the file would then
  // read as damaged, and no console can type one.
  const bool control = std::any_of(plain.begin(), plain.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (plain.empty() || HoldsLogonBlank(plain) || control) return kStatusPasswordHasBlank;
  return kTconfOk;
}

PasswordFileTurn::PasswordFileTurn(const std::filesystem::path& password_file) {
  const std::string lock = password_file.string() + ".lock";
  // Through the checked service folder, as the file itself: never through a link.
  const int fd = platform::OpenInPlace(lock, O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
  const auto refuse = [&](const std::string& why) {
    platform::ReportEvent({}, platform::EventType::kError,
                          "The access password was not changed: its writers' lock " + lock + " " + why + ".");
  };
  if (fd < 0) {
    refuse(std::string("cannot be opened: ") + std::strerror(errno));
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    refuse("is not a regular file");
    return;
  }
  for (int waited = 0;; waited += kTurnPollMs) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kTurnWaitMs) break;
    ::usleep(kTurnPollMs * 1000);
  }
  platform::ReportEvent({}, platform::EventType::kError,
                        "The access password was not changed: another writer of " +
                            password_file.string() + " held its lock " + lock + " too long.");
  ::close(fd);
}

PasswordFileTurn::~PasswordFileTurn() {
  if (fd_ >= 0) ::close(fd_);
}

uint32_t ChangeStoredPassword(const std::filesystem::path& path, std::string_view old_plain,
                              const std::string& new_plain, bool* old_refused) {
  if (old_refused) *old_refused = false;
  const PasswordFileTurn turn(path);
  if (!turn.held()) return kStatusPasswordFile;
  if (uint32_t status = CheckStoredPassword(path, old_plain)) {
    if (old_refused) *old_refused = true;
    return status;
  }
  if (uint32_t status = CheckNewPassword(new_plain)) return status;
  return WritePasswordFile(path, new_plain) ? kTconfOk : kStatusPasswordFile;
}

uint32_t SetStoredPassword(const std::filesystem::path& path, const std::string& plain) {
  if (uint32_t status = CheckNewPassword(plain)) return status;
  const PasswordFileTurn turn(path);
  if (!turn.held()) return kStatusPasswordFile;
  return WritePasswordFile(path, plain) ? kTconfOk : kStatusPasswordFile;
}

bool WritePasswordFile(const std::filesystem::path& path, const std::string& plain) {
  return WritePasswordFile(path, plain, DrawFileSeed());
}

bool WritePasswordFile(const std::filesystem::path& path, const std::string& plain,
                       uint16_t seed) {
  if (plain.empty() || plain.find_first_of("\r\n") != std::string::npos) return false;
  std::string scrambled = plain;
  if (!ScramblePassword(scrambled, seed, ScrambleDirection::kScramble)) return false;
  std::string line = std::to_string(seed) + "," + scrambled + kLineEnd;
  return platform::WriteFileAtomically(path, line, S_IRUSR | S_IWUSR);
}

}  // namespace vmr::rpc
