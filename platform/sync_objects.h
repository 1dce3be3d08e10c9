// Named synchronisation objects shared between processes: semaphores, events and
// mutexes. Each lives in a small mapped file under the machine root, guarded by a
// robust process-shared pthread mutex, with waiters asleep on a futex word, so a
// process that dies while it holds one or waits on one never wedges the others, and
// one stopped (SIGSTOP) in the middle of an operation makes the others' operations
// fail (kFailed, -1, false) after about a second instead of waiting with it.
// A mutex whose holding thread ended is obtained as kAbandoned; a waiter already
// asleep notices the holder's death within about 100 ms.
//
// Handles are per process and not copyable. Interrupt() wakes only the waits made
// through that handle (they return kInterrupted) and makes later waits through it
// return kInterrupted at once; it is how a thread that waits on a named object is
// stopped cooperatively. Time-outs are in milliseconds (kInfinite: no limit) and
// pass through the current Clock (clock.h).
//
// Every member of the machine's group may write an object's file, and so cut it short.
// The process that made a semaphore or event with Create mends it where it already
// looks after it (RestoreIfCut); any other process's handle whose view lost its pages
// to the cut shares the mended object again through Rejoin.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/cut_repair.h"
#include "platform/wait_result.h"

namespace vmr::platform {

struct SyncCell;  // the mapped state; defined in the implementation

class Semaphore {
 public:
  // Creates the semaphore or opens it when it exists (`initial` and `maximum`
  // apply only to a new one). `fresh` starts it anew even when a file is left over
  // from a process that died.
  static std::unique_ptr<Semaphore> Create(const std::string& name, long initial,
                                           long maximum, bool fresh = false);
  static std::unique_ptr<Semaphore> Open(const std::string& name);
  ~Semaphore();

  // Every token taken gets a number of its own, written to *take when given.
  WaitResult Wait(long timeout_ms, uint64_t* take = nullptr);
  // 0, or -1 when the count would pass the maximum.
  int Release(long count = 1);
  long Count() const;
  // A semaphore used as a token that one process takes and another gives back
  // remembers the process that took it last. When the count is 0 and that process
  // no longer exists, the token is given back and true is returned.
  bool ReleaseIfTakerDied();
  // The holder of a one-token semaphore: while the count is 0, the process that took
  // the token last and the number of that take.
  struct Holder {
    int32_t pid = 0;
    uint64_t take = 0;
  };
  std::optional<Holder> CurrentHolder() const;
  // Gives the token back only when it is still out under take number `take`, so a
  // token given back once (or reclaimed) is never given back twice. True when given.
  bool ReleaseTake(uint64_t take);
  // For a handle made by Create: when the file was cut short or the cell overwritten,
  // makes it whole again in place as Create made it (the count `initial`, no taker),
  // and this handle shares it again with every process that opens it from now on.
  // A size check when nothing happened. Other handles always find kWhole.
  CutRepair RestoreIfCut();
  // For a handle made by Create: when the name no longer names its file (renamed or
  // removed by another process, or another file put there), puts the file back.
  CutRepair RestoreName();
  // For any handle: when this view lost its page to a cut and the object is whole
  // again, maps it again so that this process shares it once more. True when it did;
  // a flag check when nothing happened.
  bool Rejoin();
  void Interrupt();

 private:
  struct Impl;
  explicit Semaphore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Event {
 public:
  enum class Reset { kAuto, kManual };
  static std::unique_ptr<Event> Create(const std::string& name, Reset reset,
                                       bool initially_set = false);
  static std::unique_ptr<Event> Open(const std::string& name);
  ~Event();

  // Set: a manual-reset event stays set until Reset(); an auto-reset event releases
  // one waiter (or the next one that comes) and resets itself.
  void Set();
  void ResetEvent();
  // Pulse: releases the waiters present now (all of them for manual reset, one for
  // auto reset) and leaves the event reset; with no waiter it does nothing.
  void Pulse();
  WaitResult Wait(long timeout_ms);
  // As for Semaphore: made whole as Create made it (reset unless `initially_set`).
  CutRepair RestoreIfCut();
  bool Rejoin();
  void Interrupt();

 private:
  struct Impl;
  explicit Event(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Mutex {
 public:
  // Recursive: the owning thread may lock it again and unlocks it as often.
  static std::unique_ptr<Mutex> Create(const std::string& name);
  static std::unique_ptr<Mutex> Open(const std::string& name);
  ~Mutex();

  // kSignaled: obtained; kAbandoned: obtained from a holder that died (the caller
  // owns it now and should treat the guarded data with care).
  WaitResult Lock(long timeout_ms);
  void Unlock();
  void Interrupt();

 private:
  struct Impl;
  explicit Mutex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vmr::platform
