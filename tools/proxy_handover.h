// Handing one request at a time through the proxy request block (proxy_block.h), so
// that no request overwrites another before the console has read it.
//
// Three named objects beside the block keep the handover whole:
//  - the launchers' turn (a mutex): one launcher at a time writes the block, posts
//    the console and waits; a launcher that died in its turn leaves it to the next;
//  - the block's lock (a mutex): held only while the block is written, withdrawn or
//    read, so a read never meets half a request;
//  - the taken event (manual reset): reset while the block holds a request nobody
//    took, set once the console took it (or its launcher withdrew it).
// The console takes a request by copying the block and emptying it (all zero: a
// message that comes after finds nothing to add), then setting the taken event; once
// it has added the server, or could not, it writes the outcome for the request's id.
//
// What a caller may rely on: a launcher whose WaitTaken returned kSignaled knows the
// console holds its request; one that gave up and withdrew it knows the console
// never will; Outcome tells it whether the console added the server. The block is
// mapped only in the launcher's turn, so a launcher that removes the block's name in
// its turn (no console holds it) never leaves another launcher writing into a block
// that has lost its name. Waits pass through the current clock.
#pragma once

#include <memory>
#include <optional>

#include "platform/shared_block.h"
#include "platform/sync_objects.h"
#include "platform/wait_result.h"
#include "tools/launch_request.h"

namespace vmr::tools {

inline constexpr const char* kLauncherTurnName = "CORVANE_VMR_PROXY_LAUNCHER_TURN";
inline constexpr const char* kProxyBlockLockName = "CORVANE_VMR_PROXY_BLOCK_LOCK";
inline constexpr const char* kProxyTakenName = "CORVANE_VMR_PROXY_TAKEN";

// How long the block's lock is waited for: it is only ever held for a copy.
inline constexpr long kProxyBlockLockWaitMs = 2000;

// The launcher's side, for one request.
class ProxyHandover {
 public:
  // Opens the named objects of the turn; nullptr when one of them cannot be made.
  static std::unique_ptr<ProxyHandover> Open();
  ~ProxyHandover();

  // Waits up to timeout_ms for this launcher's turn. kSignaled or kAbandoned: the
  // turn is this launcher's until the handover ends.
  platform::WaitResult TakeTurn(long timeout_ms);
  // Maps the block (creating it when no console made it), writes the request with a
  // fresh id and marks it not yet taken and its outcome pending. False when the block
  // cannot be mapped or its lock was not obtained (nothing was written). In the turn.
  bool Put(const ProxyRequest& request);
  // Waits up to timeout_ms for the console to take the request.
  platform::WaitResult WaitTaken(long timeout_ms);
  // Withdraws the request when the console has not taken it: the block is emptied
  // and a later read finds nothing. True when it was withdrawn, false when the
  // console took it after all (or the block's lock was not obtained).
  bool Withdraw();
  // The outcome the console wrote for this request (proxy::kOutcome*): pending until
  // it has, or when the block's lock was not obtained. *reason gets its reason.
  uint32_t Outcome(std::string* reason);
  // Removes the block's name, for a launcher whose console has gone: nothing is left
  // of it under the machine root. In the turn, after the request was withdrawn.
  void RemoveBlock();

 private:
  ProxyHandover() = default;
  std::unique_ptr<platform::SharedBlock> block_;
  std::unique_ptr<platform::Mutex> turn_;
  std::unique_ptr<platform::Mutex> lock_;
  std::unique_ptr<platform::Event> taken_;
  bool has_turn_ = false;
  uint32_t id_ = 0;
};

// The console's side: copies the request out of `block`, empties the block and tells
// the waiting launcher it was taken; *id gets the request's id (0 when the launcher
// gave none, or the block asked for nothing: no outcome is then written). nullopt when the block's lock could not be obtained, or its last holder
// died writing (the half-written request is emptied).
std::optional<ProxyRequest> TakeProxyRequest(platform::SharedBlock& block, uint32_t* id = nullptr);

// The console's side, once it has added the server of the request `id` or could not:
// writes the outcome (proxy::kOutcomeAdded or kOutcomeNotAdded, with the reason cut to
// its field) when the block still waits for that request's outcome. False when it
// did not (another request's, or no lock).
bool AnswerProxyRequest(platform::SharedBlock& block, uint32_t id, uint32_t outcome,
                        const std::string& reason);

}  // namespace vmr::tools
