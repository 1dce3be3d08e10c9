#include "platform/src/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vmr::platform::detail {
namespace {

// Mappings a process holds at once: its blocks, the cells of its semaphores, events
// and mutexes, and for a moment the window counter.
constexpr size_t kSlots = 4096;
// A slot being filled: never a mapping's address.
constexpr uintptr_t kFilling = 1;

struct Slot {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> size{0};
  std::atomic<bool> replaced{false};  // a page was given zero memory
};

static_assert(std::atomic<bool>::is_always_lock_free);

Slot g_slots[kSlots];
struct sigaction g_previous {};
uintptr_t g_page = 4096;
std::once_flag g_installed;

// Only atomics, sigaction, the previous handler and mmap: mmap is not on POSIX's list
// of async-signal-safe calls, but on Linux it is the bare system call, which is.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    const uintptr_t start = slot.start.load(std::memory_order_acquire);
    if (start <= kFilling || address < start) continue;
    if (address - start >= slot.size.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(address & ~(g_page - 1));
    if (::mmap(page, g_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
               0) != MAP_FAILED) {
      // A store to a lock-free atomic is safe in a handler.
      slot.replaced.store(true, std::memory_order_release);
      return;  // the touch is made again, on the new page
    }
    break;
  }
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(signal, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
  } else {
    // The fault comes again on return, and ends the process as it would have.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
  }
}

void Install() {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) g_page = static_cast<uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace

void GuardMapping(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  std::call_once(g_installed, Install);
  for (Slot& slot : g_slots) {
    uintptr_t empty = 0;
    if (!slot.start.compare_exchange_strong(empty, kFilling, std::memory_order_acq_rel)) continue;
    slot.size.store(size, std::memory_order_release);
    slot.replaced.store(false, std::memory_order_release);
    slot.start.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
    return;
  }
}

void UnguardMapping(void* data) {
  const auto start = reinterpret_cast<uintptr_t>(data);
  if (start <= kFilling) return;
  for (Slot& slot : g_slots) {
    uintptr_t held = start;
    if (!slot.start.compare_exchange_strong(held, kFilling, std::memory_order_acq_rel)) continue;
    slot.size.store(0, std::memory_order_release);
    slot.start.store(0, std::memory_order_release);
    return;
  }
}

bool TakeReplaced(void* data) {
  const auto start = reinterpret_cast<uintptr_t>(data);
  if (start <= kFilling) return false;
  for (Slot& slot : g_slots) {
    if (slot.start.load(std::memory_order_acquire) != start) continue;
    return slot.replaced.exchange(false, std::memory_order_acq_rel);
  }
  return false;
}

}  // namespace vmr::platform::detail
