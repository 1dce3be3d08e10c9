// A program of its own written against libvxmapi.so, bound by name as the full console
// binds it, that reaches a server through the command relay, for the tests of several
// such programs at once. It opens a session to the server, logs on and prints "ready";
// then it waits for one line on standard input (the start signal) and does its work:
//
//   relay_client read <server> <array index> <reads>
//     logs on as CEHED, reads the array's record once, and after the start reads it
//     <reads> times more; prints the number of reads that answered another array's
//     name and the number that failed ("<other> <failed>").
//   relay_client change <server> <old password> <new password>
//     logs on as SUPERUSER with the old password; after the start changes it to the
//     new one and prints the status in hex.
//
// A stop signal (SIGTERM, SIGINT, SIGHUP) is taken as the console takes it: noted, so
// that the library's waits end and the program ends the way it would have.
//
// Exit status 0 once it has printed its answer, else 1.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/component_record.h"
#include "console/core/sessions/api_binding.h"
#include "platform/bytes.h"
#include "platform/stop_request.h"

namespace {

using namespace vmr;

struct Session {
  VxmSessionRecord record{};
  uint32_t handle = 0;
};

bool Open(const console::VxmEntryPoints& api, const std::string& server, const std::string& login_text,
          Session* s) {
  uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
  platform::StoreText(open, 8, "TCP");
  platform::StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, server);
  if (api.rmOpenSession(open, &s->record) != 0) return false;
  uint8_t login[VXM_LOGIN_RECORD_SIZE] = {};
  platform::StoreU16(login, 1);
  platform::StoreU16(login + 2, static_cast<uint16_t>(login_text.size()));
  platform::StoreText(login + 4, 64, login_text);
  return api.rmServerLogin(s->record, &s->handle, login) == 0;
}

bool WaitForStart() {
  std::printf("ready\n");
  std::fflush(stdout);
  char line[16];
  return std::fgets(line, sizeof line, stdin) != nullptr;
}

// The array's name as the server answers it, or nothing when the read failed.
bool ReadName(const console::VxmEntryPoints& api, const Session& s, uint32_t index, std::string* name) {
  uint8_t block[VXM_REQUEST_BLOCK_SIZE] = {};
  for (size_t i = 0; i < sizeof s.record.bytes; ++i) block[8 + i] = s.record.bytes[i];
  platform::StoreU32(block + 76, s.handle);
  api::ApiComponent c{};
  uint32_t size = c.size();
  if (api.vxmGetLogicalComponent(block, index, c.data(), &size) != 0) return false;
  *name = platform::LoadText(c.data() + api::comp::array::kName, api::comp::array::kNameSize);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 1;
  struct sigaction stop {};
  stop.sa_handler = [](int signal) { platform::RequestStop(signal); };
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &stop, nullptr);
  const std::string mode = argv[1], server = argv[2];
  console::VxmApiBinding binding;
  if (binding.Bind() != console::VxmApiBinding::kBound) return 1;
  const console::VxmEntryPoints& api = binding.Entries();
  uint16_t major = console::kConsoleApiMajor, minor = console::kConsoleApiMinor;
  if (api.vxmApiInitialize(console::kConsoleInitFlags, &major, &minor, nullptr, nullptr) != 0) return 1;
  Session s;
  if (mode == "read") {
    const auto index = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const long reads = std::strtol(argv[4], nullptr, 10);
    std::string own;
    if (!Open(api, server, "CEHED ", &s) || !ReadName(api, s, index, &own)) return 1;
    if (!WaitForStart()) return 1;
    long other = 0, failed = 0;
    for (long i = 0; i < reads; ++i) {
      std::string name;
      if (!ReadName(api, s, index, &name)) {
        ++failed;
      } else if (name != own) {
        ++other;
      }
    }
    std::printf("%ld %ld\n", other, failed);
  } else if (mode == "change") {
    if (!Open(api, server, std::string("SUPERUSER ") + argv[3], &s)) return 1;
    if (!WaitForStart()) return 1;
    std::printf("%x\n", api.rmChangePassword(s.record, s.handle, argv[3], argv[4]));
  } else {
    return 1;
  }
  std::fflush(stdout);
  api.rmServerLogout(s.record, s.handle);
  api.rmCloseSession(s.record);
  api.vxmApiTerminate();
  return 0;
}
