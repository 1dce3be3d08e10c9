#include "platform/sync_objects.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/machine_root.h"
#include "platform/event_log.h"
#include "platform/src/deadline.h"
#include "platform/src/holder_mark.h"
#include "platform/src/mapped_file.h"
#include "platform/src/mapping_guard.h"
#include "platform/src/sync_cell.h"

namespace vmr::platform {

namespace {

using detail::CellKind;
using detail::kCellMagic;
using detail::kEventFolder;
using detail::kEventKind;
using detail::kMutexFolder;
using detail::kMutexKind;
using detail::kSemaphoreFolder;
using detail::kSemaphoreKind;

// A mutex waiter looks this often whether the owner died.
constexpr Clock::Duration kOwnerCheckPeriod{100};

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

pid_t ThisThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The state letter of /proc/<path>/stat, or 0 when it cannot be read.
char ProcState(const std::string& stat_path) {
  std::ifstream in(stat_path);
  std::string line;
  if (!std::getline(in, line)) return 0;
  size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return 0;
  return line[paren + 2];
}

detail::HolderMark TakerOf(const SyncCell* cell) {
  return {cell->last_taker, cell->last_taker_start, cell->last_taker_namespace};
}

detail::HolderMark OwnerOf(const SyncCell* cell) {
  return {cell->owner_pid, cell->owner_start, cell->owner_namespace};
}

// Says once per process, object and holder that a holder's life cannot be seen from
// here, so what it holds is left to it. Never destroyed: a thread may still look at a
// holder while the process ends.
void ReportUnknowableHolder(const std::filesystem::path& object, const detail::HolderMark& mark,
                            const char* what) {
  static auto* mutex = new std::mutex;
  static auto* reported = new std::set<std::string>;
  const std::string text = object.string() + ": " + what + " " + detail::DescribeHolder(mark) +
                           ", whose life cannot be seen from this process; it is left to it";
  {
    std::lock_guard lock(*mutex);
    if (!reported->insert(text).second) return;
  }
  ReportEvent("", EventType::kWarning, text);
}

bool ThreadGone(pid_t pid, pid_t tid) {
  if (pid <= 0 || tid <= 0) return false;
  if (::syscall(SYS_tgkill, pid, tid, 0) != 0 && errno == ESRCH) return true;
  char state =
      ProcState("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  return state == 'Z' || state == 'X';
}

bool InitCell(SyncCell* cell, CellKind kind) {
  new (cell) SyncCell{};
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(&cell->lock, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  cell->generation = 1;
  cell->kind = kind;
  cell->layout = sizeof(SyncCell);
  if (ok) cell->magic = kCellMagic;  // without it nobody will use the cell
  return ok;
}

bool CellValid(const detail::Mapping& m, CellKind kind) {
  if (m.size < sizeof(SyncCell)) return false;
  const auto* cell = reinterpret_cast<const SyncCell*>(m.data);
  return cell->magic == kCellMagic && cell->layout == sizeof(SyncCell) && cell->kind == kind;
}

// Maps the object's cell: opens a valid existing one, otherwise creates it (or
// replaces an unusable leftover) with `setup` applied to the new cell.
template <typename Setup>
detail::Mapping CreateCell(const char* folder, const std::string& name, CellKind kind,
                           bool fresh, Setup setup) {
  auto init = [&](uint8_t* data) {
    auto* cell = reinterpret_cast<SyncCell*>(data);
    if (InitCell(cell, kind)) setup(cell);
  };
  auto path = ObjectPath(folder, name);
  detail::CreateOptions options;
  options.replace = fresh;
  options.min_existing = sizeof(SyncCell);
  options.keep_descriptor = true;  // to mend the file when it is cut short
  bool existed = false;
  detail::Mapping m = detail::CreateMapping(path, sizeof(SyncCell), init, options, &existed);
  if ((!m && m.error == EINVAL) || (m && !CellValid(m, kind))) {
    // A file too short or not a cell of this kind (a leftover of another build):
    // nobody can be using it as this object.
    detail::Unmap(m);
    options.replace = true;
    m = detail::CreateMapping(path, sizeof(SyncCell), init, options, &existed);
  }
  if (m && !CellValid(m, kind)) detail::Unmap(m);
  return m;
}

detail::Mapping OpenCell(const char* folder, const std::string& name, CellKind kind) {
  detail::Mapping m = detail::OpenMapping(ObjectPath(folder, name), sizeof(SyncCell));
  if (m && !CellValid(m, kind)) detail::Unmap(m);
  return m;
}

// Whether the cell at the start of the file `fd` is whole: long enough and still a cell
// of this kind. Read through the file, so that a cut never touches the mapping.
bool FileCellWhole(int fd, CellKind kind) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < sizeof(SyncCell)) return false;
  uint32_t head[3] = {};
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  return head[0] == kCellMagic && head[1] == sizeof(SyncCell) && head[2] == kind;
}

// How long a process waits for a cell's lock held by another that has stopped.
constexpr std::chrono::milliseconds kCellLockBound{1000};

// One handle's view of a cell.
struct Handle {
  detail::Mapping mapping;  // a handle made by Create keeps the file open
  SyncCell* cell = nullptr;
  std::atomic<bool> interrupted{false};
  std::filesystem::path path;
  CellKind kind;
  // How Create set the cell up; empty for a handle made by Open.
  std::function<void(SyncCell*)> setup;
  // This view lost a page to a cut and does not share the object yet.
  std::atomic<bool> detached{false};

  Handle(detail::Mapping m, std::filesystem::path file, CellKind cell_kind,
         std::function<void(SyncCell*)> made_as = {})
      : mapping(m),
        cell(reinterpret_cast<SyncCell*>(m.data)),
        path(std::move(file)),
        kind(cell_kind),
        setup(std::move(made_as)) {}
  ~Handle() { detail::Unmap(mapping); }

  // The file is mended through the descriptor Create kept, in place: a process that
  // has it mapped and has not touched it since the cut shares it again untouched.
  CutRepair RestoreIfCut() {
    if (mapping.fd < 0 || !setup) return CutRepair::kWhole;
    if (FileCellWhole(mapping.fd, kind)) {
      Rejoin();
      return CutRepair::kWhole;
    }
    detached = true;
    SyncCell fresh;
    if (!InitCell(&fresh, kind)) return CutRepair::kFailed;
    setup(&fresh);
    if (::pwrite(mapping.fd, &fresh, sizeof fresh, 0) != static_cast<ssize_t>(sizeof fresh) ||
        !detail::MapOver(mapping.data, mapping.size, mapping.fd)) {
      return CutRepair::kFailed;
    }
    detached = false;
    // Sleepers in other processes find the cell as it is now.
    Futex(&cell->seq, FUTEX_WAKE, INT_MAX, nullptr);
    return CutRepair::kRestored;
  }

  // For a handle made by Create: its file back under its name when the name was taken.
  CutRepair RestoreName() {
    if (mapping.fd < 0 || !setup) return CutRepair::kWhole;
    const int named = detail::RestoreName(mapping.fd, path);
    return named == 0 ? CutRepair::kWhole : named > 0 ? CutRepair::kRestored : CutRepair::kFailed;
  }

  // The owner maps its own file again; another handle the file now under the name,
  // which a restarted owner may have made anew.
  bool Rejoin() {
    if (!detached && !detail::TakeReplaced(mapping.data)) return false;
    detached = true;
    bool joined = false;
    if (mapping.fd >= 0) {
      joined = FileCellWhole(mapping.fd, kind) &&
               detail::MapOver(mapping.data, mapping.size, mapping.fd);
    } else {
      detail::Mapping now = detail::OpenMapping(path, sizeof(SyncCell), true);
      joined = now && CellValid(now, kind) && detail::MapOver(mapping.data, mapping.size, now.fd);
      detail::Unmap(now);
    }
    if (joined) detached = false;
    return joined;
  }

  // Takes the cell's lock; a holder that died inside it leaves the fields as they
  // were, and every update below is complete before it can be seen. The lock is held
  // for a few instructions only; a holder stopped inside it (SIGSTOP) makes the others
  // fail after kCellLockBound rather than stop with it.
  bool Lock() {
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(kCellLockBound.count() / 1000);
    until.tv_nsec += static_cast<long>(kCellLockBound.count() % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_nsec -= 1000000000L;
      ++until.tv_sec;
    }
    int rc = pthread_mutex_clocklock(&cell->lock, CLOCK_MONOTONIC, &until);
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&cell->lock);
    return rc == 0;
  }
  void Unlock() { pthread_mutex_unlock(&cell->lock); }

  // Called with the lock held after a change that may release waiters.
  void Bump() { cell->seq.fetch_add(1, std::memory_order_seq_cst); }
  // Called after Unlock().
  void WakeAll() {
    if (cell->sleepers.load(std::memory_order_seq_cst) != 0) {
      Futex(&cell->seq, FUTEX_WAKE, INT_MAX, nullptr);
    }
  }

  void Interrupt() {
    interrupted.store(true, std::memory_order_seq_cst);
    // Every sleeper on the object wakes; those of other handles find their
    // predicate unchanged and sleep again.
    cell->seq.fetch_add(1, std::memory_order_seq_cst);
    Futex(&cell->seq, FUTEX_WAKE, INT_MAX, nullptr);
  }

  // Waits until `try_take` (called with the lock held) returns a result, the
  // time-out passes or the handle is interrupted. `max_slice` bounds each sleep
  // (0: none) for predicates that must be looked at again without a wake-up.
  template <typename TryTake>
  WaitResult WaitFor(long timeout_ms, Clock::Duration max_slice, TryTake&& try_take) {
    const detail::Deadline deadline(timeout_ms);
    for (;;) {
      if (interrupted.load(std::memory_order_seq_cst)) return WaitResult::kInterrupted;
      if (!Lock()) return WaitResult::kFailed;
      std::optional<WaitResult> taken = try_take(cell);
      uint32_t seen = cell->seq.load(std::memory_order_seq_cst);
      Unlock();
      if (taken) return *taken;
      // Looked at after `seen`: an Interrupt() after this point changes seq, so
      // the futex wait below returns at once.
      if (interrupted.load(std::memory_order_seq_cst)) return WaitResult::kInterrupted;

      Clock::Duration slice{-1};
      if (const std::optional<Clock::Duration> left = deadline.Left()) {
        if (left->count() == 0) return WaitResult::kTimedOut;
        slice = deadline.clock().RealWait(*left);
      }
      if (max_slice.count() > 0 && (slice.count() < 0 || slice > max_slice)) slice = max_slice;
      timespec ts{};
      const timespec* tp = nullptr;
      if (slice.count() >= 0) {
        ts.tv_sec = static_cast<time_t>(slice.count() / 1000);
        ts.tv_nsec = static_cast<long>(slice.count() % 1000) * 1000000L;
        tp = &ts;
      }
      cell->sleepers.fetch_add(1, std::memory_order_seq_cst);
      Futex(&cell->seq, FUTEX_WAIT, seen, tp);
      cell->sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
  }
};

}  // namespace

// ---------------------------------------------------------------- Semaphore

struct Semaphore::Impl : Handle {
  using Handle::Handle;
};

Semaphore::Semaphore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Semaphore::~Semaphore() = default;

std::unique_ptr<Semaphore> Semaphore::Create(const std::string& name, long initial,
                                             long maximum, bool fresh) {
  if (maximum < 1 || initial < 0 || initial > maximum) return nullptr;
  auto setup = [initial, maximum](SyncCell* cell) {
    cell->count = initial;
    cell->maximum = maximum;
  };
  detail::Mapping m = CreateCell(kSemaphoreFolder, name, kSemaphoreKind, fresh, setup);
  if (!m) return nullptr;
  return std::unique_ptr<Semaphore>(new Semaphore(std::make_unique<Impl>(
      m, ObjectPath(kSemaphoreFolder, name), kSemaphoreKind, setup)));
}

std::unique_ptr<Semaphore> Semaphore::Open(const std::string& name) {
  detail::Mapping m = OpenCell(kSemaphoreFolder, name, kSemaphoreKind);
  if (!m) return nullptr;
  return std::unique_ptr<Semaphore>(new Semaphore(
      std::make_unique<Impl>(m, ObjectPath(kSemaphoreFolder, name), kSemaphoreKind)));
}

WaitResult Semaphore::Wait(long timeout_ms, uint64_t* take) {
  const detail::HolderMark self = detail::ThisProcessMark();
  return impl_->WaitFor(timeout_ms, Clock::Duration{0},
                        [take, &self](SyncCell* cell) -> std::optional<WaitResult> {
                          if (cell->count <= 0) return std::nullopt;
                          --cell->count;
                          cell->last_taker = self.pid;
                          cell->last_taker_start = self.start_ticks;
                          cell->last_taker_namespace = self.pid_namespace;
                          ++cell->takes;
                          if (take != nullptr) *take = cell->takes;
                          return WaitResult::kSignaled;
                        });
}

int Semaphore::Release(long count) {
  if (count <= 0) return -1;
  if (!impl_->Lock()) return -1;
  SyncCell* cell = impl_->cell;
  bool ok = cell->count >= 0 && count <= cell->maximum - cell->count;
  if (ok) {
    cell->count += count;
    impl_->Bump();
  }
  impl_->Unlock();
  if (ok) impl_->WakeAll();
  return ok ? 0 : -1;
}

long Semaphore::Count() const {
  if (!impl_->Lock()) return 0;
  long count = static_cast<long>(impl_->cell->count);
  impl_->Unlock();
  return count;
}

bool Semaphore::ReleaseIfTakerDied() {
  if (!impl_->Lock()) return false;
  SyncCell* cell = impl_->cell;
  const detail::HolderMark taker = TakerOf(cell);
  const bool out = cell->count == 0 && cell->maximum >= 1;
  const detail::HolderLife life = out ? detail::JudgeHolder(taker) : detail::HolderLife::kAlive;
  const bool give_back = life == detail::HolderLife::kGone;
  if (give_back) {
    cell->count = 1;
    cell->last_taker = 0;
    cell->last_taker_start = 0;
    cell->last_taker_namespace = 0;
    impl_->Bump();
  }
  impl_->Unlock();
  if (give_back) impl_->WakeAll();
  if (life == detail::HolderLife::kUnknowable && taker.pid > 0) {
    ReportUnknowableHolder(impl_->path, taker, "the token was taken by");
  }
  return give_back;
}

std::optional<Semaphore::Holder> Semaphore::CurrentHolder() const {
  if (!impl_->Lock()) return std::nullopt;
  const SyncCell* cell = impl_->cell;
  std::optional<Holder> holder;
  if (cell->count == 0 && cell->maximum == 1) holder = Holder{cell->last_taker, cell->takes};
  impl_->Unlock();
  return holder;
}

bool Semaphore::ReleaseTake(uint64_t take) {
  if (!impl_->Lock()) return false;
  SyncCell* cell = impl_->cell;
  const bool give_back = cell->count == 0 && cell->maximum == 1 && cell->takes == take;
  if (give_back) {
    cell->count = 1;
    impl_->Bump();
  }
  impl_->Unlock();
  if (give_back) impl_->WakeAll();
  return give_back;
}

CutRepair Semaphore::RestoreIfCut() { return impl_->RestoreIfCut(); }
CutRepair Semaphore::RestoreName() { return impl_->RestoreName(); }
bool Semaphore::Rejoin() { return impl_->Rejoin(); }
void Semaphore::Interrupt() { impl_->Interrupt(); }

// ---------------------------------------------------------------- Event

struct Event::Impl : Handle {
  using Handle::Handle;
};

Event::Event(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Event::~Event() = default;

std::unique_ptr<Event> Event::Create(const std::string& name, Reset reset, bool initially_set) {
  auto setup = [reset, initially_set](SyncCell* cell) {
    cell->manual = reset == Reset::kManual ? 1 : 0;
    cell->signaled = initially_set ? 1 : 0;
  };
  detail::Mapping m = CreateCell(kEventFolder, name, kEventKind, false, setup);
  if (!m) return nullptr;
  return std::unique_ptr<Event>(
      new Event(std::make_unique<Impl>(m, ObjectPath(kEventFolder, name), kEventKind, setup)));
}

std::unique_ptr<Event> Event::Open(const std::string& name) {
  detail::Mapping m = OpenCell(kEventFolder, name, kEventKind);
  if (!m) return nullptr;
  return std::unique_ptr<Event>(
      new Event(std::make_unique<Impl>(m, ObjectPath(kEventFolder, name), kEventKind)));
}

void Event::Set() {
  if (!impl_->Lock()) return;
  impl_->cell->signaled = 1;
  impl_->Bump();
  impl_->Unlock();
  impl_->WakeAll();
}

void Event::ResetEvent() {
  if (!impl_->Lock()) return;
  impl_->cell->signaled = 0;
  impl_->Unlock();
}

void Event::Pulse() {
  if (!impl_->Lock()) return;
  SyncCell* cell = impl_->cell;
  bool release = cell->event_waiters > 0;
  if (release) {
    if (cell->manual != 0) {
      cell->released_through = cell->generation;
    } else {
      cell->token_generation = cell->generation;
      cell->tokens = std::min<uint64_t>(cell->tokens + 1, cell->event_waiters);
    }
    ++cell->generation;
    impl_->Bump();
  }
  cell->signaled = 0;
  impl_->Unlock();
  if (release) impl_->WakeAll();
}

WaitResult Event::Wait(long timeout_ms) {
  bool registered = false;
  uint64_t my_generation = 0;
  WaitResult result = impl_->WaitFor(
      timeout_ms, Clock::Duration{0}, [&](SyncCell* cell) -> std::optional<WaitResult> {
        if (cell->signaled != 0) {
          if (cell->manual == 0) cell->signaled = 0;
        } else if (!registered) {
          registered = true;
          my_generation = cell->generation;
          ++cell->event_waiters;
          return std::nullopt;
        } else if (cell->manual != 0 && my_generation <= cell->released_through) {
        } else if (cell->manual == 0 && cell->tokens > 0 &&
                   my_generation <= cell->token_generation) {
          --cell->tokens;
        } else {
          return std::nullopt;
        }
        if (registered && cell->event_waiters > 0) --cell->event_waiters;
        registered = false;
        return WaitResult::kSignaled;
      });
  if (registered && impl_->Lock()) {
    if (impl_->cell->event_waiters > 0) --impl_->cell->event_waiters;
    impl_->Unlock();
  }
  return result;
}

CutRepair Event::RestoreIfCut() { return impl_->RestoreIfCut(); }
bool Event::Rejoin() { return impl_->Rejoin(); }
void Event::Interrupt() { impl_->Interrupt(); }

// ---------------------------------------------------------------- Mutex

struct Mutex::Impl : Handle {
  using Handle::Handle;
};

Mutex::Mutex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Mutex::~Mutex() = default;

std::unique_ptr<Mutex> Mutex::Create(const std::string& name) {
  detail::Mapping m = CreateCell(kMutexFolder, name, kMutexKind, false, [](SyncCell*) {});
  if (!m) return nullptr;
  return std::unique_ptr<Mutex>(
      new Mutex(std::make_unique<Impl>(m, ObjectPath(kMutexFolder, name), kMutexKind)));
}

std::unique_ptr<Mutex> Mutex::Open(const std::string& name) {
  detail::Mapping m = OpenCell(kMutexFolder, name, kMutexKind);
  if (!m) return nullptr;
  return std::unique_ptr<Mutex>(
      new Mutex(std::make_unique<Impl>(m, ObjectPath(kMutexFolder, name), kMutexKind)));
}

WaitResult Mutex::Lock(long timeout_ms) {
  const detail::HolderMark self = detail::ThisProcessMark();
  const pid_t tid = ThisThread();
  std::optional<detail::HolderMark> unknowable;
  // The owner's death wakes nobody, so a waiter looks at it now and then.
  const WaitResult result = impl_->WaitFor(
      timeout_ms, kOwnerCheckPeriod, [&](SyncCell* cell) -> std::optional<WaitResult> {
        WaitResult taken = WaitResult::kSignaled;
        if (cell->owner_tid == tid && detail::IsThisProcess(OwnerOf(cell))) {
          if (cell->recursion == UINT32_MAX) return WaitResult::kFailed;
          ++cell->recursion;
          return taken;
        }
        if (cell->owner_tid != 0) {
          switch (detail::JudgeHolder(OwnerOf(cell))) {
            case detail::HolderLife::kUnknowable:
              unknowable = OwnerOf(cell);
              return std::nullopt;
            case detail::HolderLife::kAlive:
              if (!ThreadGone(cell->owner_pid, cell->owner_tid)) return std::nullopt;
              break;
            case detail::HolderLife::kGone:
              break;
          }
          taken = WaitResult::kAbandoned;
        }
        cell->owner_pid = self.pid;
        cell->owner_tid = static_cast<int32_t>(tid);
        cell->owner_start = self.start_ticks;
        cell->owner_namespace = self.pid_namespace;
        cell->recursion = 1;
        return taken;
      });
  if (result != WaitResult::kSignaled && result != WaitResult::kAbandoned && unknowable) {
    ReportUnknowableHolder(impl_->path, *unknowable, "the mutex is held by");
  }
  return result;
}

void Mutex::Unlock() {
  if (!impl_->Lock()) return;
  SyncCell* cell = impl_->cell;
  bool released = false;
  if (cell->owner_tid == ThisThread() && detail::IsThisProcess(OwnerOf(cell)) &&
      cell->recursion > 0) {
    if (--cell->recursion == 0) {
      cell->owner_tid = 0;
      cell->owner_pid = 0;
      cell->owner_start = 0;
      cell->owner_namespace = 0;
      released = true;
      impl_->Bump();
    }
  }
  impl_->Unlock();
  if (released) impl_->WakeAll();
}

void Mutex::Interrupt() { impl_->Interrupt(); }

}  // namespace vmr::platform
