// The service shell: how a program runs as a service of this machine. It runs in the
// foreground; Run() attaches the process to the service's record
// (service_records.h), runs the service main on a thread of its own and turns
// control signals into controls for the main's control handler, on the thread that
// called Run(): SIGTERM, SIGINT and SIGHUP stop, SIGUSR1 pauses, SIGUSR2 continues. The
// statuses the service reports go into its record; when the main returns, the
// record is cleared (no pid, stopped) and Run() returns.
//
// A program that may also run as an ordinary console program (Options::
// console_fallback) is a service only when its record exists and its standard input
// is not a terminal; otherwise Run() returns kSvcNotStartedAsService at once, having
// changed nothing, and the program goes on as a console program. A program without
// the fallback always runs as a service and registers its record when there is none.
//
// What a caller may rely on: call BlockControlSignals() first thing in main, before
// any thread starts, so that no other thread takes a control signal. Controls
// arriving before the main registers its handler are held and delivered once it
// does. The handler runs on Run()'s thread while the main runs on its own; both may
// call ReportStatus. Run() returns only after the main has returned.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service_records.h"

namespace vmr::platform {

enum class ServiceControl : uint32_t { kStop = 1, kPause = 2, kContinue = 3 };

class ServiceShell {
 public:
  struct Options {
    bool console_fallback = false;
  };
  using ServiceMain = std::function<void(ServiceShell& shell)>;
  using ControlHandler = std::function<void(ServiceControl control)>;

  // Blocks SIGTERM, SIGINT, SIGHUP, SIGUSR1 and SIGUSR2 in the calling thread and so in
  // every thread it starts later.
  static void BlockControlSignals();

  // True when a program with console_fallback would run as service `name` now.
  static bool StartedAsService(const std::string& name);

  explicit ServiceShell(std::string name);
  ServiceShell(std::string name, Options options);
  ServiceShell(const ServiceShell&) = delete;
  ServiceShell& operator=(const ServiceShell&) = delete;

  // The dispatcher. 0 once the service ran and its main returned; or
  // kSvcNotStartedAsService (console fallback), kSvcAlreadyRunning (another process
  // runs the service), kSvcNotFound, kSvcIoError, kSvcBadName.
  int Run(ServiceMain main);

  // From the service main (first thing, as a service registers its handler).
  void RegisterControlHandler(ControlHandler handler);
  // Writes the status into the record. 0, or the record's error (the record was
  // deleted, cannot be written, or Run() is not running).
  int ReportStatus(const ServiceStatus& status);

  const std::string& name() const { return name_; }

 private:
  void Wake();

  const std::string name_;
  const Options options_;
  std::mutex mu_;
  ControlHandler handler_;
  ServiceStatus last_status_;
  bool running_ = false;
  int wake_fd_ = -1;
};

}  // namespace vmr::platform
