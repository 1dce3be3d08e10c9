// The access-password file "vxmgr.scn" in the array service's directory: one line,
// the seed in decimal, a comma, the password scrambled with that seed and CR LF
// (readers also take a bare LF). It holds the command server's superuser password
// (or the local console's access password). The file is replaced whole and readable
// by its owner only (0600).
//
// A logon is a security decision, so reading fails closed: only a regular file that
// is exactly one whole line (digits, a comma, a scrambled text of at most 31
// characters with no control character, a line end) is taken. Anything else (empty,
// zero-filled, cut short, a pipe, a device, a folder) reads as no file, and a file
// that is there but damaged is written to the event log, so that the administrator
// learns why every logon is refused. An empty password is never written, and a file
// that holds one reads as damaged: it grants nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vmr::rpc {

inline constexpr const char* kPasswordFileName = "vxmgr.scn";

// A file of the service directory: the directory as the service answers it with the
// name appended (after a separator, when the directory does not end in one).
std::filesystem::path InServiceDirectory(const std::string& service_directory,
                                         const std::string& name);

// The password file of the service directory.
std::filesystem::path PasswordFilePath(const std::string& service_directory);

struct StoredPassword {
  uint16_t seed = 0;
  std::string scrambled;
};

// False when the file is missing, cannot be read or is not one whole line as above.
bool ReadPasswordFile(const std::filesystem::path& path, StoredPassword* stored);

// The stored password in plain text; false when the file cannot be read or the
// stored text is longer than a password may be.
bool ReadPlainPassword(const std::filesystem::path& path, std::string* plain);

// White space as a logon sees it: the user word and the password word of a login
// text end at the first such character.
bool IsLogonBlank(char c);

// The user word (upper-cased) and the password word of a login text, as a logon
// reads them: each runs to the next such white space.
void SplitLoginText(std::string_view text, std::string* user, std::string* password);
inline constexpr const char* kUserSuperuser = "SUPERUSER";
inline constexpr const char* kUserCehed = "CEHED";

// Whoever sets a new password refuses one that holds white space: it could be
// stored, but a logon would never give it whole again.
bool HoldsLogonBlank(std::string_view password);

// The one password check of this machine, whoever asks (the command server for a
// logon or a privilege, the consoles for their own server): 0 when `plain` equals
// the stored password exactly; kStatusPasswordFile (0x30014) when the file is
// missing or cannot be read whole (it grants nothing, whatever is given); else
// kStatusWrongPassword (0x30003). An empty `plain` never matches.
uint32_t CheckStoredPassword(const std::filesystem::path& path, std::string_view plain);

// The one rule for a new password, whoever sets it (the command server, the API
// library, vmrpassword, the local console): 0; kStatusWrongPassword when it is
// longer than a password may be (31 bytes); kStatusPasswordHasBlank when it is empty
// or holds white space (a logon could never give it whole) or another control
// character (a NUL, an escape: no console types one, and the file would read as
// damaged).
uint32_t CheckNewPassword(std::string_view plain);

// Every writer of the password file takes this turn around its check and
// replacement, so that two changes never both succeed on the same old password.
// The turn is an exclusive lock on "<file>.lock" beside the file (made 0600, never
// through a link), released when the holder ends or dies. It is waited for a few
// seconds at most: a holder that hangs makes the other writers fail, not hang.
class PasswordFileTurn {
 public:
  explicit PasswordFileTurn(const std::filesystem::path& password_file);
  ~PasswordFileTurn();
  PasswordFileTurn(const PasswordFileTurn&) = delete;
  PasswordFileTurn& operator=(const PasswordFileTurn&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Replaces the password when `old_plain` is the stored one, in one turn: 0; the
// check's status for the old password (kStatusWrongPassword, or kStatusPasswordFile
// when the file cannot be read), with *old_refused set; the rule's status for the
// new one; kStatusPasswordFile when the turn cannot be had or the file cannot be
// replaced. The file is replaced atomically, mode 0600, or left as it was.
uint32_t ChangeStoredPassword(const std::filesystem::path& path, std::string_view old_plain,
                              const std::string& new_plain, bool* old_refused = nullptr);

// Sets the password whatever was stored (the set-up's step), in one turn: 0, the
// rule's status, or kStatusPasswordFile as above.
uint32_t SetStoredPassword(const std::filesystem::path& path, const std::string& plain);

// Scrambles `plain` with a fresh seed and replaces the file. False when the
// password is empty, longer than 31 characters or holds a line end, or when the
// file cannot be written.
bool WritePasswordFile(const std::filesystem::path& path, const std::string& plain);
// The same with a seed the caller chose.
bool WritePasswordFile(const std::filesystem::path& path, const std::string& plain,
                       uint16_t seed);

}  // namespace vmr::rpc
