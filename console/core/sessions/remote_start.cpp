#include "console/core/sessions/remote_start.h"

#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "api/service_presence.h"
#include "console/core/events/herald_link.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/stop_request.h"
#include "platform/window_endpoint.h"
#include "rpc/station/event_slots.h"
#include "rpc/station/relay_command_block.h"

namespace vmr::console {

const RelayProgram kEventRelayProgram = {"EVTRELAY.EXE", rpc::event_slots::kWindowClass,
                                         rpc::event_slots::kWindowTitle};
const RelayProgram kCommandRelayProgram = {"CMDRELAY.EXE", rpc::relay::kWindowClass,
                                           rpc::relay::kWindowTitle};

uint32_t SystemRemoteStart::BindApi() {
  return theDataStore ? theDataStore->BindApi() : kStatusApiNotLoadable;
}

bool SystemRemoteStart::NetworkAvailable() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void SystemRemoteStart::CloseWindow(const std::string& window_class, const std::string& title) {
  // Sent, not posted: the old relay has closed its window when the answer comes.
  constexpr long kCloseTimeoutMs = 5000;
  const platform::WindowHandle w = platform::FindWindow(window_class, title);
  if (w != platform::kNoWindow) platform::SendMessage(w, platform::kWmClose, 0, 0, kCloseTimeoutMs);
}

namespace {

// True once process `pid` has a window.
bool HasWindow(pid_t pid) {
  for (const auto& w : platform::ListWindows()) {
    if (w.pid == pid) return true;
  }
  return false;
}

}  // namespace

bool SystemRemoteStart::StartProgram(const std::string& program) {
  pid_t pid = 0;
  const int rc = platform::StartProgram(program, {}, platform::ShowMode::kHidden, &pid);
  if (rc != platform::kProcessOk) {
    ::syslog(LOG_WARNING, "console: %s could not be started (%d)", program.c_str(), rc);
    return false;
  }
  // The start returns once the program takes messages (its window exists), it has
  // ended, or the bound has passed: the console registers its main window with the
  // event relay moments later, and a relay without its window would never learn it.
  started_[program] = pid;
  platform::Clock& clock = platform::CurrentClock();
  const auto deadline = clock.Now() + kProgramReadyWait;
  while (!HasWindow(pid) && platform::IsProcessRunning(pid) && clock.Now() < deadline &&
         !platform::StopRequested()) {
    clock.Sleep(std::chrono::milliseconds(10));
  }
  return true;
}

bool SystemRemoteStart::ProgramEnded(const std::string& program) {
  const auto it = started_.find(program);
  if (it == started_.end()) return false;
  if (platform::WaitProcess(it->second, 0) == platform::WaitResult::kTimedOut) return false;
  started_.erase(it);
  return true;
}

std::unique_ptr<RHeraldLink> SystemRemoteStart::MakeHeraldLink() {
  return std::make_unique<RHeraldLink>();
}

uint32_t StartRemote(RemoteStartPorts& ports, bool remote, std::unique_ptr<RHeraldLink>* herald,
                     bool* event_relay) {
  uint32_t remembered = kStatusOk;
  if (event_relay) *event_relay = false;
  // The client library waits for an array service that is not there (ten tries, 20 s,
  // behind the splash): what it waits for is said at once, and what it found when the
  // wait was in vain, on standard error and in the event log.
  const std::string program = program_invocation_short_name;
  const auto waiting_since = platform::CurrentClock().Now();
  api::AnnounceServiceWait(program, "", api::kServiceWaitSeconds);
  const uint32_t bound = ports.BindApi();
  // Asked to quit while the library waited: nothing more is started.
  if (platform::StopRequested()) return kStatusStartStopped;
  if (bound == kStatusApiNotLoadable || bound == kStatusWrongApiVersion) return bound;
  if (bound == kStatusApiInitFailed) {
    remembered = bound;
    api::ReportNoService(program, "", waiting_since);
  }

  bool network = true;
  if (remote) {
    network = ports.NetworkAvailable();
    // The portmapper is the machine's rpcbind, started with the machine.
    for (const RelayProgram* relay : {&kEventRelayProgram, &kCommandRelayProgram}) {
      ports.CloseWindow(relay->window_class, relay->window_title);
      // The events of the managed servers go to one event relay per host. A console
      // without an array service (a root that has none, or one that gave up waiting)
      // must not draw them away from a console on this host that has one; the
      // command relay registers nothing and is still started.
      if (relay == &kEventRelayProgram && bound == kStatusApiInitFailed) {
        ::syslog(LOG_WARNING,
                 "console: no array service was found, so no event relay is started: this "
                 "console receives no events pushed by the managed servers and shows their "
                 "events only when it reads them (at Refresh and at each check of a server)");
        continue;
      }
      ports.StartProgram(relay->program);
      if (relay == &kEventRelayProgram && event_relay) *event_relay = true;
    }
  }
  if (!network) return kStatusNoNetwork;
  if (remote && theDataStore) theDataStore->MarkRemoteStarted();

  std::unique_ptr<RHeraldLink> link = ports.MakeHeraldLink();
  if (!link) return kStatusNoBinding;
  if (herald) *herald = std::move(link);
  return remembered;
}

bool StartupMustEnd(uint32_t status) {
  return status == kStatusApiNotLoadable || status == kStatusWrongApiVersion ||
         status == kStatusNoNetwork || status == kStatusNoBinding || status == kStatusStartStopped;
}

void CloseRelays() {
  for (const RelayProgram* relay : {&kEventRelayProgram, &kCommandRelayProgram}) {
    const platform::WindowHandle w = platform::FindWindow(std::string(relay->window_class),
                                                          std::string(relay->window_title));
    if (w != platform::kNoWindow) platform::PostMessage(w, platform::kWmClose, 0, 0);
  }
}

}  // namespace vmr::console
