// The client's connection to the service: finding the service's block through the
// registry, this process's private copy of it, the reply pipe, the request semaphore and
// events, and one request/reply exchange. One per process (ClientTransport::Process()).
//
// What a caller may rely on:
// - Transact() runs one exchange at a time for the whole process (a process-wide lock
//   around writing the request and reading its reply), so concurrent callers never
//   receive each other's replies.
// - No wait lasts forever on a dead service: the semaphore and the reply are awaited in
//   slices, and between slices the service's request pipe must still have its listener;
//   the reply is awaited at most kReplyBudget on the current clock.
// - A request counts as written only once the service has read it (it answers, or closes
//   the request's connection); one it dropped unread is sent again (kDeliveryTries in
//   all), and every request that was not taken in gives its token back and fails the
//   exchange.
// - A reply counts only when it comes from the process that took the request in (on its
//   standing connection to the reply pipe, or a new one); a message from any other
//   process is discarded and the wait goes on. The client counts
//   the exchanges whose reply it gave up waiting for, and discards as many replies that
//   carry another sequence number (those late answers come first, as the service answers
//   in order), so a call never reads an earlier call's answer as its own. A reply with
//   another sequence number beyond those is the service's own mistake: 0xe0002.
// - CutWaits() ends every wait on the service within one kWaitSlice (once its grace has
//   passed): the exchange in progress fails (kStatusNotConnected) as one whose reply
//   budget ran out, and every later one fails at once until ResumeWaits(). A stop
//   signal the program received (platform/stop_request.h) ends the waits the same way.
// - The token is given back by this client only while it is still out under this
//   client's own take, never once the service has taken it back.
// - Every string taken from the service's block is bounded by its 81-byte slot.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_records.h"
#include "api/vxm_client.h"
#include "platform/message_pipe.h"
#include "platform/shared_block.h"
#include "platform/sync_objects.h"

namespace vmr::api {

// The name of a client's reply pipe: the base name and the process id as "%08lx".
std::string ReplyPipeName(std::string_view base, uint32_t pid);

// The name of the service's block: the data of the first value under the service key
// whose name is "SharedMemName" regardless of case.
std::optional<std::string> ReadSharedMemName();

// Sequence numbers 0 to 0x7fff; after 0x7fff comes 0 again.
class SequenceCounter {
 public:
  uint32_t Take() { return next_.fetch_add(1, std::memory_order_relaxed) & kSequenceMask; }

 private:
  std::atomic<uint32_t> next_{0};
};

class ClientTransport {
 public:
  static constexpr int kConnectTries = 10;
  static constexpr std::chrono::milliseconds kConnectPause{2000};
  static constexpr std::chrono::milliseconds kReplyBudget{120000};
  // The slice of a wait after which the service's presence is checked again.
  static constexpr std::chrono::milliseconds kWaitSlice{100};
  // How long a client retries a service whose request queue is full, and how long a
  // reply message may take once the service has connected.
  static constexpr long kRequestPipeWaitMs = 2000;
  static constexpr long kReplyReadMs = 10000;
  // How often one request is sent when the service drops it unread.
  static constexpr int kDeliveryTries = 3;

  // The one transport of this process.
  static ClientTransport& Process();

  // One connection try; true when it passed. A try that passed the magic check leaves
  // a state (HasState) even when a later step failed.
  bool ConnectOnce();
  // Closes the reply pipe, the semaphore and the events and unmaps the block. False when
  // there was no state.
  bool Disconnect();

  bool HasState();
  bool Connected() const { return connected_.load(); }
  void SetConnected(bool connected) { connected_.store(connected); }

  // One exchange: writes the packet (stamped with this process's id), reads the reply
  // into it. kStatusNotConnected, kStatusSequenceMismatch or the reply's status word.
  uint32_t Transact(ApiRequest& packet);

  uint32_t TakeSequence() { return sequence_.Take(); }
  void SetBusyHook(BusyHook hook) { busy_hook_.store(hook); }

  // From `grace` of real time on (at once by default), or earlier when an earlier
  // cut was asked for.
  void CutWaits(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
  void ResumeWaits();
  bool WaitsCut() const;

  // Names from the private copy of the block ("" without a state).
  std::string NewEventName();
  std::string OwnReplyPipeName();

 private:
  ClientTransport() = default;
  void CloseLocked();
  // How one sending of a request ended: answered; dropped unread by the service (sent
  // again); not taken in (the token goes back); or failed (the reply may come late).
  enum class Outcome { kAnswered, kDropped, kNotTakenIn, kFailed };
  Outcome Exchange(ApiRequest& packet, uint32_t sequence);
  Outcome AwaitAnswer(platform::PipeConnection& request, ApiRequest& packet, uint32_t sequence);
  Outcome TakeReply(ApiRequest& packet, uint32_t sequence);
  bool ServicePresent() const;
  // Whether a wait on the service ends now: its waits are cut, or the program is stopping.
  bool WaitEnds() const;
  std::string SlotText(size_t offset) const;

  std::mutex mutex_;  // one exchange at a time; guards everything below
  bool has_state_ = false;
  std::array<uint8_t, kBlkClientCopy> copy_{};
  std::unique_ptr<platform::SharedBlock> view_;
  std::unique_ptr<platform::PipeListener> reply_pipe_;
  std::unique_ptr<platform::PipeConnection> reply_link_;  // the service's standing connection
  std::unique_ptr<platform::Semaphore> semaphore_;
  std::unique_ptr<platform::Event> request_event_;
  std::string request_pipe_;
  uint64_t take_ = 0;         // the number of this client's last take of the token
  pid_t service_pid_ = 0;     // the process that took the last request in
  uint32_t unanswered_ = 0;   // requests taken in whose reply this client stopped awaiting

  std::atomic<bool> connected_{false};
  // When the waits are cut, on the steady clock (its maximum: never).
  std::atomic<std::chrono::steady_clock::rep> waits_cut_at_{
      std::chrono::steady_clock::duration::max().count()};
  std::atomic<BusyHook> busy_hook_{nullptr};
  SequenceCounter sequence_;
};

}  // namespace vmr::api
