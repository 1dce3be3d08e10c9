#include "vxmapi/own_password.h"

#include <algorithm>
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

std::string& Verified() {
  static std::string* const verified = new std::string();  // outlives the library's users at exit
  return *verified;
}

void Remember(uint32_t status, const std::string& password) {
  ForgetOwnPassword();
  if (status == 0) Verified() = password;
}

}  // namespace

uint32_t CheckOwnPassword(const char* password) {
  std::filesystem::path file;
  uint32_t status = OwnPasswordFile(&file);
  const std::string given = Given(password);
  if (status == 0) status = rpc::CheckStoredPassword(file, given);
  Remember(status, given);
  return status;
}

uint32_t ChangeOwnPassword(const char* old_password, const char* new_password) {
  std::filesystem::path file;
  if (uint32_t status = OwnPasswordFile(&file)) return status;
  const std::string given = Given(new_password);
  const uint32_t status = rpc::ChangeStoredPassword(file, Given(old_password), given);
  if (status == 0) Remember(status, given);
  return status;
}

bool VerifiedOwnPassword(std::string* password) {
  if (Verified().empty()) return false;
  *password = Verified();
  return true;
}

void ForgetOwnPassword() {
  std::string& verified = Verified();
  std::fill(verified.begin(), verified.end(), '\0');
  verified.clear();
}

}  // namespace vmr::vxmapi
