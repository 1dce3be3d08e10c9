// evtrelay: the event relay of a management station. Serves TEV (program 300504,
// version 1, TCP, registered with rpcbind) for the event senders of the managed
// servers, puts each event into one of the 40 slots of the event block and posts
// the slot's number to the console's registered window. Started hidden by the
// console; its close message, SIGTERM or the end of the console ends it.
#include <chrono>
#include <cstdio>

#include "rpc/station/event_relay.h"
#include "rpc/station/event_slots.h"
#include "rpc/station/relay_loop.h"
#include "rpc/station/relay_program.h"
#include "rpc/station/tev_service.h"
#include "platform/program_arguments.h"
#include "rpc/wire/portmap_registration_owner.h"
#include "platform/program_help.h"

namespace {

constexpr const char* kUsage =
    "usage: evtrelay\n"
    "The event relay of a management station, started hidden by vmrdesk: serves TEV (RPC\n"
    "program 300504, version 1, TCP, registered with rpcbind) for the event senders of the\n"
    "managed servers, puts each event into the shared event block and tells the console.\n"
    "Another console's relay that answers on this host keeps the registration; this one then\n"
    "stands by and takes it when that one has gone. A registration made by a user the machine\n"
    "root does not admit is removed (as the superuser) or refused, and the console told.\n"
    "Its close message or SIGTERM ends it.\n"
    "Needs: the console's machine root and the system's rpcbind; evtsender running on each\n"
    "managed server.";

// How often the relay looks at its registration.
constexpr std::chrono::seconds kRegistrationCheck{2};

void SayTookFromStranger(const vmr::rpc::TevRegistration& registration, uint16_t port) {
  std::fprintf(stderr,
               "evtrelay: removed TEV's registration with rpcbind that %s had made, whom this "
               "machine root does not admit, and took it (port %u)\n",
               vmr::rpc::DescribeOwner(registration.owner()).c_str(), static_cast<unsigned>(port));
}

void SayRefused(const vmr::rpc::TevRegistration& registration) {
  std::fprintf(stderr,
               "evtrelay: TEV's registration with rpcbind is held by %s (port %u), whom this "
               "machine root does not admit, and only the superuser may remove it: this console "
               "receives no events until that registration is gone\n",
               vmr::rpc::DescribeOwner(registration.owner()).c_str(),
               static_cast<unsigned>(registration.holder()));
}

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (vmr::platform::RefuseArguments(argc, argv, "evtrelay", kUsage)) return vmr::platform::kBadArgumentsStatus;
  using namespace vmr::rpc;
  constexpr const char* kCaption = "tev RPC Message Server";
  const int stop_fd = RelayStopSignals();
  // A relay lives only as long as its console.
  if (!EndWithParent()) return 0;
  RelayLoop loop;
  auto relay = EventRelay::Create(&loop);
  if (!relay) {
    RelayWarning("RPCInit Failed: Event server failed to initialize!", kCaption);
    return 1;
  }
  RpcService::Failure failure = RpcService::Failure::kNone;
  auto tev = TevService::Create(relay.get(), /*portmapper=*/true, &failure);
  if (!tev) {
    RelayWarning(failure == RpcService::Failure::kCreate ? "cannot create tcp service."
                                                         : "unable to register (TEV, TEV_VER, tcp).",
                 kCaption);
    RelayWarning("Could not create svc handle for server", kCaption);
    return 1;
  }
  TevRegistration& registration = *tev->registration();
  relay->SetRegistration(&registration);
  if (registration.last_change() == TevRegistration::Change::kTookFromStranger) {
    SayTookFromStranger(registration, tev->port());
  } else if (registration.state() == TevRegistration::State::kRefused) {
    SayRefused(registration);
  } else if (registration.state() == TevRegistration::State::kStandby) {
    std::fprintf(stderr,
                 "evtrelay: the event relay of another console on this host (port %u) receives "
                 "the managed servers' events; this one stands by until that one ends\n",
                 static_cast<unsigned>(registration.holder()));
  }
  // The registration is checked now and then: one that another program removed or
  // left stale is taken back, one that a relay standing by finds free or stale is
  // taken, and one that another console's relay took while this one did not answer is
  // left to it. The console is told either way.
  loop.SetPeriodic(kRegistrationCheck, [&] {
    const bool was_held = registration.state() == TevRegistration::State::kHeld;
    switch (registration.Check()) {
      case TevRegistration::Change::kNone: return;
      case TevRegistration::Change::kTook:
        std::fprintf(stderr, "evtrelay: %s TEV's registration with rpcbind (port %u)\n",
                     was_held ? "took back" : "took", static_cast<unsigned>(tev->port()));
        break;
      case TevRegistration::Change::kTookFromStranger:
        SayTookFromStranger(registration, tev->port());
        break;
      case TevRegistration::Change::kRefused: SayRefused(registration); break;
      case TevRegistration::Change::kLost:
        std::fprintf(stderr,
                     "evtrelay: the event relay of another console on this host (port %u) took "
                     "TEV's registration (this one did not answer, or rpcbind had lost it); this "
                     "one stands by until that one ends\n",
                     static_cast<unsigned>(registration.holder()));
        break;
    }
    relay->AnnounceRegistration();
  });
  if (!relay->has_block()) {
    std::fprintf(stderr, "evtrelay: the event block could not be created (0x%x)\n",
                 event_slots::kStatusNoBlock);
  }
  const bool served = loop.Run(relay->endpoint(), stop_fd);
  tev.reset();  // removes TEV's registration while it is still this relay's
  relay.reset();
  return served ? 0 : 1;
}
