#include "tools/proxy_handover.h"

#include <syslog.h>

#include <cstring>

#include "tools/proxy_block.h"

namespace vmr::tools {
namespace {

using platform::WaitResult;

bool Obtained(WaitResult result) {
  return result == WaitResult::kSignaled || result == WaitResult::kAbandoned;
}

std::unique_ptr<platform::Event> OpenTakenEvent() {
  // Set while nothing waits to be taken.
  return platform::Event::Create(kProxyTakenName, platform::Event::Reset::kManual, true);
}

// Holds the block's lock for one copy.
class BlockLock {
 public:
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

}  // namespace

std::unique_ptr<ProxyHandover> ProxyHandover::Open() {
  std::unique_ptr<ProxyHandover> handover(new ProxyHandover);
  handover->block_ = platform::SharedBlock::Create(proxy::kProxyBlockName, proxy::kProxyBlockSize);
  handover->turn_ = platform::Mutex::Create(kLauncherTurnName);
  handover->lock_ = platform::Mutex::Create(kProxyBlockLockName);
  handover->taken_ = OpenTakenEvent();
  if (!handover->block_ || handover->block_->size() < proxy::kProxyBlockSize || !handover->turn_ ||
      !handover->lock_ || !handover->taken_) {
    return nullptr;
  }
  return handover;
}

ProxyHandover::~ProxyHandover() {
  if (has_turn_) turn_->Unlock();
}

WaitResult ProxyHandover::TakeTurn(long timeout_ms) {
  const WaitResult result = turn_->Lock(timeout_ms);
  has_turn_ = Obtained(result);
  return result;
}

bool ProxyHandover::Put(const ProxyRequest& request) {
  BlockLock lock(*lock_);
  if (!lock.obtained()) return false;
  std::memcpy(block_->data(), request.data(), request.size());
  taken_->ResetEvent();
  return true;
}

WaitResult ProxyHandover::WaitTaken(long timeout_ms) { return taken_->Wait(timeout_ms); }

bool ProxyHandover::Withdraw() {
  BlockLock lock(*lock_);
  if (!lock.obtained()) return false;
  if (taken_->Wait(0) == WaitResult::kSignaled) return false;  // taken meanwhile
  std::memset(block_->data(), 0, proxy::kProxyBlockSize);
  taken_->Set();
  return true;
}

std::optional<ProxyRequest> TakeProxyRequest(platform::SharedBlock& block) {
  if (block.size() < proxy::kProxyBlockSize) return std::nullopt;
  const auto lock_mutex = platform::Mutex::Create(kProxyBlockLockName);
  const auto taken = OpenTakenEvent();
  if (!lock_mutex || !taken) {
    ::syslog(LOG_WARNING, "console: the proxy block's lock cannot be opened; the request is left");
    return std::nullopt;
  }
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
  }
  std::memset(block.data(), 0, proxy::kProxyBlockSize);
  taken->Set();
  return request;
}

}  // namespace vmr::tools
