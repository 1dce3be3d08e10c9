#include "vxmapi/own_password.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "api/service_records.h"
#include "api/vxm_client.h"
#include "rpc/server/password_file.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::vxmapi {
namespace {

constexpr uint32_t kStatusConnectionLost = 0xa0008;
// A password longer than this is no password at all; it is not read further.
constexpr size_t kGivenPasswordLimit = 128;

// The password file of the service this machine runs, asked at every use: the
// service says where its directory is.
uint32_t OwnPasswordFile(std::filesystem::path* file) {
  char path[api::kPathReplyMax] = {};
  const uint32_t status = api::vxmGetServicePath(0, path, sizeof path);
  if (status == api::kStatusNotConnected) return kStatusConnectionLost;
  path[sizeof path - 1] = '\0';
  // A service that names no directory leaves no file to check against.
  if (status != 0 || path[0] == '\0') return rpc::kStatusPasswordFile;
  *file = rpc::PasswordFilePath(path);
  return 0;
}

std::string Given(const char* password) {
  return password ? std::string(password, ::strnlen(password, kGivenPasswordLimit)) : std::string();
}

}  // namespace

uint32_t CheckOwnPassword(const char* password) {
  std::filesystem::path file;
  if (uint32_t status = OwnPasswordFile(&file)) return status;
  return rpc::CheckStoredPassword(file, Given(password));
}

uint32_t ChangeOwnPassword(const char* old_password, const char* new_password) {
  std::filesystem::path file;
  if (uint32_t status = OwnPasswordFile(&file)) return status;
  if (uint32_t status = rpc::CheckStoredPassword(file, Given(old_password))) return status;
  return rpc::ReplaceStoredPassword(file, Given(new_password));
}

}  // namespace vmr::vxmapi
