/*
 * Serves the TEV program. Dispatch answers null calls and decodes each SendEv into a zero-padded
 * record of fixed size. It hands the record to the EventSink held in a file-level pointer, which
 * Create sets and the destructor clears. With the portmapper, Create also makes a TevRegistration
 * and fails when its first Check leaves it with no state.
 */
#include "rpc/station/tev_service.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rpc/wire/tev_protocol.h"
#include "rpc/wire/tev_wire.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc {
namespace {

// Dispatch has no other way to reach the sink. While it is null, before Create succeeds or after
// destruction, SendEv gets a system error.
EventSink* g_sink = nullptr;

void Dispatch(svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc == kTevProcNull) {
    svc_sendreply(transport, AsXdrProc(xdr_void), nullptr);
    return;
  }
  if (request->rq_proc != kTevProcSendEv) {
    svcerr_noproc(transport);
    return;
  }
  EventSink* sink = g_sink;
  if (!sink) {
    svcerr_systemerr(transport);
    return;
  }
  const auto decode = AsXdrProc(xdr_SendEvArgs);
  SendEvArgs args;
  std::memset(&args, 0, sizeof args);
  if (!svc_getargs(transport, decode, reinterpret_cast<char*>(&args)) || !args.record) {
    svcerr_decode(transport);
  } else {
    // Zero-filled, so a field the sender sent short leaves the rest of its bytes zero.
    uint8_t record[kTevRecordSize] = {};
    const TevEventRecord& r = *args.record;
    if (r.event.event_len > 0) std::memcpy(record + kTevEvent, r.event.event_val, r.event.event_len);
    if (r.name.name_len > 0) std::memcpy(record + kTevName, r.name.name_val, r.name.name_len);
    SendEvResult result{sink->Store(record)};
    if (!svc_sendreply(transport, AsXdrProc(xdr_SendEvResult),
                       reinterpret_cast<char*>(&result))) {
      svcerr_systemerr(transport);
    }
  }
  // The arguments are freed on both paths, including after a failed decode, which may have
  // allocated part of them.
  if (!svc_freeargs(transport, decode, reinterpret_cast<char*>(&args))) {
    std::fputs("unable to free arguments\n", stderr);
    std::exit(1);
  }
}

}  // namespace

TevService::TevService(std::unique_ptr<RpcService> service) : service_(std::move(service)) {}

std::unique_ptr<TevService> TevService::Create(EventSink* sink, bool portmapper,
                                               RpcService::Failure* failure) {
  // The registration is this relay's own business (TevRegistration): the transport
  // registers nothing, so that nothing clears another relay's entry.
  auto service = RpcService::Create(kTevProgram, kTevVersion, Dispatch, failure);
  if (!service) return nullptr;
  std::unique_ptr<TevService> tev(new TevService(std::move(service)));
  if (portmapper) {
    tev->registration_ = std::make_unique<TevRegistration>(tev->port());
    tev->registration_->Check();
    // kStandby is accepted: another relay that answers holds the registration, and this one waits.
    if (tev->registration_->state() == TevRegistration::State::kNone) {
      *failure = RpcService::Failure::kRegister;
      return nullptr;
    }
  }
  // Set only after every failure return, so a failed Create leaves the earlier sink in place.
  g_sink = sink;
  return tev;
}

TevService::~TevService() {
  // Cleared first, so any SendEv dispatched from here on answers with a system error rather than
  // reaching the sink.
  g_sink = nullptr;
  registration_.reset();
  service_.reset();
}

}  // namespace vmr::rpc
