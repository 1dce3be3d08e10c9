// The API library's way to the command relay of this station: the shared
// RelayCommandBlock that the library creates, the relay's two registered messages and
// its window, found by class and title. A caller fills a private image of the block;
// Send copies it into the shared block, sends the message and waits until the relay
// has answered (or its window or process has gone), then copies the block back into
// the image.
//
// The block is the machine's, not the process's: every program that uses the library
// under the same machine root shares it with the one relay. A transaction (copy in,
// message, copy out) therefore holds the named mutex kTurnName from the copy in to the
// copy out, and one thread of a process at a time may send. A transaction whose wait
// for the relay ended without its answer (a stop, a stalled relay) leaves the event
// kUnsettledName set: the relay may still serve that message, against whatever the
// block holds by then, so the next transaction first waits until the relay has
// answered a message that asks nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/shared_block.h"
#include "platform/sync_objects.h"
#include "platform/window_endpoint.h"
#include "rpc/station/relay_command_block.h"

namespace vmr::vxmapi {

using RelayBlock = std::array<uint8_t, rpc::relay::kBlockSize>;

class RelayLink {
 public:
  enum class Message { kClient, kManagement };

  // The library's one link.
  static RelayLink& Process();

  // The name of the turn on the relay's block, among the machine's mutexes.
  static constexpr const char* kTurnName = "CORVANE_CLIENT_SHARED_MEMORY_TURN";
  // How long a transaction waits for another process's to end. The relay answers
  // each call within its call time-out: 25 s, which a console raises to 150 s around
  // its longest calls (a pause of channel I/O).
  static constexpr long kTurnWaitMs = 180'000;
  // Set while a message may be left that the relay has not served.
  static constexpr const char* kUnsettledName = "CORVANE_CLIENT_SHARED_MEMORY_UNSETTLED";
  // How long a transaction waits for the relay's answer: its longest call, and a
  // margin. Shorter than kTurnWaitMs, so that one that waits its turn behind a
  // stalled relay's holder is not given up on first. A program that sets a longer
  // call time-out (NoteCallTimeout) waits that long and the margin.
  static constexpr long kAnswerWaitMs = 160'000;
  static constexpr long kAnswerMarginMs = 10'000;

  // The relay's status; 0x2001A when the block cannot be created or its turn could
  // not be had (another process's transaction outlasted the wait, or a stop was
  // asked for meanwhile): the image is then left as it was. 0xa0008 when no relay
  // runs, it went away before it answered, or it did not answer in time (see
  // kAnswerWaitMs)
  // or before a stop.
  uint32_t Send(Message message, RelayBlock& image);

  // The relay's call time-out, as this process has just set it: the answers are
  // waited for at least that long and the margin from now on.
  void NoteCallTimeout(uint32_t seconds);

  // Unmaps the block and forgets the relay and the message numbers; the next Send
  // finds them again under the machine root of that time.
  void Close();

 private:
  RelayLink() = default;
  // kSignaled when the turn is this thread's; kAbandoned when its last holder died
  // holding it (the turn is ours then too).
  platform::WaitResult TakeTurn();
  // After a holder died or gave up in the middle of a transaction, waits until the
  // relay has answered that one, so its answer cannot land in the block over this
  // request: 0, or the status of a wait that ended without the relay's answer.
  uint32_t Settle();
  // The status after a wait that ended without the relay's answer (`sent`, as
  // SendMessage says), noting what the relay may still do.
  uint32_t NoAnswer(int sent);
  long AnswerWaitMs() const;

  std::mutex process_turn_;  // one thread of this process at a time
  std::unique_ptr<platform::Mutex> turn_;
  std::unique_ptr<platform::Event> unsettled_;
  std::atomic<long long> answer_wait_ms_{kAnswerWaitMs};
  std::unique_ptr<platform::SharedBlock> block_;
  uint32_t client_message_ = 0;
  uint32_t management_message_ = 0;
  platform::WindowHandle relay_ = platform::kNoWindow;
};

}  // namespace vmr::vxmapi
