// A TCP transport that serves one RPC program and version with a dispatch routine.
// It never touches rpcbind: the program that serves decides whether and when rpcbind
// names this port (PortmapRegistration), since another copy of the program may hold
// the registration, and neither a start nor an end of this one may clear it.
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

  // nullptr with *failure kCreate (no transport) or kRegister (the runtime serves
  // another routine for the program already).
  static std::unique_ptr<RpcService> Create(uint32_t program, uint32_t version,
                                            DispatchRoutine dispatch, Failure* failure);
  ~RpcService();
  RpcService(const RpcService&) = delete;
  RpcService& operator=(const RpcService&) = delete;

  uint16_t port() const { return port_; }

 private:
  RpcService(SVCXPRT* transport, uint16_t port) : transport_(transport), port_(port) {}
  SVCXPRT* transport_;
  uint16_t port_;
};

}  // namespace vmr::rpc
