#include "console/core/sessions/local_password.h"

#include "api/service_records.h"
#include "api/vxm_client.h"
#include "rpc/server/password_file.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::console {

std::filesystem::path LocalAccessPassword::ServiceFile() {
  char path[api::kPathReplyMax] = {};
  if (api::vxmGetServicePath(0, path, sizeof path) != 0) return {};
  path[sizeof path - 1] = '\0';
  if (path[0] == '\0') return {};
  // The file name is appended to the directory as the service answers it.
  return rpc::PasswordFilePath(path);
}

bool LocalAccessPassword::Exists() const {
  std::error_code ec;
  return !file_.empty() && std::filesystem::is_regular_file(file_, ec);
}

uint32_t LocalAccessPassword::Write(const std::string& password) const {
  // The rule of every writer of the file: an empty password would grant nothing, and
  // one with a blank could never be given whole to a logon.
  if (file_.empty() || rpc::CheckNewPassword(password) != 0) return kStatusPasswordFile;
  return rpc::WritePasswordFile(file_, password) ? 0 : kStatusPasswordFile;
}

uint32_t LocalAccessPassword::Read(std::string* password) const {
  if (file_.empty() || !rpc::ReadPlainPassword(file_, password)) return kStatusPasswordFile;
  return 0;
}

uint32_t LocalAccessPassword::Check(const std::string& password) const {
  if (file_.empty()) return kStatusPasswordFile;
  // The command server's check, with this console's status for a file it cannot read.
  const uint32_t status = rpc::CheckStoredPassword(file_, password);
  return status == rpc::kStatusPasswordFile ? kStatusPasswordFile : status;
}

std::unique_ptr<rpc::PasswordFileTurn> LocalAccessPassword::Turn() const {
  return std::make_unique<rpc::PasswordFileTurn>(file_);
}

}  // namespace vmr::console
