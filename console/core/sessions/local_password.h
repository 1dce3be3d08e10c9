// The local-only console's access password, kept scrambled in "vxmgr.scn" in the
// array service's directory (which the linked client library answers). Without a
// command server, this file is what guards the commands that change the
// configuration.
//
// What a caller may rely on: statuses are 0, kStatusPasswordFile (2000: the file
// cannot be written or read, is not one whole line of the password file's form, or
// holds no password or more than a password may) or, from Check, a wrong password's
// kStatusWrongLocalPassword (0x30003). A damaged file grants nothing (it reads as no
// file, and is logged); a password the rule of every writer refuses (empty, with a
// blank, too long) is never written. The file is replaced whole, mode 0600; reading
// it never takes more than one short line and never blocks. A caller that checks and
// then writes holds the writers' turn (Turn) around both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vmr::rpc {
class PasswordFileTurn;
}

namespace vmr::console {

inline constexpr uint32_t kStatusPasswordFile = 2000;
inline constexpr uint32_t kStatusWrongLocalPassword = 0x30003;
inline constexpr size_t kLocalPasswordMax = 31;

class LocalAccessPassword {
 public:
  explicit LocalAccessPassword(std::filesystem::path file) : file_(std::move(file)) {}
  // The file of the service this console runs on (empty when the service does not
  // answer its directory).
  static std::filesystem::path ServiceFile();

  const std::filesystem::path& File() const { return file_; }
  bool Exists() const;
  uint32_t Write(const std::string& password) const;
  uint32_t Read(std::string* password) const;
  // Compares exactly with the stored password.
  uint32_t Check(const std::string& password) const;
  // The turn that every writer of the file takes (held() false: none could be had).
  std::unique_ptr<rpc::PasswordFileTurn> Turn() const;

 private:
  std::filesystem::path file_;
};

}  // namespace vmr::console
