#include "rpc/server/event_sender_daemon.h"

#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "api/service_presence.h"
#include "api/vxm_client.h"
#include "platform/stop_request.h"
#include "rpc/server/console_table_wait.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc {
namespace {

constexpr uint32_t kInitFlags = 4;

// The command server is started beside this one and may not have made its table yet:
// it is waited for as long as the array service is, and the wait is said once.
ConsoleTableWait TableWait() {
  ConsoleTableWait wait;
  wait.bound = std::chrono::seconds(api::kServiceWaitSeconds);
  wait.stop_requested = platform::StopRequested;
  wait.waiting = [] {
    const std::string text = "waiting up to " + std::to_string(api::kServiceWaitSeconds) +
                             " s for the command server's console table on " +
                             api::MachineRootText() + ": start cmdserver";
    std::fprintf(stderr, "evtsender: %s\n", text.c_str());
    ServiceLog(kEventServiceName).Information(text);
  };
  return wait;
}

}  // namespace

EventSenderDaemon::~EventSenderDaemon() { Shutdown(); }

int EventSenderDaemon::Start() {
  uint16_t major = 0, minor = 0;
  const auto waiting_since = platform::CurrentClock().Now();
  api::AnnounceServiceWait("evtsender", kEventServiceName, api::kServiceWaitSeconds);
  uint32_t status = api::vxmApiInitialize(kInitFlags, &major, &minor);
  if (status != 0) {
    if (!platform::StopRequested()) {  // a stop while waiting is no failure to report
      std::printf("Unable to Initialize the IPC channels, error code=%ld.\n",
                  static_cast<long>(status));
      std::fflush(stdout);
    }
    api::ReportNoService("evtsender", kEventServiceName, waiting_since);
    return 1;
  }
  api_initialised_ = true;

  bool stopped = false;
  consoles_ = WaitForConsoleTable(TableWait(), &status, &stopped);
  if (stopped) {
    std::fputs("evtsender: stopped while waiting for the command server's console table\n",
               stderr);
    return kStopped;
  }
  if (!consoles_) {
    std::printf(status == kStatusSemaphoreNotOpened ? "OpenSemaphore failed: error code=%ld\n"
                                                    : "OpenSharedMem failed: error code=%ld\n",
                static_cast<long>(errno));
    std::fflush(stdout);
    std::fprintf(stderr,
                 "evtsender: gave up waiting for the command server's console table after %d "
                 "s on %s: start cmdserver\n",
                 api::kServiceWaitSeconds, api::MachineRootText().c_str());
    return 1;
  }
  sender_ = std::make_unique<EventSender>(consoles_.get());

  EventSender* sender = sender_.get();
  status = api::vxmRegisterEventCallback(0, 0, [sender](const api::ApiEvent* event) {
    sender->Fanout(event->data());
    return 0;
  });
  if (status != 0) {
    std::printf("Unable to register event callback and start thread.\n");
    return 1;
  }
  registered_ = true;
  return 0;
}

int EventSenderDaemon::Serve() {
  // The work happens on the client library's event thread; the worker only waits.
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;
  return RunService(kEventServiceName, {[&] {
               std::unique_lock<std::mutex> lock(mutex);
               stopped.wait(lock, [&] { return stop; });
             },
             [&] {
               {
                 std::lock_guard<std::mutex> lock(mutex);
                 stop = true;
               }
               stopped.notify_all();
             },
             nullptr, nullptr});
}

void EventSenderDaemon::Shutdown() {
  if (registered_) {
    if (api::vxmUnregisterEventCallback(0, 0, 0) != 0) std::printf("Event exit failed.\n");
    registered_ = false;
  }
  sender_.reset();
  consoles_.reset();
  if (api_initialised_) {
    api::vxmApiTerminate();
    api_initialised_ = false;
  }
}

}  // namespace vmr::rpc
