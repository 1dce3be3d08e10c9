// A second process that loads the notification manager, for the tests of what is
// shared between processes and what is not. It runs its arguments as steps:
//   init | close                       penInitLibrary / penCloseLibrary
//   add-recipient ADDRESS MASK DELAY   appends a mail recipient
//   hold-lock                          takes the configuration file's lock, prints
//                                      "locked", and keeps it until stdin closes
// and exits with 0, or with 1 after printing the step that failed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "notify/herald.h"
#include "notify/herald_config.h"
#include "notify/pen_records.h"
#include "platform/bytes.h"
#include "platform/sync_objects.h"

using namespace vmr::notify;

namespace {

int Fail(const std::string& step, uint32_t status) {
  std::fprintf(stderr, "herald_peer: %s failed: 0x%08x\n", step.c_str(), status);
  return 1;
}

uint32_t AddRecipient(const char* address, uint8_t mask, uint32_t delay) {
  void* array = nullptr;
  uint32_t count = 0;
  uint32_t status = penQueryAbonents(&array, kPenTypeMail, &count);
  if (status != kPenOk) return status;
  std::vector<uint8_t> list((count + 1) * kMailRecipientSize, 0);
  if (count > 0) std::memcpy(list.data(), array, count * kMailRecipientSize);
  std::free(array);
  uint8_t* r = list.data() + count * kMailRecipientSize;
  vmr::platform::StoreText(r + kMrAddress, kMrAddressSize, address);
  r[kMrMask] = mask;
  vmr::platform::StoreU32(r + kMrDelay, delay);
  return penSetAbonents(list.data(), kPenTypeMail, count + 1);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    if (step == "init") {
      if (uint32_t s = penInitLibrary(); s != kPenOk) return Fail(step, s);
    } else if (step == "close") {
      penCloseLibrary();
    } else if (step == "add-recipient" && i + 3 < argc) {
      uint32_t s = AddRecipient(argv[i + 1], static_cast<uint8_t>(std::atoi(argv[i + 2])),
                                static_cast<uint32_t>(std::atoi(argv[i + 3])));
      i += 3;
      if (s != kPenOk) return Fail(step, s);
    } else if (step == "hold-lock") {
      auto lock = vmr::platform::Mutex::Create(kFileLockName);
      if (!lock || lock->Lock(vmr::platform::kInfinite) != vmr::platform::WaitResult::kSignaled) {
        return Fail(step, 0);
      }
      std::printf("locked\n");
      std::fflush(stdout);
      char c;
      while (::read(STDIN_FILENO, &c, 1) > 0) {
      }
      lock->Unlock();
    } else {
      return Fail("unknown step " + step, 0);
    }
  }
  return 0;
}
