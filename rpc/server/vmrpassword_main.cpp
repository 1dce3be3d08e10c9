// vmrpassword: the set-up's step that writes the command server's first superuser
// password. Reads the password from the first line of standard input and writes it,
// scrambled, to "vxmgr.scn" in the directory of this machine's array service (which
// must run). Exit status 0, or 1 with the reason on standard error.
#include <cstdio>
#include <iostream>
#include <string>

#include "api/api_records.h"
#include "api/vxm_client.h"
#include "platform/program_help.h"
#include "rpc/server/password_file.h"
#include "rpc/wire/password_scrambler.h"
#include "rpc/wire/tconf_protocol.h"

namespace {

constexpr const char* kUsage =
    "usage: vmrpassword < FILE   (or: echo PASSWORD | vmrpassword)\n"
    "Writes the command server's superuser access password, read from the first line of\n"
    "standard input (no blanks, at most 31 characters), scrambled into \"vxmgr.scn\" in the\n"
    "array service's directory (mode 0600). Exit status 0, or 1 with the reason.\n"
    "Needs: a running arraysvc on the same machine root.";

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  using namespace vmr;
  std::string password;
  if (!std::getline(std::cin, password) || password.empty()) {
    std::fputs("vmrpassword: no password on standard input\n", stderr);
    return 1;
  }
  const uint32_t rule = rpc::CheckNewPassword(password);
  if (rule == rpc::kStatusWrongPassword) {
    std::fprintf(stderr, "vmrpassword: a password has at most %zu characters\n",
                 rpc::kPasswordMaxLength);
    return 1;
  }
  if (rule != 0) {
    std::fputs("vmrpassword: a password cannot hold blanks (spaces or tabs): a logon takes the "
               "password only up to the first blank\n",
               stderr);
    return 1;
  }
  uint16_t major = 0, minor = 0;
  if (api::vxmApiInitialize(api::kInitSingleTry, &major, &minor) != 0) {
    std::fputs("vmrpassword: the array service does not answer\n", stderr);
    return 1;
  }
  char directory[api::kPayloadSize] = {};
  const uint32_t status = api::vxmGetServicePath(0, directory, sizeof directory);
  api::vxmApiTerminate();
  if (status != 0) {
    std::fprintf(stderr, "vmrpassword: no service directory (0x%x)\n", status);
    return 1;
  }
  const auto path = rpc::PasswordFilePath(directory);
  if (rpc::SetStoredPassword(path, password) != 0) {
    std::fprintf(stderr,
                 "vmrpassword: cannot write %s: it cannot be replaced, or another writer of the "
                 "password kept %s.lock for too long (see the system log)\n",
                 path.c_str(), path.c_str());
    return 1;
  }
  std::printf("vmrpassword: wrote %s\n", path.c_str());
  return 0;
}
