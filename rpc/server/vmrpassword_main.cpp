// vmrpassword: the set-up's step that writes the command server's first superuser
// password. Reads the password from the first line of standard input and writes it,
// scrambled, to "vxmgr.scn" in the directory of this machine's array service (which
// must run). Exit status 0, or 1 with the reason on standard error.
#include <algorithm>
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
    "standard input (printable text without blanks, at most 31 bytes), scrambled into\n"
    "\"vxmgr.scn\" in the array service's directory (mode 0600). Exit status 0, or 1 with\n"
    "the reason.\n"
    "Needs: a running arraysvc on the same machine root.";

// The length of the UTF-8 sequence that starts with `lead`; 0 for a byte that starts
// none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Why the line cannot be a password a console could type and give at logon; empty
// when it can. The limit counts bytes, as the password file and the wire do.
std::string Refusal(const std::string& password) {
  if (password.empty()) return "no password on standard input";
  for (size_t i = 0; i < password.size();) {
    const auto c = static_cast<unsigned char>(password[i]);
    if (c == ' ' || c == '\t') {
      return "a password cannot hold blanks (spaces or tabs): a logon takes the password only "
             "up to the first blank";
    }
    if (c < 0x20 || c == 0x7f) {
      return "a password cannot hold control characters (a NUL, a line end, an escape...): "
             "no console can type them";
    }
    const size_t length = SequenceLength(c);
    bool whole = length != 0 && i + length <= password.size();
    for (size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(password[i + k]) & 0xc0) == 0x80;
    }
    if (!whole) return "the password is not UTF-8 text: no console can type it";
    i += length;
  }
  if (password.size() > vmr::rpc::kPasswordMaxLength) {
    return "a password has at most " + std::to_string(vmr::rpc::kPasswordMaxLength) +
           " bytes (a character outside ASCII takes two to four); this one has " +
           std::to_string(password.size());
  }
  // What the rule of every writer of the password refuses besides.
  if (vmr::rpc::CheckNewPassword(password) != 0) return "a password cannot hold white space";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  using namespace vmr;
  if (argc > 1) {
    std::fprintf(stderr, "vmrpassword: unknown argument '%s' (the password is read from standard "
                         "input; --help says more)\n", argv[1]);
    return 1;
  }
  std::string password;
  std::getline(std::cin, password);
  // A line that ends in CR LF (a file written on another system) ends before the CR.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  const std::string refusal = Refusal(password);
  if (!refusal.empty()) {
    std::fprintf(stderr, "vmrpassword: %s\n", refusal.c_str());
    std::fill(password.begin(), password.end(), '\0');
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
