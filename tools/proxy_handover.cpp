/*
 * The launcher's side and the console's side of one request handover through the shared block,
 * both guarded by the same named block lock. A launcher opens the turn mutex, block lock and taken
 * event (Open), holds the turn (TakeTurn) and writes the request with a fresh id (Put). It then
 * waits on the taken event (WaitTaken) and either withdraws the request or reads the outcome the
 * console wrote for that id. The console copies and empties the request (TakeProxyRequest), sets
 * the event, and later answers by id (AnswerProxyRequest).
 */
#include "tools/proxy_handover.h"

#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "platform/bytes.h"
#include "tools/proxy_block.h"

namespace vmr::tools {
namespace {

using platform::WaitResult;

// kAbandoned counts as obtained because the mutex is then held even though its last holder died,
// so it must still be unlocked.
bool Obtained(WaitResult result) {
  return result == WaitResult::kSignaled || result == WaitResult::kAbandoned;
}

// Both sides open the event by the same name; being manual-reset, it stays set until the next Put
// resets it, so Withdraw's zero-timeout wait still sees an earlier set.
std::unique_ptr<platform::Event> OpenTakenEvent() {
  // Set while nothing waits to be taken.
  return platform::Event::Create(kProxyTakenName, platform::Event::Reset::kManual, true);
}

// Holds the block's lock for one copy.
class BlockLock {
 public:
  // The destructor unlocks only when the lock was obtained, so a timed-out wait never releases a
  // mutex this object does not hold.
  explicit BlockLock(platform::Mutex& mutex) : mutex_(mutex), result_(mutex.Lock(kProxyBlockLockWaitMs)) {}
  ~BlockLock() {
    if (Obtained(result_)) mutex_.Unlock();
  }
  bool obtained() const { return Obtained(result_); }
  // Its last holder died while it held it, perhaps in the middle of a write.
  bool abandoned() const { return result_ == WaitResult::kAbandoned; }

 private:
  platform::Mutex& mutex_;
  const WaitResult result_;
};

bool HasOutcome(const platform::SharedBlock& block) { return block.size() >= proxy::kProxyMappedSize; }

// An id of 0 in the block means no request, so a drawn 0 is drawn again.
uint32_t FreshId() {
  static std::random_device random;
  uint32_t id = 0;
  while (id == 0) id = random();
  return id;
}

}  // namespace

std::unique_ptr<ProxyHandover> ProxyHandover::Open() {
  std::unique_ptr<ProxyHandover> handover(new ProxyHandover);
  handover->turn_ = platform::Mutex::Create(kLauncherTurnName);
  handover->lock_ = platform::Mutex::Create(kProxyBlockLockName);
  handover->taken_ = OpenTakenEvent();
  // On failure the unique_ptr frees the half-made handover; has_turn_ is still false, so its
  // destructor unlocks nothing.
  if (!handover->turn_ || !handover->lock_ || !handover->taken_) return nullptr;
  return handover;
}

ProxyHandover::~ProxyHandover() {
  if (has_turn_) turn_->Unlock();
}

WaitResult ProxyHandover::TakeTurn(long timeout_ms) {
  const WaitResult result = turn_->Lock(timeout_ms);
  // The destructor releases the turn only when this flag is set.
  has_turn_ = Obtained(result);
  return result;
}

bool ProxyHandover::Put(const ProxyRequest& request) {
  if (!block_) block_ = platform::SharedBlock::Create(proxy::kProxyBlockName, proxy::kProxyMappedSize);
  // An existing block shorter than kProxyMappedSize is refused: the id and state lie past the 130
  // request bytes.
  if (!block_ || !HasOutcome(*block_)) return false;
  BlockLock lock(*lock_);
  if (!lock.obtained()) return false;
  // Outcome compares this id, so a state written for an earlier request is never read as this
  // one's.
  id_ = FreshId();
  std::memcpy(block_->data(), request.data(), request.size());
  platform::StoreU32(block_->data() + proxy::kOutcomeId, id_);
  platform::StoreU32(block_->data() + proxy::kOutcomeState, proxy::kOutcomePending);
  std::memset(block_->data() + proxy::kOutcomeReason, 0, proxy::kOutcomeReasonSize);
  // Reset while the lock is still held: the console sets the event only under the same lock, after
  // copying, so its set cannot come before this reset.
  taken_->ResetEvent();
  return true;
}

WaitResult ProxyHandover::WaitTaken(long timeout_ms) { return taken_->Wait(timeout_ms); }

bool ProxyHandover::Withdraw() {
  if (!block_) return true;  // nothing was put
  BlockLock lock(*lock_);
  if (!lock.obtained()) return false;
  // The console empties the block and sets the event under this same lock, so a set event here
  // means it already holds the request.
  if (taken_->Wait(0) == WaitResult::kSignaled) return false;  // taken meanwhile
  // The id is cleared too, so a later AnswerProxyRequest for this request finds no match and
  // writes nothing.
  std::memset(block_->data(), 0, proxy::kProxyMappedSize);
  taken_->Set();
  return true;
}

uint32_t ProxyHandover::Outcome(std::string* reason) {
  if (!block_) return proxy::kOutcomePending;
  BlockLock lock(*lock_);
  // Another id means the block was emptied or another launcher put its request; pending is
  // returned rather than someone else's state.
  if (!lock.obtained() || platform::LoadU32(block_->data() + proxy::kOutcomeId) != id_) {
    return proxy::kOutcomePending;
  }
  const uint32_t state = platform::LoadU32(block_->data() + proxy::kOutcomeState);
  if (reason) {
    const char* text = reinterpret_cast<const char*>(block_->data() + proxy::kOutcomeReason);
    *reason = std::string(text, strnlen(text, proxy::kOutcomeReasonSize));
  }
  return state;
}

void ProxyHandover::RemoveBlock() {
  block_.reset();
  platform::SharedBlock::Remove(proxy::kProxyBlockName);
}

std::optional<ProxyRequest> TakeProxyRequest(platform::SharedBlock& block, uint32_t* id) {
  if (id) *id = 0;
  if (block.size() < proxy::kProxyBlockSize) return std::nullopt;
  const auto lock_mutex = platform::Mutex::Create(kProxyBlockLockName);
  const auto taken = OpenTakenEvent();
  if (!lock_mutex || !taken) {
    ::syslog(LOG_WARNING, "console: the proxy block's lock cannot be opened; the request is left");
    return std::nullopt;
  }
  // The event is set even when the lock is abandoned, so the launcher's WaitTaken returns.
  BlockLock lock(*lock_mutex);
  if (!lock.obtained()) {
    ::syslog(LOG_WARNING, "console: the proxy block stays locked; the request is left");
    return std::nullopt;
  }
  std::optional<ProxyRequest> request;
  if (lock.abandoned()) {
    ::syslog(LOG_WARNING, "console: a launcher ended while writing the proxy block; its request is dropped");
  } else {
    request.emplace();
    std::memcpy(request->data(), block.data(), request->size());
    // Only a request that asks for something has a launcher waiting on its outcome. A
    // message left by a launcher that ended (withdrawn, or killed) may take the next
    // launcher's request; that launcher's own message then finds the block emptied and
    // must not answer its request a second time.
    const bool asks = std::any_of(request->begin(), request->end(), [](uint8_t b) { return b != 0; });
    if (id && asks && HasOutcome(block)) *id = platform::LoadU32(block.data() + proxy::kOutcomeId);
  }
  // Only the request bytes are cleared; the id and state stay for AnswerProxyRequest to match.
  std::memset(block.data(), 0, proxy::kProxyBlockSize);
  taken->Set();
  return request;
}

bool AnswerProxyRequest(platform::SharedBlock& block, uint32_t id, uint32_t outcome,
                        const std::string& reason) {
  // Id 0 is what TakeProxyRequest gives for a request that has no launcher waiting on an outcome.
  if (id == 0 || !HasOutcome(block)) return false;
  const auto lock_mutex = platform::Mutex::Create(kProxyBlockLockName);
  if (!lock_mutex) return false;
  BlockLock lock(*lock_mutex);
  if (!lock.obtained() || platform::LoadU32(block.data() + proxy::kOutcomeId) != id) return false;
  platform::StoreU32(block.data() + proxy::kOutcomeState, outcome);
  char* text = reinterpret_cast<char*>(block.data() + proxy::kOutcomeReason);
  std::memset(text, 0, proxy::kOutcomeReasonSize);
  // At most 255 bytes are copied over a zeroed field, so a 300-character reason keeps its last
  // byte 0 and stays NUL-terminated.
  std::memcpy(text, reason.data(), std::min(reason.size(), proxy::kOutcomeReasonSize - 1));
  return true;
}

}  // namespace vmr::tools
