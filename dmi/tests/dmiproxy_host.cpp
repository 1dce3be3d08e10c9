// A host of the DMI proxy as an outside program is one: it links neither the
// platform library nor anything of ours but the two stand-ins of the outside
// libraries, loads libdmiproxy.so by path, waits until the proxy serves, and unloads
// it again, twice. After each unload the library must be gone from the process
// (dlopen with RTLD_NOLOAD finds nothing, no mapping is left) and its worker with it.
// Exit status 0, or 1 with the failure on standard error.
#include <dirent.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "dmi/standin/dmi_provider_standin.h"
#include "dmi/standin/msgsys_standin.h"

namespace {

using namespace std::chrono_literals;
namespace standin = vmr::dmi::standin;

constexpr const char* kReceiver = "SCSIBBDRDMI0";

int Threads() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
  }
  return n;
}

bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

bool Eventually(bool (*done)(int), int arg) {
  for (int i = 0; i < 200; ++i) {
    if (done(arg)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

int Fail(const char* what, int round) {
  std::fprintf(stderr, "dmiproxy_host: round %d: %s\n", round, what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dmiproxy_host PATH-OF-libdmiproxy.so\n");
    return 2;
  }
  const char* proxy = argv[1];
  if (Mapped("libvmr_platform.so")) return Fail("the host links the platform library", 0);
  for (int round = 1; round <= 2; ++round) {
    standin::Reset();
    standin::ResetProvider();
    standin::AddComponent("Corvane SCSI", 7);
    const int threads = Threads();
    void* handle = ::dlopen(proxy, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return Fail(::dlerror(), round);
    if (!standin::WaitForSent(1, 10s) || !standin::Registered(kReceiver)) {
      return Fail("the proxy never registered with the message system", round);
    }
    if (::dlclose(handle) != 0) return Fail(::dlerror(), round);
    if (void* still = ::dlopen(proxy, RTLD_NOW | RTLD_NOLOAD)) {
      ::dlclose(still);
      return Fail("the library is still loaded after dlclose", round);
    }
    if (Mapped("libdmiproxy.so")) return Fail("the library is still mapped after dlclose", round);
    if (standin::Registered(kReceiver)) return Fail("the receive function is still registered", round);
    if (!Eventually([](int n) { return Threads() <= n; }, threads)) {
      return Fail("the proxy's worker still runs", round);
    }
  }
  std::printf("dmiproxy_host: loaded and unloaded twice\n");
  return 0;
}
