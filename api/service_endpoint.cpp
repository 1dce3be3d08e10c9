#include "api/service_endpoint.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "api/client_transport.h"
#include "platform/bytes.h"
#include "platform/registry.h"

namespace vmr::api {

using platform::Clock;
using platform::CurrentClock;
using platform::WaitResult;

namespace {

// The longest stretch ReceiveRequest waits before it looks after the token and the
// second pulse again.
constexpr Clock::Duration kServeSlice{100};
// A client sends its request right after it connected; one that stays silent longer
// is dropped. Closing the connection with its message unread resets it, and the client
// sends again or fails its exchange: a request is never lost unnoticed.
constexpr long kMessageWaitMs = 1000;
// A client waits for its reply on a pipe it made before it wrote the request. A connect
// try lasts this long; while the client's pipe still has its listener (its queue was
// full) the tries go on for up to kReplyConnectBudgetMs, and a pipe without a listener
// means the client has gone.
constexpr long kReplyConnectWaitMs = 100;
constexpr long kReplyConnectBudgetMs = 2000;
constexpr size_t kPidDigits = 8;

bool FitsSlot(const std::string& name, size_t extra = 0) {
  return !name.empty() && name.size() + extra < kBlkNameSize;
}

}  // namespace

std::unique_ptr<ServiceEndpoint> ServiceEndpoint::Create(const ServiceNames& names) {
  if (!FitsSlot(names.block) || !FitsSlot(names.request_event) ||
      !FitsSlot(names.request_pipe) || !FitsSlot(names.reply_pipe_base, kPidDigits) ||
      !FitsSlot(names.new_event_event) || !FitsSlot(names.semaphore)) {
    return nullptr;
  }
  std::unique_ptr<ServiceEndpoint> endpoint(new ServiceEndpoint(names));
  if (!endpoint->Publish()) return nullptr;
  return endpoint;
}

ServiceEndpoint::ServiceEndpoint(ServiceNames names) : names_(std::move(names)) {}

bool ServiceEndpoint::Publish() {
  // The request pipe first: it has one listener per machine, so a second service stops here
  // before it touches what the first one published.
  listener_ = platform::PipeListener::Create(names_.request_pipe);
  if (!listener_) return false;
  // The semaphore of an earlier run is kept, not made anew: clients that stayed connected
  // across a restart hold it open and must see the tokens this run gives back. A token
  // that run left taken is returned here.
  semaphore_ = platform::Semaphore::Create(names_.semaphore, 1, 1);
  if (semaphore_ && semaphore_->Count() == 0) semaphore_->Release();
  request_event_ = platform::Event::Create(names_.request_event, platform::Event::Reset::kAuto);
  new_event_ = platform::Event::Create(names_.new_event_event, platform::Event::Reset::kManual);
  block_ = platform::SharedBlock::Create(names_.block, kBlockMinimumSize);
  if (!semaphore_ || !request_event_ || !new_event_ || !block_) return false;

  uint8_t* b = block_->data();
  std::memset(b, 0, block_->size());
  platform::StoreText(b + kBlkRequestEvent, kBlkNameSize, names_.request_event);
  platform::StoreText(b + kBlkRequestPipe, kBlkNameSize, names_.request_pipe);
  platform::StoreText(b + kBlkReplyPipeBase, kBlkNameSize, names_.reply_pipe_base);
  platform::StoreText(b + kBlkNewEventEvent, kBlkNameSize, names_.new_event_event);
  platform::StoreText(b + kBlkSemaphore, kBlkNameSize, names_.semaphore);
  platform::StoreU32(b + kBlkPipeBufferSize, names_.pipe_buffer_size);
  std::memcpy(b + kBlkMagic, kBlockMagic, sizeof kBlockMagic);

  if (platform::Registry::SetString(platform::kLocalMachine, kServiceKey, kSharedMemNameValue,
                                    names_.block) != platform::kRegOk) {
    return false;
  }
  published_ = true;
  return true;
}

ServiceEndpoint::~ServiceEndpoint() {
  if (published_) {
    platform::Registry::DeleteValue(platform::kLocalMachine, kServiceKey, kSharedMemNameValue);
  }
  if (block_) {
    std::memset(block_->data() + kBlkMagic, 0, sizeof kBlockMagic);
    block_.reset();
    if (published_) platform::SharedBlock::Remove(names_.block);
  }
}

void ServiceEndpoint::Housekeeping() {
  const Clock::TimePoint now = CurrentClock().Now();
  if (now >= next_taker_check_) {
    semaphore_->ReleaseIfTakerDied();
    next_taker_check_ = now + kTakerCheckPeriod;
  }
  std::lock_guard lock(signal_mutex_);
  if (repulse_due_ && now >= *repulse_due_) {
    new_event_->Pulse();
    repulse_due_.reset();
  }
}

ServiceEndpoint::Received ServiceEndpoint::ReceiveRequest(long timeout_ms, ApiRequest* packet) {
  Clock& clock = CurrentClock();
  const Clock::TimePoint start = clock.Now();
  for (;;) {
    if (interrupted_.load()) return Received::kInterrupted;
    Housekeeping();

    Clock::Duration slice = kServeSlice;
    bool last = false;
    if (timeout_ms != platform::kInfinite) {
      const auto spent = std::chrono::duration_cast<Clock::Duration>(clock.Now() - start);
      const Clock::Duration remaining = Clock::Duration(timeout_ms) - spent;
      if (remaining <= slice) {
        slice = std::max(remaining, Clock::Duration(0));
        last = true;
      }
    }
    {
      std::lock_guard lock(signal_mutex_);
      if (repulse_due_) {
        const auto until = std::chrono::duration_cast<Clock::Duration>(*repulse_due_ - clock.Now());
        if (until < slice) {
          slice = std::max(until, Clock::Duration(0));
          last = false;
        }
      }
    }

    WaitResult result = WaitResult::kFailed;
    std::unique_ptr<platform::PipeConnection> connection =
        listener_->Accept(slice.count(), &result);
    if (connection) {
      if (TakeIn(*connection, packet)) return Received::kRequest;
      continue;
    }
    // A broken listener can serve no more: the serving loop ends as on Interrupt().
    if (result == WaitResult::kInterrupted || result == WaitResult::kFailed) {
      return Received::kInterrupted;
    }
    if (last) return Received::kTimedOut;
  }
}

bool ServiceEndpoint::TakeIn(platform::PipeConnection& connection, ApiRequest* packet) {
  WaitResult result = WaitResult::kFailed;
  const long length = connection.Receive(packet->data(), packet->size(), kMessageWaitMs, &result);
  // A connection that closes without a message carries no token: a presence check, or a
  // client whose write failed and which gave the token back itself.
  if (length <= 0) return false;
  // The message is in: the next client may write. A sender that never took the token
  // cannot raise the count past its maximum of one.
  semaphore_->Release();
  platform::StoreU32(block_->data() + kBlkRequestFlag, 0);
  if (static_cast<size_t>(length) != packet->size()) return false;  // short or oversized
  return platform::LoadU32(packet->data() + kReqLength) == kRequestLengthWord;
}

bool ServiceEndpoint::SendReply(const ApiRequest& packet) {
  const uint32_t pid = platform::LoadU32(packet.data() + kReqProcessId);
  const std::string reply_pipe = ReplyPipeName(names_.reply_pipe_base, pid);
  Clock& clock = CurrentClock();
  const Clock::TimePoint start = clock.Now();
  std::unique_ptr<platform::PipeConnection> connection;
  for (;;) {
    connection = platform::ConnectPipe(reply_pipe, kReplyConnectWaitMs);
    if (connection) break;
    if (!platform::PipeListener::IsPresent(reply_pipe)) return false;  // the client has gone
    if (clock.Now() - start >= Clock::Duration(kReplyConnectBudgetMs)) return false;
  }
  return connection->Send(packet.data(), packet.size()) == static_cast<long>(packet.size());
}

void ServiceEndpoint::SignalNewEvents() {
  new_event_->Pulse();
  std::lock_guard lock(signal_mutex_);
  repulse_due_ = CurrentClock().Now() + kRepulseDelay;
}

void ServiceEndpoint::Interrupt() {
  interrupted_.store(true);
  listener_->Interrupt();
}

}  // namespace vmr::api
