/*
 * Wraps an ONC RPC CLIENT with one method per TCONF procedure. Each method zeroes its argument
 * struct, adds the caller's session header and passes both through the shared Call helper. It then
 * copies the optional result fields out and frees what the decoder allocated. timeout_ is set on
 * the client by SetTimeout and is also passed to every clnt_call. Optional arguments point into
 * locals that live until the call returns.
 */
#include "rpc/station/tconf_client.h"

#include <cstring>

#include "rpc/wire/rpc_client.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/tconf_wire.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc {
namespace {

// The whole header is zeroed first, so padding and unwritten bytes go out as zeros. Exactly
// kNameSize bytes of the name are copied, so caller.name must hold at least that many.
ArgHeader Header(const CallerSession& caller) {
  ArgHeader head;
  std::memset(&head, 0, sizeof head);
  std::memcpy(head.session.name, caller.name.data(), kNameSize);
  head.session.identity = caller.identity;
  head.key = caller.key;
  return head;
}

// Fixed-width fields are copied at their offsets in the byte form with no terminator added, so
// each goes out at its full width; FromWire is the reverse copy.
void ToWire(const ConsoleAddressBytes& bytes, ::ConsoleAddress* wire) {
  std::memcpy(wire->address, bytes.data() + kAddrAddress, kAddrTextSize);
  std::memcpy(wire->host, bytes.data() + kAddrHost, kAddrTextSize);
  std::memcpy(wire->transport, bytes.data() + kAddrTransport, kAddrTransportSize);
}

void FromWire(const ::ConsoleAddress& wire, ConsoleAddressBytes* bytes) {
  std::memcpy(bytes->data() + kAddrAddress, wire.address, kAddrTextSize);
  std::memcpy(bytes->data() + kAddrHost, wire.host, kAddrTextSize);
  std::memcpy(bytes->data() + kAddrTransport, wire.transport, kAddrTransportSize);
}

}  // namespace

TconfClient::TconfClient(CLIENT* client) : client_(client) {
  // A client built directly uses kCallTimeout seconds, with 0 microseconds, until SetTimeout runs.
  timeout_.tv_sec = kCallTimeout.count();
}

TconfClient::~TconfClient() {
  // A null client is allowed, and then nothing is destroyed.
  if (client_) clnt_destroy(client_);
}

std::unique_ptr<TconfClient> TconfClient::Open(const std::string& host,
                                               std::chrono::seconds timeout, std::string* error) {
  // error receives the reason when no client can be made, and nullptr is returned.
  CLIENT* client = OpenRpcClient(host, kTconfProgram, kTconfVersion, timeout, error);
  if (!client) return nullptr;
  auto result = std::make_unique<TconfClient>(client);
  // Both the client's own time-out and the timeout_ passed to each call take this value.
  result->SetTimeout(timeout);
  return result;
}

std::unique_ptr<TconfClient> TconfClient::OpenLoopback(uint16_t port,
                                                       std::chrono::seconds timeout) {
  CLIENT* client = OpenLoopbackClient(port, kTconfProgram, kTconfVersion, timeout);
  if (!client) return nullptr;
  auto result = std::make_unique<TconfClient>(client);
  result->SetTimeout(timeout);
  return result;
}

int TconfClient::Connection() const {
  int fd = -1;
  // CLGET_FD writes the socket into fd. A null client, or a transport that cannot answer, gives
  // -1.
  if (!client_ || !clnt_control(client_, CLGET_FD, reinterpret_cast<char*>(&fd))) return -1;
  return fd;
}

void TconfClient::SetTimeout(std::chrono::seconds timeout) {
  // Microseconds are reset to 0, so only whole seconds apply.
  timeout_ = timeval{};
  timeout_.tv_sec = static_cast<time_t>(timeout.count());
  clnt_control(client_, CLSET_TIMEOUT, reinterpret_cast<char*>(&timeout_));
}

namespace {

// result is zeroed before decoding so that its optional pointer fields start null for the decoder
// to fill. The command server's status is read only when the server answered; otherwise it stays 0
// and reply.rpc tells the failure.
template <typename Args, typename Result>
TconfClient::Reply Call(CLIENT* client, timeval timeout, uint32_t proc, xdrproc_t encode,
                        Args* args, xdrproc_t decode, Result* result) {
  TconfClient::Reply reply;
  std::memset(result, 0, sizeof *result);
  reply.rpc = clnt_call(client, proc, encode, reinterpret_cast<char*>(args), decode,
                        reinterpret_cast<char*>(result), timeout);
  if (reply.rpc == RPC_SUCCESS) reply.status = result->status;
  return reply;
}

// Releases what the decoder allocated inside result. The callers use it only after RPC_SUCCESS,
// when a result was decoded.
template <typename Result>
void Free(CLIENT* client, xdrproc_t decode, Result* result) {
  clnt_freeres(client, decode, reinterpret_cast<char*>(result));
}

#define AsXdrProc(fn) AsXdrProc(fn)

}  // namespace

// Procedure 0 carries no arguments and no result, so reply.status is always 0.
TconfClient::Reply TconfClient::Null() {
  Reply reply;
  reply.rpc = clnt_call(client_, kProcNull, AsXdrProc(xdr_void), nullptr, AsXdrProc(xdr_void), nullptr,
                        timeout_);
  return reply;
}

TconfClient::Reply TconfClient::Logon(const CallerSession& caller, const LoginText* login,
                                      uint16_t seed, const ConsoleAddressBytes& console,
                                      uint32_t* key) {
  LogonArgs args;
  std::memset(&args, 0, sizeof args);
  ArgHeader head = Header(caller);
  args.session = head.session;
  std::string text;
  LoginRecord record{};
  if (login) {
    // The text is cut to kLoginTextMax characters. record.text points into this local copy, which
    // lives until the call returns; the length is taken from the caller as it stands.
    text = login->text.substr(0, kLoginTextMax);
    record.kind = login->kind;
    record.length = login->length;
    record.text = text.data();
    // Without login, args.login stays null from the memset and is sent as absent.
    args.login = &record;
  }
  args.seed = seed;
  ToWire(console, &args.console);
  LogonResult result;
  Reply reply = Call(client_, timeout_, kProcLogon, AsXdrProc(xdr_LogonArgs), &args,
                     AsXdrProc(xdr_LogonResult), &result);
  // key is written only when both statuses are 0 and the server sent one.
  if (reply.ok() && result.key) *key = *result.key;
  // Freed after every answered call, including one with a nonzero status, because the decoder may
  // still have allocated fields.
  if (reply.rpc == RPC_SUCCESS) Free(client_, AsXdrProc(xdr_LogonResult), &result);
  return reply;
}

TconfClient::Reply TconfClient::Logoff(const CallerSession& caller) {
  ArgHeader args = Header(caller);
  StatusResult result;
  return Call(client_, timeout_, kProcLogoff, AsXdrProc(xdr_ArgHeader), &args, AsXdrProc(xdr_StatusResult),
              &result);
}

namespace {

// Shared by the three procedures that send only an address and take back a status. A null console
// leaves args.console null, so it goes out as absent.
TconfClient::Reply AddressCall(CLIENT* client, timeval timeout, uint32_t proc,
                               const CallerSession& caller, const ConsoleAddressBytes* console) {
  AddressArgs args;
  std::memset(&args, 0, sizeof args);
  args.head = Header(caller);
  ::ConsoleAddress wire;
  if (console) {
    ToWire(*console, &wire);
    args.console = &wire;
  }
  StatusResult result;
  return Call(client, timeout, proc, AsXdrProc(xdr_AddressArgs), &args, AsXdrProc(xdr_StatusResult), &result);
}

}  // namespace

TconfClient::Reply TconfClient::NotifyActive(const CallerSession& caller,
                                             const ConsoleAddressBytes* console,
                                             uint32_t* last_event) {
  AddressArgs args;
  std::memset(&args, 0, sizeof args);
  args.head = Header(caller);
  ::ConsoleAddress wire;
  if (console) {
    ToWire(*console, &wire);
    args.console = &wire;
  }
  NotifyActiveResult result;
  Reply reply = Call(client_, timeout_, kProcNotifyActive, AsXdrProc(xdr_AddressArgs), &args,
                     AsXdrProc(xdr_NotifyActiveResult), &result);
  if (reply.ok() && result.last_event) *last_event = *result.last_event;
  if (reply.rpc == RPC_SUCCESS) Free(client_, AsXdrProc(xdr_NotifyActiveResult), &result);
  return reply;
}

TconfClient::Reply TconfClient::NotifyRemoveActive(const CallerSession& caller,
                                                   const ConsoleAddressBytes* console) {
  return AddressCall(client_, timeout_, kProcNotifyRemoveActive, caller, console);
}

TconfClient::Reply TconfClient::NotifyAddEntry(const CallerSession& caller,
                                               const ConsoleAddressBytes* console) {
  return AddressCall(client_, timeout_, kProcNotifyAddEntry, caller, console);
}

TconfClient::Reply TconfClient::NotifyRemoveEntry(const CallerSession& caller,
                                                  const ConsoleAddressBytes* console) {
  return AddressCall(client_, timeout_, kProcNotifyRemoveEntry, caller, console);
}

TconfClient::Reply TconfClient::GetNextNotifyEntry(const CallerSession& caller,
                                                   const int32_t* index, int32_t* next_index,
                                                   ConsoleAddressBytes* console) {
  IndexArgs args;
  std::memset(&args, 0, sizeof args);
  args.head = Header(caller);
  // value lives across the call so that args.index can point at it; a null index is sent as
  // absent.
  int32_t value = index ? *index : 0;
  if (index) args.index = &value;
  NextNotifyResult result;
  Reply reply = Call(client_, timeout_, kProcGetNextNotifyEntry, AsXdrProc(xdr_IndexArgs), &args,
                     AsXdrProc(xdr_NextNotifyResult), &result);
  // next_index and console are written only when both statuses are 0 and the server sent each
  // field.
  if (reply.ok()) {
    if (result.next_index) *next_index = *result.next_index;
    if (result.console) FromWire(*result.console, console);
  }
  if (reply.rpc == RPC_SUCCESS) Free(client_, AsXdrProc(xdr_NextNotifyResult), &result);
  return reply;
}

TconfClient::Reply TconfClient::SetReadOnlyPrivilege(const CallerSession& caller) {
  ArgHeader args = Header(caller);
  StatusResult result;
  return Call(client_, timeout_, kProcSetReadOnly, AsXdrProc(xdr_ArgHeader), &args,
              AsXdrProc(xdr_StatusResult), &result);
}

TconfClient::Reply TconfClient::SetReadWritePrivilege(const CallerSession& caller,
                                                      const std::string* password,
                                                      uint16_t seed) {
  PasswordArgs args;
  std::memset(&args, 0, sizeof args);
  args.head = Header(caller);
  // A local copy gives a non-null buffer to point at. Without a password, args.password stays null
  // and is sent as absent, while an empty string goes out as present and empty.
  std::string text = password ? *password : std::string();
  char* text_ptr = text.data();
  if (password) args.password = &text_ptr;
  args.seed = seed;
  StatusResult result;
  return Call(client_, timeout_, kProcSetReadWrite, AsXdrProc(xdr_PasswordArgs), &args,
              AsXdrProc(xdr_StatusResult), &result);
}

TconfClient::Reply TconfClient::GuestManagement(const CallerSession& caller, uint16_t operation,
                                                uint16_t* flag) {
  GuestArgs args;
  std::memset(&args, 0, sizeof args);
  args.head = Header(caller);
  args.operation = operation;
  GuestResult result;
  Reply reply = Call(client_, timeout_, kProcGuestManagement, AsXdrProc(xdr_GuestArgs), &args,
                     AsXdrProc(xdr_GuestResult), &result);
  if (reply.ok() && result.flag) *flag = *result.flag;
  if (reply.rpc == RPC_SUCCESS) Free(client_, AsXdrProc(xdr_GuestResult), &result);
  return reply;
}

TconfClient::Reply TconfClient::ChangeLogonTimeout(const CallerSession& caller, uint32_t timeout) {
  TimeoutArgs args;
  std::memset(&args, 0, sizeof args);
  args.head = Header(caller);
  args.timeout = timeout;
  StatusResult result;
  return Call(client_, timeout_, kProcChangeLogonTimeout, AsXdrProc(xdr_TimeoutArgs), &args,
              AsXdrProc(xdr_StatusResult), &result);
}

TconfClient::Reply TconfClient::ChangePassword(const CallerSession& caller,
                                               const std::string* old_password,
                                               const std::string* new_password, uint16_t seed) {
  ChangePasswordArgs args;
  std::memset(&args, 0, sizeof args);
  args.head = Header(caller);
  std::string old_text = old_password ? *old_password : std::string();
  std::string new_text = new_password ? *new_password : std::string();
  char* old_ptr = old_text.data();
  char* new_ptr = new_text.data();
  if (old_password) args.old_password = &old_ptr;
  if (new_password) args.new_password = &new_ptr;
  args.seed = seed;
  StatusResult result;
  return Call(client_, timeout_, kProcChangePassword, AsXdrProc(xdr_ChangePasswordArgs), &args,
              AsXdrProc(xdr_StatusResult), &result);
}

TconfClient::Reply TconfClient::Command(const CallerSession& caller, uint32_t level,
                                        uint8_t* buffer) {
  CommandArgs args;
  std::memset(&args, 0, sizeof args);
  args.head = Header(caller);
  args.level = level;
  CommandBuffer request;
  // The whole kCommandBufferSize-byte buffer is sent, whatever the request inside it uses.
  request.CommandBuffer_len = kCommandBufferSize;
  request.CommandBuffer_val = reinterpret_cast<char*>(buffer);
  args.request = &request;
  CommandResult result;
  Reply reply = Call(client_, timeout_, kProcCommand, AsXdrProc(xdr_CommandArgs), &args,
                     AsXdrProc(xdr_CommandResult), &result);
  // The reply is copied whenever the server answered, even with a nonzero status. The copy is
  // capped at kCommandBufferSize; a 100-byte reply overwrites only the first 100 bytes and leaves
  // the rest as the request left it.
  if (reply.rpc == RPC_SUCCESS && result.reply) {
    const CommandBuffer& r = *result.reply;
    size_t n = r.CommandBuffer_len < kCommandBufferSize ? r.CommandBuffer_len : kCommandBufferSize;
    if (n > 0) std::memcpy(buffer, r.CommandBuffer_val, n);
  }
  if (reply.rpc == RPC_SUCCESS) Free(client_, AsXdrProc(xdr_CommandResult), &result);
  return reply;
}

}  // namespace vmr::rpc
