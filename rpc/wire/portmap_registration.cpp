#include "rpc/wire/portmap_registration.h"

#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include "rpc/wire/portmap_registration_owner.h"
#include "rpc/wire/rpc_client.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc {
namespace {

constexpr uint32_t kNullProcedure = 0;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

uint16_t MappedPort(uint32_t program, uint32_t version) {
  sockaddr_in address = Loopback(0);
  return pmap_getport(&address, program, version, IPPROTO_TCP);
}

bool RpcbindAnswers() {
  constexpr uint32_t kPortmapper = 100000;
  return AnswersAt(kPortmapper, 2, 111);
}

bool AnswersAt(uint32_t program, uint32_t version, uint16_t port) {
  if (port == 0) return false;
  // Not the runtime's own clnttcp_create on a socket of its choosing: that binds a
  // reserved port, and a copy standing by asks every few seconds.
  CLIENT* client = OpenLoopbackClient(port, program, version, kAnswerWait);
  if (!client) return false;
  timeval wait{static_cast<time_t>(kAnswerWait.count()), 0};
  const clnt_stat status = clnt_call(client, kNullProcedure, AsXdrProc(xdr_void), nullptr,
                                     AsXdrProc(xdr_void), nullptr, wait);
  clnt_destroy(client);
  return status == RPC_SUCCESS;
}

PortmapRegistration::~PortmapRegistration() {
  // Only a registration that is still this copy's own is removed: one that another
  // copy took since is that copy's, and its callers go through it.
  if (ever_held_ && MappedPort(program_, version_) == own_port_) pmap_unset(program_, version_);
}

PortmapRegistration::Change PortmapRegistration::Check() {
  last_change_ = Look();
  return last_change_;
}

PortmapRegistration::Change PortmapRegistration::Look() {
  const uint16_t mapped = MappedPort(program_, version_);
  if (mapped == own_port_ && mapped != 0) {
    Held();
    return Change::kNone;
  }
  const State before = state_;
  if (mapped == 0) {
    // Gone (rpcbind restarted cold, or its holder ended). The holder this copy stood
    // by for registers again itself while it answers: taking it now would move the
    // callers to this copy behind that one's back.
    if (before == State::kStandby) {
      if (AnswersAt(program_, version_, holder_)) {
        holder_misses_ = 0;
        return Change::kNone;
      }
      // A holder busy with its own look (after a cold rpcbind start its questions to
      // rpcbind wait too) may miss one call: it is given a second look first.
      if (++holder_misses_ < 2) return Change::kNone;
    }
    holder_misses_ = 0;
    if (Take(0)) return Change::kTook;
    state_ = State::kNone;
    holder_ = 0;
    return Change::kNone;
  }
  // Whoever registered it is asked of rpcbind before it is believed: a user the root
  // does not admit (or one rpcbind cannot name) is never stood by for.
  std::optional<std::string> owner;
  if (!RegistrationOwner(program_, version_, &owner)) {
    // Nothing is known this time: neither taken nor trusted. A copy that had nothing
    // yet stands by (serving nothing) until the next look can tell whose it is.
    if (before == State::kNone) {
      state_ = State::kStandby;
      holder_ = mapped;
    }
    return Change::kNone;
  }
  const std::optional<uid_t> uid = owner ? OwnerUid(*owner) : std::nullopt;
  if (!uid || !RootAdmitsUser(*uid)) {
    owner_ = owner.value_or("unknown");
    if (Take(mapped)) return Change::kTookFromStranger;
    state_ = State::kRefused;
    holder_ = mapped;
    return before == State::kRefused ? Change::kNone : Change::kRefused;
  }
  // Taken only when the copy it names does not answer: a copy that answers keeps it,
  // also when this one held it before.
  if (!AnswersAt(program_, version_, mapped)) {
    if (Take(mapped)) return Change::kTook;
    // Refused: an admitted user's registration this one may not remove (it stands by
    // for it), or no rpcbind.
    const uint16_t now = MappedPort(program_, version_);
    state_ = now != 0 && now != own_port_ ? State::kStandby : State::kNone;
    holder_ = state_ == State::kStandby ? now : 0;
    return before == State::kHeld && state_ == State::kStandby ? Change::kLost : Change::kNone;
  }
  state_ = State::kStandby;
  holder_ = mapped;
  return before == State::kHeld ? Change::kLost : Change::kNone;
}

void PortmapRegistration::Held() {
  state_ = State::kHeld;
  ever_held_ = true;
  holder_ = 0;
}

bool PortmapRegistration::Take(uint16_t mapped) {
  if (mapped != 0) pmap_unset(program_, version_);
  if (!pmap_set(program_, version_, IPPROTO_TCP, own_port_)) return false;
  Held();
  return true;
}

}  // namespace vmr::rpc
