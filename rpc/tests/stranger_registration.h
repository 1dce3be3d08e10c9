// A local user the machine root does not admit (nobody, in no group of the root) who
// registers an RPC program with this host's rpcbind and serves it: its server answers
// the null procedure, as a real one would, and counts every other call it gets (a
// logon with the password, an event) without answering it. The process is a child of
// the test, ended with it. For comparison the same server may run as another user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "rpc/wire/rpc_service.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc::test {

inline constexpr uid_t kStrangerUid = 65534;
inline constexpr gid_t kStrangerGid = 65534;

class StrangerRegistration {
 public:
  // Registers `program` version 1 over TCP as the stranger; port() is 0 when rpcbind
  // refused it (another holds it) or the child could not start.
  explicit StrangerRegistration(uint32_t program, uid_t uid = kStrangerUid, gid_t gid = kStrangerGid) {
    int ports[2], calls[2];
    if (::pipe2(ports, O_CLOEXEC) != 0) return;
    if (::pipe2(calls, O_CLOEXEC | O_NONBLOCK) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ports[0]);
      ::close(calls[0]);
      CallsFd() = calls[1];
      Serve(program, uid, gid, ports[1]);
      _exit(0);
    }
    ::close(ports[1]);
    ::close(calls[1]);
    calls_ = calls[0];
    uint16_t port = 0;
    if (pid_ > 0 && ::read(ports[0], &port, sizeof port) == sizeof port) port_ = port;
    ::close(ports[0]);
  }
  ~StrangerRegistration() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (calls_ >= 0) ::close(calls_);
  }
  StrangerRegistration(const StrangerRegistration&) = delete;
  StrangerRegistration& operator=(const StrangerRegistration&) = delete;

  uint16_t port() const { return port_; }
  // Calls other than the null procedure that reached the stranger so far.
  int Calls() {
    char buffer[256];
    for (ssize_t n; (n = ::read(calls_, buffer, sizeof buffer)) > 0;) calls_seen_ += static_cast<int>(n);
    return calls_seen_;
  }

 private:
  static int& CallsFd() {
    static int fd = -1;
    return fd;
  }
  static void Dispatch(svc_req* request, SVCXPRT* transport) {
    if (request->rq_proc == 0) {
      svc_sendreply(transport, AsXdrProc(xdr_void), nullptr);
      return;
    }
    const char one = 1;
    (void)!::write(CallsFd(), &one, 1);
    svcerr_systemerr(transport);
  }
  [[noreturn]] static void Serve(uint32_t program, uid_t uid, gid_t gid, int report) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    uint16_t port = 0;
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
      RpcService::Failure failure = RpcService::Failure::kNone;
      auto service = RpcService::Create(program, 1, Dispatch, &failure);
      if (service && pmap_set(program, 1, IPPROTO_TCP, service->port())) port = service->port();
      (void)!::write(report, &port, sizeof port);
      ::close(report);
      if (port != 0) svc_run();
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int calls_ = -1;
  int calls_seen_ = 0;
  uint16_t port_ = 0;
};

}  // namespace vmr::rpc::test
