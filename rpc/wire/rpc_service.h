// A TCP transport that serves one RPC program and version with a dispatch routine.
// With `portmapper` set the program is registered with this machine's rpcbind
// (after clearing any old registration) and unregistered again on destruction;
// without it nothing is registered and clients reach it by its port.
//
// Connections read records without blocking and refuse records over 8 KiB, so a
// client that sends half a record or a flood of bytes never stalls the others.
// Create and destroy it while no loop serves calls (the runtime's tables are
// process-wide).
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <memory>

namespace vmr::rpc {

using DispatchRoutine = void (*)(svc_req*, SVCXPRT*);

class RpcService {
 public:
  enum class Failure { kNone, kCreate, kRegister };

  // nullptr with *failure kCreate (no transport) or kRegister (rpcbind refused).
  static std::unique_ptr<RpcService> Create(uint32_t program, uint32_t version,
                                            DispatchRoutine dispatch, bool portmapper,
                                            Failure* failure);
  ~RpcService();
  RpcService(const RpcService&) = delete;
  RpcService& operator=(const RpcService&) = delete;

  uint16_t port() const { return port_; }

 private:
  RpcService(uint32_t program, uint32_t version, SVCXPRT* transport, uint16_t port,
             bool portmapper);
  uint32_t program_;
  uint32_t version_;
  SVCXPRT* transport_;
  uint16_t port_;
  bool portmapper_;
};

}  // namespace vmr::rpc
