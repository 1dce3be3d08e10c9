#include "rpc/wire/rpc_service.h"

#include <netinet/in.h>
#include <rpc/rpc_com.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace vmr::rpc {
namespace {

// The largest argument record of our programs is about 1 KiB.
constexpr int kMaxRecordSize = 8192;

void EnableNonBlockingRecords() {
  static std::once_flag once;
  std::call_once(once, [] {
    int size = kMaxRecordSize;
    rpc_control(RPC_SVC_CONNMAXREC_SET, &size);
  });
}

int ListeningSocket(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

std::unique_ptr<RpcService> RpcService::Create(uint32_t program, uint32_t version,
                                               DispatchRoutine dispatch, Failure* failure) {
  EnableNonBlockingRecords();
  uint16_t port = 0;
  int fd = ListeningSocket(&port);
  SVCXPRT* transport = fd < 0 ? nullptr : svctcp_create(fd, 0, 0);
  if (!transport) {
    if (fd >= 0) ::close(fd);
    *failure = Failure::kCreate;
    return nullptr;
  }
  // Protocol 0: the runtime's table only, rpcbind is left alone.
  if (!svc_register(transport, program, version, dispatch, 0)) {
    svc_destroy(transport);
    *failure = Failure::kRegister;
    return nullptr;
  }
  *failure = Failure::kNone;
  return std::unique_ptr<RpcService>(new RpcService(transport, port));
}

RpcService::~RpcService() {
  // Not svc_unregister: besides the runtime's table it clears rpcbind's entry for the
  // program, whoever holds it. The table keeps the routine, which a later transport
  // for the same program takes up again.
  svc_destroy(transport_);
}

}  // namespace vmr::rpc
