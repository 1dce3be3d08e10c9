// TEV on the receiving side: decodes SendEv_V1 and hands each 320-byte event record
// to an EventSink, whose status goes back to the sender. Procedure 0 answers empty,
// other numbers PROC_UNAVAIL, undecodable arguments GARBAGE_ARGS. One TevService at
// a time per process; calls run on the thread of the RpcServerLoop. Registered with
// rpcbind, it holds the registration as TevRegistration tells, standing by while
// another relay that answers holds it.
#pragma once

#include <cstdint>
#include <memory>

#include "rpc/station/tev_registration.h"
#include "rpc/wire/rpc_service.h"

namespace vmr::rpc {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `record` holds kTevRecordSize bytes (event, then logon name), zero-padded when
  // the sender sent less.
  virtual uint32_t Store(const uint8_t* record) = 0;
};

class TevService {
 public:
  // With `portmapper`: nullptr with kRegister when the registration could be neither
  // taken nor found held by another relay that answers (then it stands by).
  static std::unique_ptr<TevService> Create(EventSink* sink, bool portmapper,
                                            RpcService::Failure* failure);
  ~TevService();

  uint16_t port() const { return service_->port(); }
  // nullptr without the portmapper.
  TevRegistration* registration() { return registration_.get(); }

 private:
  explicit TevService(std::unique_ptr<RpcService> service);
  std::unique_ptr<RpcService> service_;
  std::unique_ptr<TevRegistration> registration_;
};

}  // namespace vmr::rpc
