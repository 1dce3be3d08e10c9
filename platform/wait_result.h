#pragma once

namespace vmr::platform {

// What a wait on a named object ended with.
enum class WaitResult {
  kSignaled,     // obtained / signalled
  kTimedOut,     // the time-out passed first
  kAbandoned,    // a mutex whose holder died: it is now owned by the caller
  kInterrupted,  // Interrupt() was called on this handle (cooperative stop)
  kFailed,       // the handle is closed or the object is broken
};

// Time-out meaning "wait without limit".
inline constexpr long kInfinite = -1;

}  // namespace vmr::platform
