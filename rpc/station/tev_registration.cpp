#include "rpc/station/tev_registration.h"

#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include "rpc/wire/rpc_client.h"
#include "rpc/wire/tev_protocol.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc {
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

uint16_t MappedTevPort() {
  sockaddr_in address = Loopback(0);
  return pmap_getport(&address, kTevProgram, kTevVersion, IPPROTO_TCP);
}

bool TevAnswersAt(uint16_t port) {
  if (port == 0) return false;
  // Not the runtime's own clnttcp_create on a socket of its choosing: that binds a
  // reserved port, and a relay standing by asks every few seconds.
  CLIENT* client = OpenLoopbackClient(port, kTevProgram, kTevVersion, kAnswerWait);
  if (!client) return false;
  timeval wait{static_cast<time_t>(kAnswerWait.count()), 0};
  const clnt_stat status = clnt_call(client, kTevProcNull, AsXdrProc(xdr_void), nullptr,
                                     AsXdrProc(xdr_void), nullptr, wait);
  clnt_destroy(client);
  return status == RPC_SUCCESS;
}

TevRegistration::~TevRegistration() {
  // Only a registration that is still this relay's own is removed: one that another
  // relay took since is that relay's, and its console's events go through it.
  if (ever_held_ && MappedTevPort() == own_port_) pmap_unset(kTevProgram, kTevVersion);
}

TevRegistration::Change TevRegistration::Check() {
  const uint16_t mapped = MappedTevPort();
  if (mapped == own_port_ && mapped != 0) {
    state_ = State::kHeld;
    holder_ = 0;
    return Change::kNone;
  }
  // Taken only when free, or when the relay it names does not answer: a relay that
  // answers keeps it, also when this one held it before.
  const bool was_held = state_ == State::kHeld;
  if (mapped == 0 || !TevAnswersAt(mapped)) {
    if (Take(mapped)) return Change::kTook;
  } else {
    state_ = State::kStandby;
    holder_ = mapped;
  }
  return was_held && state_ == State::kStandby ? Change::kLost : Change::kNone;
}

bool TevRegistration::Take(uint16_t mapped) {
  if (mapped != 0) pmap_unset(kTevProgram, kTevVersion);
  if (pmap_set(kTevProgram, kTevVersion, IPPROTO_TCP, own_port_)) {
    state_ = State::kHeld;
    ever_held_ = true;
    holder_ = 0;
    return true;
  }
  // Refused: another user's registration that this one may not remove, or no rpcbind.
  const uint16_t now = MappedTevPort();
  state_ = now != 0 && now != own_port_ ? State::kStandby : State::kNone;
  holder_ = state_ == State::kStandby ? now : 0;
  return false;
}

}  // namespace vmr::rpc
