// A program that the platform tests start in a process of its own:
//   exit N                   ends with exit status N
//   report FILE ARGS...      writes its arguments and how it was started to FILE
//   block                    waits until a signal ends it
//   service NAME [fallback] [stubborn]
//                            runs as service NAME under the service shell; the main
//                            reports running and waits for a stop; "stubborn" ignores
//                            stops. Exit status: 0 ran, 3 console mode, 4 already
//                            running, 5 any other refusal.
//   window CLASS TITLE       owns a window until it is sent WM_CLOSE; message 0x401
//                            answers wparam + lparam
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/service_shell.h"
#include "platform/window_endpoint.h"

namespace {

using namespace vmr::platform;

bool StdinIsDevNull() {
  struct stat in {}, null {};
  return ::fstat(STDIN_FILENO, &in) == 0 && ::stat("/dev/null", &null) == 0 &&
         S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev;
}

bool SignalMaskEmpty() {
  sigset_t mask;
  if (::pthread_sigmask(SIG_SETMASK, nullptr, &mask) != 0) return false;
  for (int sig = 1; sig < 32; ++sig) {
    if (sigismember(&mask, sig)) return false;
  }
  return true;
}

int Report(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string file = argv[2];
  std::ofstream out(file + ".new");
  for (int i = 3; i < argc; ++i) out << "arg=" << argv[i] << "\n";
  out << "own-session=" << (::getsid(0) == ::getpid()) << "\n";
  out << "stdin-tty=" << ::isatty(STDIN_FILENO) << "\n";
  out << "stdin-null=" << StdinIsDevNull() << "\n";
  out << "mask-empty=" << SignalMaskEmpty() << "\n";
  const char* root = std::getenv("VMR_ROOT");
  out << "root=" << (root != nullptr ? root : "") << "\n";
  out.close();
  return std::rename((file + ".new").c_str(), file.c_str()) == 0 ? 0 : 1;
}

int Service(int argc, char** argv) {
  if (argc < 3) return 2;
  bool fallback = false, stubborn = false;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "fallback") fallback = true;
    if (std::string(argv[i]) == "stubborn") stubborn = true;
  }
  ServiceShell::BlockControlSignals();
  ServiceShell shell(argv[2], ServiceShell::Options{fallback});
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  const uint32_t accepted = kAcceptStop | kAcceptPauseContinue;
  int rc = shell.Run([&](ServiceShell& s) {
    s.RegisterControlHandler([&](ServiceControl control) {
      switch (control) {
        case ServiceControl::kStop:
          if (stubborn) {
            s.ReportStatus({ServiceState::kRunning, accepted, 0, 0, 0});
            return;
          }
          s.ReportStatus({ServiceState::kStopPending, 0, 0, 1, 15000});
          {
            std::lock_guard<std::mutex> lock(mu);
            stop = true;
          }
          cv.notify_all();
          return;
        case ServiceControl::kPause:
          s.ReportStatus({ServiceState::kPaused, accepted, 0, 0, 0});
          return;
        case ServiceControl::kContinue:
          s.ReportStatus({ServiceState::kRunning, accepted, 0, 0, 0});
          return;
      }
    });
    s.ReportStatus({ServiceState::kStartPending, 0, 0, 1, 15000});
    s.ReportStatus({ServiceState::kRunning, accepted, 0, 0, 0});
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return stop; });
    s.ReportStatus({ServiceState::kStopped, 0, 7, 0, 0});
  });
  if (rc == kSvcOk) return 0;
  if (rc == kSvcNotStartedAsService) {
    std::printf("console\n");
    return 3;
  }
  return rc == kSvcAlreadyRunning ? 4 : 5;
}

int Window(int argc, char** argv) {
  if (argc < 4) return 2;
  std::unique_ptr<WindowEndpoint> window;
  window = WindowEndpoint::Create(argv[2], argv[3], [&](const WindowMessage& m) -> int64_t {
    if (m.message == kWmClose) window->Destroy();
    if (m.message == 0x401) return static_cast<int64_t>(m.wparam) + m.lparam;
    return 0;
  });
  if (!window) return 1;
  while (!window->destroyed()) {
    if (window->Wait(kInfinite) == WaitResult::kSignaled) window->DispatchOne();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "report") return Report(argc, argv);
  if (mode == "block") {
    for (;;) ::pause();
  }
  if (mode == "service") return Service(argc, argv);
  if (mode == "window") return Window(argc, argv);
  return 2;
}
