#include "rpc/server/command_server_daemon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "api/service_presence.h"
#include "api/vxm_client.h"
#include "platform/stop_request.h"
#include "rpc/server/command_server_place.h"
#include "rpc/server/service_main.h"
#include "rpc/wire/portmap_registration_owner.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc {
namespace {

// Requests go to the service through the client library, one at a time.
class ClientLibraryLink : public ServiceLink {
 public:
  uint32_t Submit(uint8_t* packet) override {
    api::ApiRequest request;
    std::copy(packet, packet + request.size(), request.begin());
    uint32_t status = api::vxmSubmitRequest(0, &request);
    std::copy(request.begin(), request.end(), packet);
    return status;
  }
};

// The flags with which the server-side programs connect to the service.
constexpr uint32_t kInitFlags = 4;

int ExitStatus(uint32_t status) { return static_cast<int>(status & 0xffff); }

// How often the server looks at its registration with rpcbind, which may have lost it
// (restarted without its saved state).
constexpr std::chrono::seconds kRegistrationCheck{2};

void Say(const std::string& text) {
  std::fprintf(stderr, "cmdserver: %s\n", text.c_str());
  ServiceLog(kCommandServiceName).Information(text);
}

}  // namespace

CommandServerDaemon::CommandServerDaemon() : link_(std::make_unique<ClientLibraryLink>()) {}

CommandServerDaemon::~CommandServerDaemon() { Shutdown(); }

int CommandServerDaemon::Start(bool portmapper) {
  uint16_t major = 0, minor = 0;
  // The library's waits stay; what is missing is said at once, and again at the end.
  const auto waiting_since = platform::CurrentClock().Now();
  api::AnnounceServiceWait("cmdserver", kCommandServiceName, api::kServiceWaitSeconds);
  uint32_t status = api::vxmApiInitialize(kInitFlags, &major, &minor);
  if (status != 0) {
    api::ReportNoService("cmdserver", kCommandServiceName, waiting_since);
    return ExitStatus(status);
  }
  api_initialised_ = true;
  // Without rpcbind no console finds this server: said before anything is made, so
  // that no console table is left for an event sender to find.
  if (portmapper && !RpcbindAnswers()) {
    std::fputs("unable to register (TCONF, TCONF_VER, tcp).\n", stderr);
    std::fputs("cmdserver: rpcbind does not answer on this host: start it (scripts/start-rpcbind "
               "in a checkout, or the system's rpcbind service) and start cmdserver again\n",
               stderr);
    return 1;
  }

  size_t dropped = 0;
  consoles_ = ConsoleTable::Create(&status, &dropped);
  if (!consoles_) return ExitStatus(status);
  if (dropped > 0) {
    std::fprintf(stderr, "cmdserver: cleared %zu damaged entries of the console table\n", dropped);
  }
  // A member of the machine's group may cut the table or its semaphore short: both are
  // made whole again at the next look (or the next use), and that is said once.
  constexpr std::chrono::seconds kTableLook{2};
  loop_.SetPeriodic(kTableLook, [this] {
    consoles_->Mend();
    for (const std::string& mend : consoles_->TakeMends()) Say(mend);
  });

  char path[api::kPayloadSize] = {};
  status = api::vxmGetServicePath(0, path, sizeof path);
  if (status != 0) return ExitStatus(status);
  service_directory_ = path;
  commands_ = std::make_unique<CommandServer>(consoles_.get(), link_.get(), service_directory_);
  commands_->LoadNotifyList();  // a missing list file is no error

  RpcService::Failure failure = RpcService::Failure::kNone;
  transport_ = TconfService::Create(commands_.get(), &failure);
  if (transport_ && portmapper && !KeepRegistration()) failure = RpcService::Failure::kRegister;
  if (failure != RpcService::Failure::kNone) {
    std::fputs(failure == RpcService::Failure::kCreate
                   ? "cannot create tcp service.\n"
                   : "unable to register (TCONF, TCONF_VER, tcp).\n",
               stderr);
    return 1;
  }
  // A start is no error: it is logged as information.
  ServiceLog(kCommandServiceName).Information("InitConfigServer DONE.");
  return 0;
}

bool CommandServerDaemon::KeepRegistration() {
  registration_ = std::make_unique<PortmapRegistration>(kTconfProgram, kTconfVersion, transport_->port());
  const PortmapRegistration::Change first = registration_->Check();
  if (registration_->state() == PortmapRegistration::State::kNone) return false;
  // At the start only whose registration was removed or refused is news.
  if (first == PortmapRegistration::Change::kTookFromStranger ||
      first == PortmapRegistration::Change::kRefused) {
    SayChange(first, PortmapRegistration::State::kNone);
  }
  if (registration_->state() == PortmapRegistration::State::kStandby) SayStandingBy();
  // The programs of this root reach it at the port it writes, whatever rpcbind names
  // (command_server_place.h); of two of the same root, the one that holds the
  // registration.
  if (registration_->state() == PortmapRegistration::State::kHeld ||
      CommandServerPortOfRoot(service_directory_) == 0) {
    PublishCommandServerPort(service_directory_, transport_->port());
  }
  ServeWhileHeld();
  loop_.SetPeriodic(kRegistrationCheck, [this] {
    const PortmapRegistration::State before = registration_->state();
    const PortmapRegistration::Change change = registration_->Check();
    SayChange(change, before);
    if (change == PortmapRegistration::Change::kTook ||
        change == PortmapRegistration::Change::kTookFromStranger) {
      PublishCommandServerPort(service_directory_, transport_->port());
    }
    // Removed, or laid over by a member of the root's group (which does not count):
    // written again, so that this root's programs find their command server.
    if (CommandServerPortOfRoot(service_directory_) == 0) {
      PublishCommandServerPort(service_directory_, transport_->port());
    }
    ServeWhileHeld();
  });
  return true;
}

void CommandServerDaemon::ServeWhileHeld() {
  // One copy of a machine root serves TCONF and keeps its console table at a time: the
  // one rpcbind names or, while rpcbind names another root's server, the one this
  // root's programs reach at the port it wrote (command_server_place.h).
  const bool serving = registration_->state() == PortmapRegistration::State::kHeld ||
                       CommandServerPortOfRoot(service_directory_) == transport_->port();
  transport_->SetServing(serving);
  consoles_->SetOwner(serving);
}

void CommandServerDaemon::SayChange(PortmapRegistration::Change change,
                                    PortmapRegistration::State before) {
  const std::string port = std::to_string(transport_->port());
  const std::string holder = std::to_string(registration_->holder());
  switch (change) {
    case PortmapRegistration::Change::kNone: break;
    case PortmapRegistration::Change::kTook:
      Say(before == PortmapRegistration::State::kStandby
              ? "took TCONF's registration with rpcbind (port " + port +
                    "): the command server that held it has gone or does not answer"
              : "registered TCONF with rpcbind again (port " + port +
                    "): rpcbind had lost the registration or named a port where nothing "
                    "answers");
      break;
    case PortmapRegistration::Change::kLost: SayStandingBy(); break;
    case PortmapRegistration::Change::kTookFromStranger:
      Say("removed TCONF's registration with rpcbind that " +
          DescribeOwner(registration_->owner()) +
          " had made, whom this machine root does not admit, and took it (port " + port + ")");
      break;
    case PortmapRegistration::Change::kRefused:
      Say("TCONF's registration with rpcbind is held by " + DescribeOwner(registration_->owner()) +
          ", whom this machine root does not admit, and only the superuser may remove it: this "
          "command server (port " + port + ") serves no console until that registration is gone");
      break;
  }
}

void CommandServerDaemon::SayStandingBy() {
  Say("another command server on this host (port " + std::to_string(registration_->holder()) +
      ") holds TCONF's registration with rpcbind; this one (port " +
      std::to_string(transport_->port()) +
      ") stands by until that one ends, serving only this machine root's own programs where "
      "that one is another root's");
}

int CommandServerDaemon::Serve() {
  return RunService(kCommandServiceName,
                    {[this] {
                       if (!loop_.Run()) std::fputs("server_run: - select failed\n", stderr);
                     },
                     [this] {
                       loop_.Stop();
                       // A request in flight to a hung service does not hold the stop.
                       if (platform::StopRequested()) api::vxmCutWaits(0);
                     },
                     [this] { loop_.Pause(); }, [this] { loop_.Continue(); },
                     [this] { Shutdown(); }});
}

void CommandServerDaemon::Shutdown() {
  if (registration_) WithdrawCommandServerPort(service_directory_);
  registration_.reset();  // removes the registration while it is still this one's
  transport_.reset();
  commands_.reset();
  consoles_.reset();
  if (api_initialised_) {
    api::vxmApiTerminate();
    api_initialised_ = false;
  }
}

}  // namespace vmr::rpc
