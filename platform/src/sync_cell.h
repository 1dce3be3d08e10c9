// Internal: the mapped state of a named semaphore, event or mutex, and the folders
// under the machine root that hold them. Shared with the tests, which reach into a
// cell to play a process that dies while it holds the cell's lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace vmr::platform {

// The shared state of one named object. `lock` (a robust process-shared mutex)
// guards every field below it. Waiters sleep on the futex word `seq`, which every
// change that may release one bumps. A plain futex word rather than a
// process-shared condition variable: a process killed inside a condition wait
// leaves the condition's internal counters behind, and later broadcasts can then
// block for ever; a futex word keeps no trace of its sleepers.
struct SyncCell {
  uint32_t magic;
  uint32_t layout;  // sizeof(SyncCell): refuses a file made by another build
  uint32_t kind;
  uint32_t reserved;
  pthread_mutex_t lock;
  std::atomic<uint32_t> seq;
  std::atomic<uint32_t> sleepers;  // threads inside a futex wait (a dead one only costs wake-ups)

  // Semaphore.
  int64_t count;
  int64_t maximum;
  int32_t last_taker;  // pid of the process that took the last token
  uint64_t takes;      // tokens taken so far: the number of the last take
  uint64_t last_taker_start;      // that process's start time and pid namespace:
  uint64_t last_taker_namespace;  // a pid alone is another process once reused

  // Event. A pulse releases the waiters that registered before it: those whose
  // generation is not above `released_through` (manual reset) or, one per token,
  // not above `token_generation` (auto reset).
  uint32_t manual;
  uint32_t signaled;
  uint32_t event_waiters;
  uint64_t generation;
  uint64_t released_through;
  uint64_t token_generation;
  uint64_t tokens;

  // Mutex: the owning thread and its recursion depth (owner_tid 0: free), and the
  // owning process's start time and pid namespace.
  int32_t owner_pid;
  int32_t owner_tid;
  uint32_t recursion;
  uint64_t owner_start;
  uint64_t owner_namespace;
};

// The futex word must be a plain 32-bit word in the mapping.
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

namespace detail {

inline constexpr uint32_t kCellMagic = 0x53524d56;  // "VMRS"
enum CellKind : uint32_t { kSemaphoreKind = 1, kEventKind = 2, kMutexKind = 3 };
inline constexpr const char* kSemaphoreFolder = "sem";
inline constexpr const char* kEventFolder = "event";
inline constexpr const char* kMutexFolder = "mutex";

}  // namespace detail
}  // namespace vmr::platform
