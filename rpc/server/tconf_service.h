// TCONF on the wire: decodes each call, runs it on the CommandServer and encodes the
// answer. Procedure 0 answers empty; numbers other than 0 to 12 and 70 get
// PROC_UNAVAIL; arguments that do not decode (a nonzero leading long, an over-long
// string or buffer, a request shorter than a service packet) get GARBAGE_ARGS and
// reach no procedure. One TconfService at a time per process.
#pragma once

#include <memory>

#include "rpc/server/command_server.h"
#include "rpc/wire/rpc_service.h"

namespace vmr::rpc {

class TconfService {
 public:
  // Creates the TCP transport and serves program 300503 version 1 on it; rpcbind is
  // the caller's business (PortmapRegistration). nullptr with *failure on error.
  static std::unique_ptr<TconfService> Create(CommandServer* server, RpcService::Failure* failure);
  ~TconfService();

  uint16_t port() const { return service_->port(); }
  // While not serving (a command server standing by for another that holds TCONF's
  // registration), every call but the null procedure is answered with a system error
  // and reaches no procedure: a caller that found this port by itself neither logs on
  // nor changes a table. Serving from creation.
  void SetServing(bool serving);

 private:
  explicit TconfService(std::unique_ptr<RpcService> service);
  std::unique_ptr<RpcService> service_;
};

}  // namespace vmr::rpc
