#include "api/client_transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/stop_request.h"

namespace vmr::api {

using platform::Clock;
using platform::CurrentClock;
using platform::WaitResult;

namespace {

// The registry enumeration reads value names and data into buffers of this size.
constexpr size_t kRegistryBufferSize = 80;

// A reply-pipe name needs the base, eight digits and a NUL in the 81-byte slot.
constexpr size_t kPidDigits = 8;

}  // namespace

std::string ReplyPipeName(std::string_view base, uint32_t pid) {
  char digits[kPidDigits + 1];
  std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(pid));
  std::string name(base);
  name += digits;
  return name;
}

std::optional<std::string> ReadSharedMemName() {
  for (uint32_t index = 0;; ++index) {
    platform::RegValue value;
    if (platform::Registry::EnumValue(platform::kLocalMachine, kServiceKey, index, &value) !=
        platform::kRegOk) {
      return std::nullopt;
    }
    // A name or text too long for the buffers ends the enumeration as an error would.
    if (value.name.size() >= kRegistryBufferSize) return std::nullopt;
    if (strcasecmp(value.name.c_str(), kSharedMemNameValue) != 0) continue;
    if (value.type != platform::RegType::kString || value.string.empty() ||
        value.string.size() >= kRegistryBufferSize) {
      return std::nullopt;
    }
    return value.string;
  }
}

ClientTransport& ClientTransport::Process() {
  // Never destroyed: an event thread may still be finishing when the process exits.
  static ClientTransport* const transport = new ClientTransport();
  return *transport;
}

std::string ClientTransport::SlotText(size_t offset) const {
  return platform::LoadText(copy_.data() + offset, kBlkNameSize);
}

bool ClientTransport::HasState() {
  std::lock_guard lock(mutex_);
  return has_state_;
}

std::string ClientTransport::NewEventName() {
  std::lock_guard lock(mutex_);
  return has_state_ ? SlotText(kBlkNewEventEvent) : std::string();
}

std::string ClientTransport::OwnReplyPipeName() {
  std::lock_guard lock(mutex_);
  return has_state_ ? SlotText(kBlkOwnReplyPipe) : std::string();
}

bool ClientTransport::ConnectOnce() {
  std::lock_guard lock(mutex_);
  CloseLocked();  // what an earlier, failed try left behind

  std::optional<std::string> block_name = ReadSharedMemName();
  if (!block_name) return false;
  std::unique_ptr<platform::SharedBlock> view = platform::SharedBlock::Open(*block_name);
  // Read through the file, never the mapping: a block cut short by another process
  // must not kill a client (a daemon run as root, often).
  if (!view || view->size() < kBlockMinimumSize) return false;
  if (!view->Read(0, copy_.data(), kBlkClientCopy) ||
      std::memcmp(copy_.data() + kBlkMagic, kBlockMagic, sizeof kBlockMagic) != 0) {
    copy_.fill(0);
    return false;
  }

  has_state_ = true;
  view_ = std::move(view);

  const std::string base = SlotText(kBlkReplyPipeBase);
  const std::string own = ReplyPipeName(base, static_cast<uint32_t>(getpid()));
  if (base.empty() || own.size() >= kBlkNameSize) return false;
  platform::StoreText(copy_.data() + kBlkOwnReplyPipe, kBlkNameSize, own);

  reply_pipe_ = platform::PipeListener::Create(own);
  if (!reply_pipe_) return false;
  semaphore_ = platform::Semaphore::Open(SlotText(kBlkSemaphore));
  if (!semaphore_) return false;
  request_event_ = platform::Event::Open(SlotText(kBlkRequestEvent));
  if (!request_event_) return false;
  request_pipe_ = SlotText(kBlkRequestPipe);
  return !request_pipe_.empty();
}

bool ClientTransport::Disconnect() {
  std::lock_guard lock(mutex_);
  const bool had_state = has_state_;
  CloseLocked();
  return had_state;
}

void ClientTransport::CloseLocked() {
  connected_.store(false);
  has_state_ = false;
  reply_link_.reset();
  reply_pipe_.reset();
  semaphore_.reset();
  request_event_.reset();
  view_.reset();
  request_pipe_.clear();
  unanswered_ = 0;
  copy_.fill(0);
}

bool ClientTransport::ServicePresent() const {
  return platform::PipeListener::IsPresent(request_pipe_);
}

void ClientTransport::CutWaits(std::chrono::milliseconds grace) {
  // A cut already due stays due: a grace never takes back an earlier cut.
  const auto at = (std::chrono::steady_clock::now() + grace).time_since_epoch().count();
  auto current = waits_cut_at_.load();
  while (at < current && !waits_cut_at_.compare_exchange_weak(current, at)) {
  }
}

void ClientTransport::ResumeWaits() {
  waits_cut_at_.store(std::chrono::steady_clock::duration::max().count());
}

bool ClientTransport::WaitEnds() const {
  // A program asked to stop (a daemon still at its start, whose registration a hung
  // service never answers) waits for the service no longer than a slice.
  return WaitsCut() || platform::StopRequested();
}

bool ClientTransport::WaitsCut() const {
  return std::chrono::steady_clock::now().time_since_epoch().count() >= waits_cut_at_.load();
}

uint32_t ClientTransport::Transact(ApiRequest& packet) {
  std::lock_guard lock(mutex_);
  if (!has_state_ || WaitsCut()) return kStatusNotConnected;
  BusyHook hook = busy_hook_.load();
  if (hook) hook(1);
  const uint32_t sequence = platform::LoadU32(packet.data() + kReqSequence);
  platform::StoreU32(packet.data() + kReqProcessId, static_cast<uint32_t>(getpid()));
  for (int attempt = 1;; ++attempt) {
    const Outcome outcome = Exchange(packet, sequence);
    if (outcome == Outcome::kAnswered) break;
    // kDropped: the service never read the request (it gave up on a connection that
    // stayed silent too long while this thread was held up), so sending it again
    // cannot make it run twice.
    if (outcome == Outcome::kDropped && attempt < kDeliveryTries) continue;
    return kStatusNotConnected;
  }
  if (hook) hook(2);
  if (platform::LoadU32(packet.data() + kReqSequence) != sequence) return kStatusSequenceMismatch;
  return platform::LoadU32(packet.data() + kReqStatus);
}

ClientTransport::Outcome ClientTransport::Exchange(ApiRequest& packet, uint32_t sequence) {
  // The token is held by another client until the service takes that request in; a
  // service that has gone will never give it back.
  for (;;) {
    if (WaitEnds()) return Outcome::kFailed;
    WaitResult taken = semaphore_->Wait(kWaitSlice.count(), &take_);
    if (taken == WaitResult::kSignaled) break;
    if (taken != WaitResult::kTimedOut || !ServicePresent()) return Outcome::kFailed;
    // A semaphore cut short by another process gives no token here until the service
    // has made it whole and this view shares it again.
    semaphore_->Rejoin();
    request_event_->Rejoin();
  }
  // A refused first try is normal only while the service's queue is full.
  std::unique_ptr<platform::PipeConnection> pipe = platform::ConnectPipe(request_pipe_, 0);
  if (!pipe && ServicePresent()) pipe = platform::ConnectPipe(request_pipe_, kRequestPipeWaitMs);
  if (!pipe) {
    semaphore_->ReleaseTake(take_);
    return Outcome::kFailed;
  }
  service_pid_ = pipe->peer().pid;
  const long written = pipe->Send(packet.data(), packet.size());
  if (written < 0 || static_cast<size_t>(written) < packet.size()) {
    semaphore_->ReleaseTake(take_);
    // The service closed the connection before the message went out.
    return written < 0 && (errno == EPIPE || errno == ECONNRESET) ? Outcome::kDropped
                                                                  : Outcome::kFailed;
  }
  request_event_->Pulse();
  uint8_t flag[4];
  platform::StoreU32(flag, 1);
  view_->Write(kBlkRequestFlag, flag, sizeof flag);
  const Outcome outcome = AwaitAnswer(*pipe, packet, sequence);
  // A request that was not taken in leaves the token with this client: give it back
  // (a no-op when the service has taken it back already). Any other failure may still
  // bring a reply, late.
  if (outcome == Outcome::kDropped || outcome == Outcome::kNotTakenIn) {
    semaphore_->ReleaseTake(take_);
  }
  if (outcome != Outcome::kAnswered && outcome != Outcome::kDropped) ++unanswered_;
  return outcome == Outcome::kNotTakenIn ? Outcome::kFailed : outcome;
}

// Waits for the request to be taken in, then for its reply: the service closes the
// request's connection once it has read the request and sent the reply (a connection it
// closes with the request unread reaches this end as a reset). Replies come on the
// service's standing connection to the reply pipe, or on a new one.
ClientTransport::Outcome ClientTransport::AwaitAnswer(platform::PipeConnection& request,
                                                      ApiRequest& packet, uint32_t sequence) {
  Clock& clock = CurrentClock();
  const Clock::TimePoint start = clock.Now();
  bool taken_in = false;
  for (;;) {
    if (taken_in) {
      const Outcome read = TakeReply(packet, sequence);
      if (read != Outcome::kNotTakenIn) return read;  // answered, or the read failed
    }
    const auto spent = std::chrono::duration_cast<Clock::Duration>(clock.Now() - start);
    if (spent >= kReplyBudget || WaitEnds())
      return taken_in ? Outcome::kFailed : Outcome::kNotTakenIn;
    const Clock::Duration slice = std::min<Clock::Duration>(kWaitSlice, kReplyBudget - spent);
    // The request's connection first, then the reply pipe: the service closes the one
    // after it has written to the other, so this thread wakes once per exchange.
    pollfd fds[3] = {{taken_in ? reply_pipe_->fd() : -1, POLLIN, 0},
                     {taken_in && reply_link_ ? reply_link_->fd() : -1, POLLIN, 0},
                     {taken_in ? -1 : request.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, static_cast<int>(clock.RealWait(slice).count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Outcome::kFailed;
    }
    if (ready == 0) {
      // The service died with our request.
      if (!ServicePresent()) return taken_in ? Outcome::kFailed : Outcome::kNotTakenIn;
      continue;
    }
    if (fds[2].revents != 0) {
      uint8_t unexpected = 0;
      WaitResult result = WaitResult::kFailed;
      const long length = request.Receive(&unexpected, sizeof unexpected, 0, &result);
      if (length >= 0) {
        taken_in = true;  // closed after the read (nothing else is sent)
      } else if (result != WaitResult::kTimedOut) {
        if (errno == ECONNRESET && !taken_in) return Outcome::kDropped;
        return Outcome::kNotTakenIn;
      }
    }
  }
}

// Reads what has come for this exchange without waiting. kAnswered with the reply in
// `packet`; kFailed when a reply could not be read; kNotTakenIn when none is there yet.
ClientTransport::Outcome ClientTransport::TakeReply(ApiRequest& packet, uint32_t sequence) {
  ApiRequest reply_packet;
  for (;;) {
    if (reply_link_) {
      WaitResult result = WaitResult::kFailed;
      const long length =
          reply_link_->Receive(reply_packet.data(), reply_packet.size(), 0, &result);
      if (length > 0) {
        if (static_cast<size_t>(length) != packet.size()) return Outcome::kFailed;
        // The answer to an earlier exchange that this client gave up on: the service
        // answers in order, so this call's own reply follows.
        if (platform::LoadU32(reply_packet.data() + kReqSequence) != sequence &&
            unanswered_ > 0) {
          --unanswered_;
          continue;
        }
        packet = reply_packet;
        return Outcome::kAnswered;
      }
      if (length == 0 || result != WaitResult::kTimedOut) {
        if (length < 0) std::printf("readfile error: %d\n", errno);
        reply_link_.reset();  // the service closed it (or went): it connects anew
      }
    }
    WaitResult result = WaitResult::kFailed;
    std::unique_ptr<platform::PipeConnection> caller = reply_pipe_->Accept(0, &result);
    if (!caller) return Outcome::kNotTakenIn;
    // Only the service that took the request in may answer it.
    if (caller->peer().pid == service_pid_) reply_link_ = std::move(caller);
  }
}

}  // namespace vmr::api
