#include "rpc/server/event_sender_daemon.h"

#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "api/service_presence.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "platform/service_records.h"
#include "platform/stop_request.h"
#include "rpc/server/console_table_wait.h"
#include "rpc/server/event_catch_up.h"
#include "rpc/server/service_main.h"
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
  // A table left by a command server that ended, or failed to start (no rpcbind), is
  // no command server: the events would go to consoles nobody keeps listed.
  wait.owner_runs = [] {
    platform::ServiceRecord record;
    return platform::ServiceRecords::Query(kCommandServiceName, &record) == platform::kSvcOk &&
           record.status.state == platform::ServiceState::kRunning;
  };
  wait.waiting = [] {
    const std::string text = "waiting up to " + std::to_string(api::kServiceWaitSeconds) +
                             " s for the command server's console table on " +
                             api::MachineRootText() + ": start cmdserver (it needs rpcbind)";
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
                 "evtsender: gave up waiting for the command server's console table "
                 "after %d s on %s: start cmdserver (it needs rpcbind)\n",
                 api::kServiceWaitSeconds, api::MachineRootText().c_str());
    return 1;
  }
  sender_ = std::make_unique<EventSender>(consoles_.get());

  EventSender* sender = sender_.get();
  auto fanout = [sender](const api::ApiEvent* event) {
    sender->Fanout(event->data());
    return 0;
  };
  uint32_t newest_number = 0;
  api::ApiEvent newest{};
  const bool holds_events = api::vxmGetLastEvent(0, &newest_number, &newest) == 0;
  const uint32_t last_sent = consoles_->LastEvent();
  const std::optional<uint32_t> sent_log = ReadSentLogIdentity();
  std::optional<NewestEvent> newest_event;
  if (holds_events) {
    newest_event = NewestEvent{newest_number, platform::LoadU32(newest.data() + api::kEvLogIdentity)};
  }
  const CatchUp catch_up = PlanCatchUp(last_sent, sent_log, newest_event);
  sender->OnSentLog(sent_log, [](uint32_t identity) { WriteSentLogIdentity(identity); });
  // From the newest event looked at here, so that none raised since is skipped.
  auto from_newest = [&] {
    return holds_events ? api::vxmRegisterEventCallbackAfter(newest_number, fanout)
                        : api::vxmRegisterEventCallback(0, 0, fanout);
  };
  ServiceLog log(kEventServiceName);
  switch (catch_up.kind) {
    case CatchUp::Kind::kNone:
      status = from_newest();
      break;
    case CatchUp::Kind::kAfter:
      log.Information("sending the consoles the events raised while no event sender ran, after "
                      "event " + std::to_string(catch_up.after) + " up to event " +
                      std::to_string(newest_number));
      status = api::vxmRegisterEventCallbackAfter(catch_up.after, fanout);
      break;
    case CatchUp::Kind::kLogBeganAnew:
      log.Information("the array service's event log began anew since event " +
                      std::to_string(last_sent) + " was sent; the consoles are sent its newest "
                      "event and read the log again");
      sender->Fanout(newest.data());
      status = from_newest();
      break;
  }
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
               // An event being sent may wait for the console table's lock, or for a
               // console that does not answer: both end.
               if (consoles_) consoles_->StopWaiting();
               if (sender_) sender_->Stop();
             },
             nullptr, nullptr, [this] { Shutdown(); }});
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
