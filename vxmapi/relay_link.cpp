#include "vxmapi/relay_link.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "platform/bytes.h"
#include "platform/stop_request.h"
#include "platform/wait_result.h"

namespace vmr::vxmapi {
namespace {

constexpr uint32_t kStatusConnectionLost = 0xa0008;
// A management command the relay does nothing for (it answers 0x20000).
constexpr uint32_t kNoCommand = 0xffffffff;
// The wait for the turn is cut into slices so that a stop ends it.
constexpr long kTurnSliceMs = 200;

// Gives the machine's turn back when the transaction ends, however it ends.
class TurnHeld {
 public:
  explicit TurnHeld(platform::Mutex* turn) : turn_(turn) {}
  ~TurnHeld() { turn_->Unlock(); }
  TurnHeld(const TurnHeld&) = delete;
  TurnHeld& operator=(const TurnHeld&) = delete;

 private:
  platform::Mutex* turn_;
};

}  // namespace

RelayLink& RelayLink::Process() {
  static RelayLink* const link = new RelayLink();  // outlives the library's users at exit
  return *link;
}

void RelayLink::Close() {
  std::lock_guard process_turn(process_turn_);
  block_.reset();
  turn_.reset();
  unsettled_.reset();
  relay_ = platform::kNoWindow;
  // Registered message numbers belong to the machine they were registered on; the
  // next link may be made under another root.
  client_message_ = 0;
  management_message_ = 0;
}

void RelayLink::NoteCallTimeout(uint32_t seconds) {
  answer_wait_ms_ = std::max<long long>(kAnswerWaitMs, seconds * 1000LL + kAnswerMarginMs);
}

long RelayLink::AnswerWaitMs() const {
  return static_cast<long>(std::min<long long>(answer_wait_ms_, std::numeric_limits<long>::max()));
}

platform::WaitResult RelayLink::TakeTurn() {
  if (!turn_) turn_ = platform::Mutex::Create(kTurnName);
  if (!unsettled_) unsettled_ = platform::Event::Create(kUnsettledName, platform::Event::Reset::kManual);
  if (!turn_ || !unsettled_) return platform::WaitResult::kFailed;
  for (long waited = 0; waited < kTurnWaitMs; waited += kTurnSliceMs) {
    if (platform::StopRequested()) return platform::WaitResult::kInterrupted;
    const platform::WaitResult result = turn_->Lock(kTurnSliceMs);
    if (result != platform::WaitResult::kTimedOut) return result;
  }
  return platform::WaitResult::kTimedOut;
}

uint32_t RelayLink::Settle() {
  // The relay serves its messages one after another: once it has answered a message
  // that asks nothing, it has answered the one left behind too. Meanwhile the block
  // asks nothing of it either, so that the one left behind is served against no
  // request, should this wait end first.
  platform::StoreU32(block_->data() + rpc::relay::kCommand, kNoCommand);
  int64_t ignored = 0;
  const int sent = platform::SendMessageUntilStop(relay_, management_message_, 0, 0, AnswerWaitMs(), &ignored);
  if (sent != platform::kWindowOk) return NoAnswer(sent);
  unsettled_->ResetEvent();
  return 0;
}

uint32_t RelayLink::NoAnswer(int sent) {
  if (sent == platform::kWindowTimedOut) {
    // The relay still runs and will serve the message later, against whatever the
    // block then holds.
    unsettled_->Set();
  } else {
    // Gone: it serves nothing more, and the next relay starts with no message.
    relay_ = platform::kNoWindow;
  }
  return kStatusConnectionLost;
}

uint32_t RelayLink::Send(Message message, RelayBlock& image) {
  std::lock_guard process_turn(process_turn_);
  if (client_message_ == 0) client_message_ = platform::RegisterWindowMessage(rpc::relay::kClientMessageName);
  if (management_message_ == 0) {
    management_message_ = platform::RegisterWindowMessage(rpc::relay::kManagementMessageName);
  }
  if (client_message_ == 0 || management_message_ == 0) return kStatusConnectionLost;
  if (relay_ == platform::kNoWindow || !platform::IsWindow(relay_)) {
    relay_ = platform::FindWindow(std::string(rpc::relay::kWindowClass),
                                  std::string(rpc::relay::kWindowTitle));
    if (relay_ == platform::kNoWindow) return kStatusConnectionLost;
  }
  // The block is made only once a relay is there to share it: a library that never
  // reaches one leaves no block behind.
  if (!block_) {
    auto block = platform::SharedBlock::Create(rpc::relay::kBlockName, rpc::relay::kBlockSize);
    if (!block || block->size() < rpc::relay::kBlockSize) return rpc::relay::kStatusNoBlock;
    block_ = std::move(block);
  }
  const platform::WaitResult turn = TakeTurn();
  if (turn != platform::WaitResult::kSignaled && turn != platform::WaitResult::kAbandoned) {
    return rpc::relay::kStatusNoBlock;
  }
  TurnHeld held(turn_.get());
  // A holder that died, or one that gave up waiting, left a message the relay may not
  // have served yet. A mark that cannot be read counts as set: settling costs one
  // message that asks nothing.
  if (turn == platform::WaitResult::kAbandoned || unsettled_->Wait(0) != platform::WaitResult::kTimedOut) {
    if (const uint32_t status = Settle(); status != 0) return status;
  }
  std::copy(image.begin(), image.end(), block_->data());
  int64_t answer = 0;
  // The relay answers once its call has been answered or has timed out; it blocks
  // the console meanwhile, as a window procedure would. A relay that ends or
  // closes its window ends the wait, and so do a stop and a relay that does not
  // answer in time (stalled).
  const int sent = platform::SendMessageUntilStop(
      relay_, message == Message::kClient ? client_message_ : management_message_, 0, 0, AnswerWaitMs(),
      &answer);
  if (sent != platform::kWindowOk) return NoAnswer(sent);
  std::copy_n(block_->data(), image.size(), image.begin());
  return static_cast<uint32_t>(answer);
}

}  // namespace vmr::vxmapi
