#include "api/service_endpoint.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "api/client_transport.h"
#include "platform/bytes.h"
#include "platform/event_log.h"
#include "platform/registry.h"

namespace vmr::api {

using platform::Clock;
using platform::CurrentClock;
using platform::WaitResult;

namespace {

// The longest stretch ReceiveRequest waits before it looks after the token and the
// second pulse again.
constexpr Clock::Duration kServeSlice{100};
// The endpoint writes to the event log under the program's own name.
constexpr const char* kLogSource = "";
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

std::unique_ptr<ServiceEndpoint> ServiceEndpoint::Create(const ServiceNames& names,
                                                         const ServiceLimits& limits) {
  if (!FitsSlot(names.block) || !FitsSlot(names.request_event) ||
      !FitsSlot(names.request_pipe) || !FitsSlot(names.reply_pipe_base, kPidDigits) ||
      !FitsSlot(names.new_event_event) || !FitsSlot(names.semaphore)) {
    return nullptr;
  }
  std::unique_ptr<ServiceEndpoint> endpoint(new ServiceEndpoint(names, limits));
  if (!endpoint->Publish()) return nullptr;
  return endpoint;
}

ServiceEndpoint::ServiceEndpoint(ServiceNames names, ServiceLimits limits)
    : names_(std::move(names)), limits_(limits) {
  if (limits_.max_pending == 0) limits_.max_pending = 1;
}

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

  // The service never touches the block through its mapping: a member of the machine's
  // group may cut the file short, and the service writes what it publishes through the
  // file (and writes it again when it finds the block cut short).
  header_.assign(block_->size(), 0);
  uint8_t* b = header_.data();
  platform::StoreText(b + kBlkRequestEvent, kBlkNameSize, names_.request_event);
  platform::StoreText(b + kBlkRequestPipe, kBlkNameSize, names_.request_pipe);
  platform::StoreText(b + kBlkReplyPipeBase, kBlkNameSize, names_.reply_pipe_base);
  platform::StoreText(b + kBlkNewEventEvent, kBlkNameSize, names_.new_event_event);
  platform::StoreText(b + kBlkSemaphore, kBlkNameSize, names_.semaphore);
  platform::StoreU32(b + kBlkPipeBufferSize, names_.pipe_buffer_size);
  std::memcpy(b + kBlkMagic, kBlockMagic, sizeof kBlockMagic);
  if (!block_->Write(0, header_.data(), header_.size())) return false;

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
    const uint8_t unmarked[sizeof kBlockMagic] = {};
    block_->Write(kBlkMagic, unmarked, sizeof unmarked);
    // Only the block's own name goes: a file another process laid there is left alone.
    const bool named_here = block_->NameLeadsHere();
    block_.reset();
    if (published_ && named_here) platform::SharedBlock::Remove(names_.block);
  }
}

void ServiceEndpoint::Housekeeping() {
  const Clock::TimePoint now = CurrentClock().Now();
  if (now >= next_taker_check_) {
    RepublishDamagedBlock();
    RestoreCutObjects();
    semaphore_->ReleaseIfTakerDied();
    WatchToken(now);
    ForgetClosedReplyLinks();
    next_taker_check_ = now + kTakerCheckPeriod;
  }
  // Closing a silent connection unread tells its client (a reset when it writes at
  // last), which then sends again under the token or fails its exchange.
  std::erase_if(pending_, [now](const Pending& p) { return p.due <= now; });
  std::lock_guard lock(signal_mutex_);
  if (repulse_due_ && now >= *repulse_due_) {
    new_event_->Pulse();
    repulse_due_.reset();
  }
}

void ServiceEndpoint::RepublishDamagedBlock() {
  const std::string block = "the shared block \"" + names_.block + "\"";
  if (!block_->NameLeadsHere()) {
    // New clients open the name: whatever lies there now (nothing, another file) is
    // what they meet, so the block is published there again.
    std::unique_ptr<platform::SharedBlock> fresh =
        platform::SharedBlock::Create(names_.block, header_.size());
    if (!fresh || !fresh->Write(0, header_.data(), header_.size())) {
      if (unmended_.insert(names_.block).second) {
        platform::ReportEvent(kLogSource, platform::EventType::kError,
                              block + " was renamed or replaced by another process and cannot "
                                      "be published again; clients cannot connect");
      }
      return;
    }
    block_ = std::move(fresh);
    unmended_.erase(names_.block);
    platform::ReportEvent(kLogSource, platform::EventType::kWarning,
                          block + " was renamed or replaced by another process; published again");
    return;
  }
  if (block_->FileSize() < block_->size()) {
    if (!block_->Write(0, header_.data(), header_.size())) return;
    platform::ReportEvent(kLogSource, platform::EventType::kWarning,
                          block + " was cut short by another process; published again");
    return;
  }
  // The request flag is the clients' to write; everything else is as published.
  std::vector<uint8_t> now(header_.size());
  block_->Read(0, now.data(), now.size());
  std::copy_n(header_.begin() + kBlkRequestFlag, 4, now.begin() + kBlkRequestFlag);
  if (now == header_) return;
  const bool mended =
      block_->Write(0, header_.data(), kBlkRequestFlag) &&
      block_->Write(kBlkRequestFlag + 4, header_.data() + kBlkRequestFlag + 4,
                    header_.size() - kBlkRequestFlag - 4);
  if (mended) {
    platform::ReportEvent(kLogSource, platform::EventType::kWarning,
                          block + " was written over by another process; published again");
  }
}

void ServiceEndpoint::RestoreCutObjects() {
  const struct {
    const char* what;
    const std::string& name;
    platform::CutRepair repair;
  } looks[] = {{"semaphore", names_.semaphore, semaphore_->RestoreIfCut()},
               {"event", names_.request_event, request_event_->RestoreIfCut()},
               {"event", names_.new_event_event, new_event_->RestoreIfCut()}};
  for (const auto& look : looks) {
    const std::string object = std::string("the ") + look.what + " \"" + look.name + "\"";
    switch (look.repair) {
      case platform::CutRepair::kWhole:
        unmended_.erase(look.name);
        break;
      case platform::CutRepair::kRestored:
        unmended_.erase(look.name);
        platform::ReportEvent(kLogSource, platform::EventType::kWarning,
                              object + " was cut short by another process; made whole again");
        break;
      case platform::CutRepair::kFailed:
        if (unmended_.insert(look.name).second) {
          platform::ReportEvent(kLogSource, platform::EventType::kError,
                                object + " was cut short by another process and cannot be "
                                         "made whole again; clients cannot connect");
        }
        break;
    }
  }
}

void ServiceEndpoint::WatchToken(Clock::TimePoint now) {
  const std::optional<platform::Semaphore::Holder> holder = semaphore_->CurrentHolder();
  if (!holder) {
    watched_.reset();
    return;
  }
  if (!watched_ || watched_->take != holder->take) {
    watched_ = WatchedTake{holder->take, holder->pid, now};
    return;
  }
  const auto held = std::chrono::duration_cast<Clock::Duration>(now - watched_->since);
  if (held.count() < limits_.token_hold_ms) return;
  if (semaphore_->ReleaseTake(holder->take)) {
    platform::ReportEvent(kLogSource, platform::EventType::kWarning,
                          "took the request token back from process " +
                              std::to_string(holder->pid) + ", which held it for " +
                              std::to_string(held.count()) + " ms without a request");
  }
  watched_.reset();
}

void ServiceEndpoint::ForgetClosedReplyLinks() {
  // A client never writes on its reply pipe: a link that shows anything was closed.
  std::erase_if(reply_links_, [](const auto& link) {
    pollfd p{link.second->fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
  });
}

void ServiceEndpoint::AcceptWaiting() {
  const Clock::TimePoint due = CurrentClock().Now() + Clock::Duration(limits_.message_wait_ms);
  for (;;) {
    WaitResult result = WaitResult::kFailed;
    std::unique_ptr<platform::PipeConnection> connection = listener_->Accept(0, &result);
    if (!connection) return;
    // Room for the newcomer at the cost of the connection that has been silent longest.
    if (pending_.size() >= limits_.max_pending) pending_.erase(pending_.begin());
    pending_.push_back(Pending{std::move(connection), due});
  }
}

ServiceEndpoint::Received ServiceEndpoint::ReceiveRequest(long timeout_ms, ApiRequest* packet) {
  answering_.reset();  // a request left without a reply: its client knows it was read
  Clock& clock = CurrentClock();
  const Clock::TimePoint start = clock.Now();
  bool polled = false;
  std::vector<pollfd> fds;
  for (;;) {
    if (interrupted_.load()) return Received::kInterrupted;
    Housekeeping();

    const Clock::TimePoint now = clock.Now();
    Clock::Duration slice = kServeSlice;
    if (timeout_ms != platform::kInfinite) {
      const auto spent = std::chrono::duration_cast<Clock::Duration>(now - start);
      const Clock::Duration remaining = Clock::Duration(timeout_ms) - spent;
      if (remaining.count() <= 0 && polled) return Received::kTimedOut;
      slice = std::min(slice, std::max(remaining, Clock::Duration(0)));
    }
    {
      std::lock_guard lock(signal_mutex_);
      if (repulse_due_) {
        const auto until = std::chrono::ceil<Clock::Duration>(*repulse_due_ - now);
        slice = std::min(slice, std::max(until, Clock::Duration(0)));
      }
    }
    for (const Pending& p : pending_) {
      const auto until = std::chrono::ceil<Clock::Duration>(p.due - now);
      slice = std::min(slice, std::max(until, Clock::Duration(0)));
    }

    // The listener, the interruption, then every silent connection.
    fds.assign({{listener_->fd(), POLLIN, 0}, {listener_->interrupt_fd(), POLLIN, 0}});
    for (const Pending& p : pending_) fds.push_back({p.connection->fd(), POLLIN, 0});
    const long wait_ms = slice.count() > 0 ? clock.RealWait(slice).count() : 0;
    const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(wait_ms));
    polled = true;
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Received::kInterrupted;  // nothing more can be served
    }
    if (rc == 0) continue;
    if ((fds[1].revents & POLLIN) != 0) return Received::kInterrupted;
    // A broken listener can serve no more: the serving loop ends as on Interrupt().
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return Received::kInterrupted;

    // The connections that have something (a request, or their end), oldest first. One
    // request is handed out per call; the others wait in their sockets for the next.
    for (size_t i = 2, k = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) {
        ++k;
        continue;
      }
      std::unique_ptr<platform::PipeConnection> connection = std::move(pending_[k].connection);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(k));
      if (TakeIn(*connection, packet)) {
        // Closed once the reply is out, so that its client wakes once for both.
        answering_ = std::move(connection);
        return Received::kRequest;
      }
    }
    if ((fds[0].revents & POLLIN) != 0) AcceptWaiting();
  }
}

bool ServiceEndpoint::TakeIn(platform::PipeConnection& connection, ApiRequest* packet) {
  WaitResult result = WaitResult::kFailed;
  const long length = connection.Receive(packet->data(), packet->size(), 0, &result);
  // A connection that closes without a message carries no token: a presence check, or a
  // client whose write failed and which gave the token back itself.
  if (length <= 0) return false;
  // The message is in: the next client may write. Only the token of this very sender
  // is given back; a sender that lost its token (it held it too long) or never took
  // one leaves the current holder's alone.
  const platform::PeerCredentials& sender = connection.peer();
  if (const std::optional<platform::Semaphore::Holder> holder = semaphore_->CurrentHolder();
      holder && holder->pid == sender.pid) {
    semaphore_->ReleaseTake(holder->take);
  }
  const uint8_t taken[4] = {};
  block_->Write(kBlkRequestFlag, taken, sizeof taken);
  // The reply goes to the process the packet names: it must be the sender itself.
  const bool names_sender = static_cast<size_t>(length) < kReqProcessId + 4 ||
                            platform::LoadU32(packet->data() + kReqProcessId) ==
                                static_cast<uint32_t>(sender.pid);
  if (!names_sender) {
    const uint32_t named = platform::LoadU32(packet->data() + kReqProcessId);
    platform::ReportEvent(kLogSource, platform::EventType::kWarning,
                          "refused a request from process " + std::to_string(sender.pid) +
                              " that names process " + std::to_string(named));
    return false;
  }
  const bool whole = static_cast<size_t>(length) == packet->size();
  if (whole && platform::LoadU32(packet->data() + kReqLength) == kRequestLengthWord) return true;
  // Not a request, from a sender the kernel vouches for: answered at once, so that its
  // client does not wait out its whole budget for a reply that never comes.
  const uint32_t length_word =
      static_cast<size_t>(length) >= kReqLength + 4 ? platform::LoadU32(packet->data() + kReqLength)
                                                     : 0;
  platform::ReportEvent(kLogSource, platform::EventType::kWarning,
                        "answered a malformed request of " + std::to_string(length) +
                            " bytes with length word " + std::to_string(length_word) +
                            " from process " + std::to_string(sender.pid));
  if (!whole) std::fill(packet->begin() + std::min<long>(length, kRequestSize), packet->end(), 0);
  platform::StoreU32(packet->data() + kReqProcessId, static_cast<uint32_t>(sender.pid));
  platform::StoreU32(packet->data() + kReqStatus, kStatusMalformedRequest);
  SendReply(*packet);
  return false;
}

bool ServiceEndpoint::SendReply(const ApiRequest& packet) {
  // However the reply fares, the request's connection is done with afterwards.
  struct CloseAnswering {
    std::unique_ptr<platform::PipeConnection>& connection;
    ~CloseAnswering() { connection.reset(); }
  } close_answering{answering_};
  const uint32_t pid = platform::LoadU32(packet.data() + kReqProcessId);
  if (auto link = reply_links_.find(pid); link != reply_links_.end()) {
    // Never waits: a client that does not read its replies gets a new connection.
    if (link->second->Send(packet.data(), packet.size(), false) ==
        static_cast<long>(packet.size())) {
      return true;
    }
    reply_links_.erase(link);  // closed by the client, or its queue is full
  }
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
  // A pipe under the client's name made by another process is not the client's.
  if (connection->peer().pid != static_cast<pid_t>(pid)) return false;
  if (connection->Send(packet.data(), packet.size()) != static_cast<long>(packet.size())) {
    return false;
  }
  if (limits_.max_reply_links == 0) return true;
  if (reply_links_.size() >= limits_.max_reply_links) reply_links_.erase(reply_links_.begin());
  reply_links_[pid] = std::move(connection);
  return true;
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
