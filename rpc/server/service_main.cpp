/*
 * Runs a worker as a platform service. ServiceRun::Main reports two start-pending checkpoints,
 * starts the worker on its own thread, reports running and sleeps until stopping_ is set. That
 * flag is set by the stop control, by the worker returning or by a failed status report. Main then
 * asks the worker to stop, joins it, runs finish under stop pending and reports stopped. The
 * control handler and Main share stopping_ and state_ under one mutex, and status is reported with
 * that mutex released because a failed report takes it again through RequestStop.
 */
#include "rpc/server/service_main.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/event_log.h"
#include "platform/service_shell.h"

namespace vmr::rpc {
namespace {

using platform::ServiceControl;
using platform::ServiceState;
using platform::ServiceStatus;

constexpr uint32_t kWaitHintMs = 15000;

ServiceStatus Status(ServiceState state, uint32_t checkpoint = 0, uint32_t wait_hint = 0) {
  ServiceStatus status;
  status.state = state;
  // Pending and stopped states accept no controls; running and paused accept stop, pause and
  // continue.
  status.controls_accepted = state == ServiceState::kStartPending || state == ServiceState::kStopPending ||
                                     state == ServiceState::kStopped
                                 ? 0
                                 : platform::kAcceptStop | platform::kAcceptPauseContinue;
  status.checkpoint = checkpoint;
  status.wait_hint_ms = wait_hint;
  return status;
}

// The service main and its control handler, which share the state below.
class ServiceRun {
 public:
  ServiceRun(const std::string& name, const ServiceWorker& worker) : log_(name), worker_(worker) {}

  void Main(platform::ServiceShell& shell) {
    shell_ = &shell;
    shell.RegisterControlHandler([this](ServiceControl c) { Control(c); });
    Report(Status(ServiceState::kStartPending, 1, kWaitHintMs));
    Report(Status(ServiceState::kStartPending, 2, kWaitHintMs));
    std::thread thread([this] {
      worker_.run();
      RequestStop();  // a worker that ends by itself ends the service
    });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The worker may already have ended, or a stop may have come, before this point; state_ then
      // stays start pending and a pause is refused.
      if (!stopping_) state_ = ServiceState::kRunning;
    }
    Report(Status(ServiceState::kRunning));
    {
      std::unique_lock<std::mutex> lock(mutex_);
      stopped_.wait(lock, [this] { return stopping_; });
    }
    worker_.stop();
    thread.join();
    // Checkpoint 2 follows the checkpoint 1 that the stop control reported.
    if (worker_.finish) {
      Report(Status(ServiceState::kStopPending, 2, kWaitHintMs));
      worker_.finish();
    }
    Report(Status(ServiceState::kStopped));
  }

 private:
  void Control(ServiceControl control) {
    std::unique_lock<std::mutex> lock(mutex_);
    switch (control) {
      case ServiceControl::kStop:
        // Released before Report, because a failed report calls RequestStop, which locks this same
        // non-recursive mutex.
        lock.unlock();
        Report(Status(ServiceState::kStopPending, 1, kWaitHintMs));
        RequestStop();
        return;
      case ServiceControl::kPause:
        if (state_ != ServiceState::kRunning || stopping_) return;
        // The worker's pause runs with the mutex held, so a continue cannot come between it and
        // the change of state_.
        if (worker_.pause) worker_.pause();
        state_ = ServiceState::kPaused;
        lock.unlock();
        Report(Status(ServiceState::kPaused));
        return;
      case ServiceControl::kContinue:
        if (state_ != ServiceState::kPaused || stopping_) return;
        if (worker_.resume) worker_.resume();
        state_ = ServiceState::kRunning;
        lock.unlock();
        Report(Status(ServiceState::kRunning));
        return;
    }
  }

  void Report(const ServiceStatus& status) {
    // A failure while reporting stopped is not acted on: the service is ending anyway.
    if (shell_->ReportStatus(status) != platform::kSvcOk && status.state != ServiceState::kStopped) {
      // A service whose status cannot be told stops.
      log_.Error("SetServiceStatus");
      RequestStop();
    }
  }

  void RequestStop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
  }

  ServiceLog log_;
  const ServiceWorker& worker_;
  platform::ServiceShell* shell_ = nullptr;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  ServiceState state_ = ServiceState::kStartPending;
};

}  // namespace

int RunService(const std::string& name, const ServiceWorker& worker) {
  platform::ServiceShell shell(name);
  ServiceRun run(name, worker);
  return shell.Run([&run](platform::ServiceShell& s) { run.Main(s); });
}

void ServiceLog::Information(const std::string& message) const {
  platform::ReportEvent(name_, platform::EventType::kInformation, name_ + " Message: " + message);
}

void ServiceLog::Error(const std::string& text) const {
  // errno is copied before anything here can change it; 0 picks the fixed text.
  const int error = errno;
  const std::string system_text =
      error != 0 ? std::strerror(error) : "FormatMessage() failed. Unknown error!";
  platform::ReportEvent(name_, platform::EventType::kError,
                        name_ + " error: " + system_text + ": " + text);
}

}  // namespace vmr::rpc
