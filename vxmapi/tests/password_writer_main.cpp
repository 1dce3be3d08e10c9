// One writer of this machine's access password through libvxmapi.so, bound by name as
// the full console binds it, for the tests of writers that meet: it opens a session
// to "localhost", reads one line from standard input (the start signal, so that
// several writers start together), changes the password from argv[1] to argv[2] with
// rmChangePassword and prints the status in hex. Exit status 0 once it has printed,
// else 1.
#include <cstdio>
#include <string>

#include "console/core/sessions/api_binding.h"
#include "platform/bytes.h"

int main(int argc, char** argv) {
  using namespace vmr;
  if (argc != 3) return 1;
  console::VxmApiBinding binding;
  if (binding.Bind() != console::VxmApiBinding::kBound) return 1;
  const console::VxmEntryPoints& api = binding.Entries();
  uint16_t major = console::kConsoleApiMajor, minor = console::kConsoleApiMinor;
  if (api.vxmApiInitialize(console::kConsoleInitFlags, &major, &minor, nullptr, nullptr) != 0) return 1;
  uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
  platform::StoreText(open, 8, "TCP");
  platform::StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, "localhost");
  VxmSessionRecord session{};
  if (api.rmOpenSession(open, &session) != 0) return 1;
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 1;
  const uint32_t status = api.rmChangePassword(session, 0, argv[1], argv[2]);
  std::printf("%x\n", status);
  std::fflush(stdout);
  api.rmCloseSession(session);
  api.vxmApiTerminate();
  return 0;
}
