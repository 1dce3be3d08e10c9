#include "rpc/server/event_sender.h"

#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "rpc/wire/rpc_client.h"
#include "rpc/wire/tev_protocol.h"
#include "rpc/wire/tev_wire.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc {
namespace {

// The runtime's status for a call without a client (RPC_UNKNOWNPROTO).
constexpr uint32_t kNoClientStatus = 16;

}  // namespace

uint32_t SendEvent(CLIENT* client, const uint8_t* record) {
  if (!client) {
    std::fputs("SendEv:Client Handle=(nil)!\n", stderr);
    return kNoClientStatus;
  }
  TevEventRecord wire;
  wire.event.event_len = kTevEventSize;
  wire.event.event_val = reinterpret_cast<char*>(const_cast<uint8_t*>(record + kTevEvent));
  wire.name.name_len = kTevNameSize;
  wire.name.name_val = reinterpret_cast<char*>(const_cast<uint8_t*>(record + kTevName));
  SendEvArgs args{0, 0, &wire};
  SendEvResult result{0};
  timeval timeout{};  // the client's own time-out applies
  timeout.tv_sec = kCallTimeout.count();
  clnt_stat stat = clnt_call(client, kTevProcSendEv, AsXdrProc(xdr_SendEvArgs),
                             reinterpret_cast<char*>(&args),
                             AsXdrProc(xdr_SendEvResult),
                             reinterpret_cast<char*>(&result), timeout);
  if (stat != RPC_SUCCESS) {
    std::fprintf(stderr, "%s\n", clnt_sperror(client, "SendEv_V1"));
    return static_cast<uint32_t>(stat);
  }
  return result.status;
}

EventSender::EventSender(ConsoleTable* consoles, std::chrono::seconds call_timeout)
    : consoles_(consoles), call_timeout_(call_timeout) {}

void EventSender::Fanout(const uint8_t* event) {
  consoles_->SetLastEvent(platform::LoadU32(event + api::kEvNumber));
  uint8_t record[kTevRecordSize];
  std::memcpy(record + kTevEvent, event, kTevEventSize);
  for (size_t i = 0; i < kConsoleEntries; ++i) {
    bool usable = false;
    EventTarget target;
    if (consoles_->ReadTarget(i, &usable, &target) != 0 || !usable) continue;
    std::memcpy(record + kTevName, target.name.data(), kTevNameSize);
    CLIENT* client = OpenRpcClient(target.host, kTevProgram, kTevVersion, call_timeout_);
    if (!client) {
      // The console cannot be reached: it gets no further events until it
      // announces itself again.
      consoles_->DropTarget(target);
      ++dropped_;
      continue;
    }
    SendEvent(client, record);
    clnt_destroy(client);
    ++sent_;
  }
}

}  // namespace vmr::rpc
