/*
 * Bridges the RPC runtime to the CommandServer. Create registers Dispatch for the program and
 * version and keeps the server in file globals, since the runtime calls Dispatch as a plain
 * function. Dispatch records the caller's address, picks the procedure and runs Handle. Handle
 * decodes the arguments, the procedure's lambda converts them to the server's types and calls the
 * server, and the wire result is pointed at locals holding the outputs before it is sent and the
 * arguments freed. SetServing turns calls away with a system error without unregistering.
 */
#include "rpc/server/tconf_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api_records.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/tconf_wire.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc {
namespace {

CommandServer* g_server = nullptr;
// Cleared by SetServing(false); Dispatch then answers every procedure but the null one with a
// system error.
bool g_serving = true;

// The peer of the call being served (Dispatch sets it first).
std::string g_peer;

// Only an IPv4 caller, or an IPv6 one with a v4-mapped address, gives text; the mapped form's last
// four bytes are the IPv4 address. Any other family, or a buffer shorter than its socket address,
// gives an empty peer.
std::string PeerAddress(SVCXPRT* transport) {
  const netbuf* caller = svc_getrpccaller(transport);
  if (!caller || !caller->buf) return "";
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = static_cast<const sockaddr*>(caller->buf);
  if (address->sa_family == AF_INET && caller->len >= sizeof(sockaddr_in)) {
    const auto* v4 = static_cast<const sockaddr_in*>(caller->buf);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return text;
  } else if (address->sa_family == AF_INET6 && caller->len >= sizeof(sockaddr_in6)) {
    const auto* v6 = static_cast<const sockaddr_in6*>(caller->buf);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) &&
        ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text)) {
      return text;
    }
  }
  return "";
}

CallerSession Caller(const SessionRecord& session, uint32_t key) {
  CallerSession caller;
  caller.peer = g_peer;
  // The name is copied as a fixed kNameSize bytes, not as a string, so no terminator is needed.
  std::memcpy(caller.name.data(), session.name, kNameSize);
  caller.identity = session.identity;
  caller.key = key;
  return caller;
}

CallerSession Caller(const ArgHeader& head) { return Caller(head.session, head.key); }

std::optional<ConsoleAddr> Address(const ::ConsoleAddress* wire) {
  if (!wire) return std::nullopt;
  uint8_t bytes[kConsoleAddressSize];
  // The three wire fields are laid back into the flat console-address layout at their offsets, so
  // that ConsoleAddr::FromBytes does the parsing; ToWire below is the reverse.
  std::memcpy(bytes + kAddrAddress, wire->address, kAddrTextSize);
  std::memcpy(bytes + kAddrHost, wire->host, kAddrTextSize);
  std::memcpy(bytes + kAddrTransport, wire->transport, kAddrTransportSize);
  return ConsoleAddr::FromBytes(bytes);
}

void ToWire(const ConsoleAddr& console, ::ConsoleAddress* wire) {
  uint8_t bytes[kConsoleAddressSize];
  console.ToBytes(bytes);
  std::memcpy(wire->address, bytes + kAddrAddress, kAddrTextSize);
  std::memcpy(wire->host, bytes + kAddrHost, kAddrTextSize);
  std::memcpy(wire->transport, bytes + kAddrTransport, kAddrTransportSize);
}

std::optional<std::string> Password(PasswordText* text) {
  // Both a missing pointer and a null string read as no password.
  if (!text || !*text) return std::nullopt;
  return std::string(*text);
}

// Decodes the arguments, runs `serve` on them (which fills the result, or answers
// false when the arguments are unusable), sends the result and frees the arguments.
template <typename Args, typename Result, typename Serve>
void Handle(SVCXPRT* transport, xdrproc_t decode, xdrproc_t encode, Serve serve) {
  Args args;
  // Zeroed so that every pointer the decoder fills starts null, and svc_freeargs releases only
  // what decoding allocated.
  std::memset(&args, 0, sizeof args);
  Result result;
  // Pointer fields of the result stay null unless serve sets them. Each serve points them at
  // locals of Dispatch, which outlive the svc_sendreply made inside this call.
  std::memset(&result, 0, sizeof result);
  // Undecodable arguments and arguments that serve refuses are both answered as a decode error.
  if (!svc_getargs(transport, decode, reinterpret_cast<char*>(&args)) || !serve(args, result)) {
    svcerr_decode(transport);
  } else if (!svc_sendreply(transport, encode, reinterpret_cast<char*>(&result))) {
    svcerr_systemerr(transport);
  }
  // The arguments are freed on every path, also after an error reply; a failure to free them ends
  // the process.
  if (!svc_freeargs(transport, decode, reinterpret_cast<char*>(&args))) {
    std::fputs("unable to free arguments\n", stderr);
    std::exit(1);
  }
}

void Dispatch(svc_req* request, SVCXPRT* transport) {
  // The null procedure is answered before the serving check, so it still answers while calls are
  // turned away.
  if (request->rq_proc == kProcNull) {
    svc_sendreply(transport, AsXdrProc(xdr_void), nullptr);
    return;
  }
  // Set before the serving check; Caller copies it into every session built for this call.
  g_peer = PeerAddress(transport);
  CommandServer* server = g_server;
  if (!server || !g_serving) {
    svcerr_systemerr(transport);
    return;
  }
  const auto status_only = AsXdrProc(xdr_StatusResult);
  switch (request->rq_proc) {
    case kProcLogon: {
      uint32_t key = 0;
      Handle<LogonArgs, LogonResult>(
          transport, AsXdrProc(xdr_LogonArgs),
          AsXdrProc(xdr_LogonResult), [&](LogonArgs& a, LogonResult& r) {
            std::optional<LoginText> login;
            if (a.login && a.login->text) {
              login = LoginText{a.login->kind, a.login->length, std::string(a.login->text)};
            }
            WireConsole console;
            console.text = *Address(&a.console);
            std::memcpy(console.raw_address.data(), a.console.address, kAddrTextSize);
            // A logon has no key yet, so its caller session carries 0; the new key goes back in
            // the result only on success.
            r.status = server->Logon(Caller(a.session, 0), login, a.seed, console, &key);
            if (r.status == kTconfOk) r.key = &key;
            return true;
          });
      return;
    }
    case kProcLogoff:
      Handle<ArgHeader, StatusResult>(
          transport, AsXdrProc(xdr_ArgHeader), status_only,
          [&](ArgHeader& a, StatusResult& r) {
            r.status = server->Logoff(Caller(a));
            return true;
          });
      return;
    case kProcNotifyActive: {
      uint32_t last_event = 0;
      Handle<AddressArgs, NotifyActiveResult>(
          transport, AsXdrProc(xdr_AddressArgs),
          AsXdrProc(xdr_NotifyActiveResult),
          [&](AddressArgs& a, NotifyActiveResult& r) {
            r.status = server->NotifyActive(Caller(a.head), Address(a.console), &last_event);
            if (r.status == kTconfOk) r.last_event = &last_event;
            return true;
          });
      return;
    }
    case kProcNotifyRemoveActive:
    case kProcNotifyAddEntry:
    case kProcNotifyRemoveEntry: {
      // These three procedures share one argument type and one result; the captured procedure
      // number picks the server method.
      const uint32_t proc = request->rq_proc;
      Handle<AddressArgs, StatusResult>(
          transport, AsXdrProc(xdr_AddressArgs), status_only,
          [&](AddressArgs& a, StatusResult& r) {
            const CallerSession caller = Caller(a.head);
            const auto console = Address(a.console);
            r.status = proc == kProcNotifyRemoveActive ? server->NotifyRemoveActive(caller, console)
                       : proc == kProcNotifyAddEntry   ? server->NotifyAddEntry(caller, console)
                                                       : server->NotifyRemoveEntry(caller, console);
            return true;
          });
      return;
    }
    case kProcGetNextNotifyEntry: {
      // next and wire live outside the lambda, so the result can still point at them while it is
      // encoded.
      int32_t next = -1;
      ::ConsoleAddress wire;
      Handle<IndexArgs, NextNotifyResult>(
          transport, AsXdrProc(xdr_IndexArgs),
          AsXdrProc(xdr_NextNotifyResult),
          [&](IndexArgs& a, NextNotifyResult& r) {
            std::optional<int32_t> index;
            // A missing index is passed on as empty, not as 0.
            if (a.index) index = *a.index;
            ConsoleAddr console;
            r.status = server->GetNextNotifyEntry(Caller(a.head), index, &next, &console);
            if (r.status == kTconfOk) {
              ToWire(console, &wire);
              r.next_index = &next;
              r.console = &wire;
            }
            return true;
          });
      return;
    }
    case kProcSetReadOnly:
      Handle<ArgHeader, StatusResult>(
          transport, AsXdrProc(xdr_ArgHeader), status_only,
          [&](ArgHeader& a, StatusResult& r) {
            r.status = server->SetReadOnlyPrivilege(Caller(a));
            return true;
          });
      return;
    case kProcSetReadWrite:
      Handle<PasswordArgs, StatusResult>(
          transport, AsXdrProc(xdr_PasswordArgs), status_only,
          [&](PasswordArgs& a, StatusResult& r) {
            r.status = server->SetReadWritePrivilege(Caller(a.head), Password(a.password), a.seed);
            return true;
          });
      return;
    case kProcGuestManagement: {
      uint16_t flag = 0;
      Handle<GuestArgs, GuestResult>(
          transport, AsXdrProc(xdr_GuestArgs),
          AsXdrProc(xdr_GuestResult), [&](GuestArgs& a, GuestResult& r) {
            r.status = server->GuestManagement(Caller(a.head), a.operation, &flag);
            if (r.status == kTconfOk) r.flag = &flag;
            return true;
          });
      return;
    }
    case kProcChangeLogonTimeout:
      Handle<TimeoutArgs, StatusResult>(
          transport, AsXdrProc(xdr_TimeoutArgs), status_only,
          [&](TimeoutArgs& a, StatusResult& r) {
            r.status = server->ChangeLogonTimeout(Caller(a.head), a.timeout);
            return true;
          });
      return;
    case kProcChangePassword:
      Handle<ChangePasswordArgs, StatusResult>(
          transport, AsXdrProc(xdr_ChangePasswordArgs), status_only,
          [&](ChangePasswordArgs& a, StatusResult& r) {
            r.status = server->ChangePassword(Caller(a.head), Password(a.old_password),
                                              Password(a.new_password), a.seed);
            return true;
          });
      return;
    case kProcCommand: {
      uint8_t buffer[kCommandBufferSize];
      CommandBuffer reply;
      Handle<CommandArgs, CommandResult>(
          transport, AsXdrProc(xdr_CommandArgs),
          AsXdrProc(xdr_CommandResult), [&](CommandArgs& a, CommandResult& r) {
            // Only a whole service packet can be passed on.
            if (!a.request || a.request->CommandBuffer_len < api::kRequestSize) return false;
            // Zeroing first means a request shorter than the buffer leaves zeros, not old stack
            // bytes, in the rest of what is sent back.
            std::memset(buffer, 0, sizeof buffer);
            std::memcpy(buffer, a.request->CommandBuffer_val, a.request->CommandBuffer_len);
            bool reached = false;
            r.status = server->Command(Caller(a.head), a.level, buffer, &reached);
            // Only when the request reached the array service does the result carry the whole
            // buffer, with the service's reply in place of the request. Otherwise the reply field
            // stays null and only the status is sent.
            if (reached) {
              reply.CommandBuffer_len = kCommandBufferSize;
              reply.CommandBuffer_val = reinterpret_cast<char*>(buffer);
              r.reply = &reply;
            }
            return true;
          });
      return;
    }
    default:
      svcerr_noproc(transport);
      return;
  }
}

}  // namespace

TconfService::TconfService(std::unique_ptr<RpcService> service) : service_(std::move(service)) {}

std::unique_ptr<TconfService> TconfService::Create(CommandServer* server,
                                                   RpcService::Failure* failure) {
  // The globals are set only after registration succeeds, so a failed Create leaves them as they
  // were.
  auto service = RpcService::Create(kTconfProgram, kTconfVersion, Dispatch, failure);
  if (!service) return nullptr;
  g_server = server;
  g_serving = true;
  return std::unique_ptr<TconfService>(new TconfService(std::move(service)));
}

void TconfService::SetServing(bool serving) { g_serving = serving; }

TconfService::~TconfService() {
  // Cleared before the registration is dropped, so a call dispatched meanwhile gets a system error
  // instead of reaching the server.
  g_server = nullptr;
  service_.reset();
}

}  // namespace vmr::rpc
