/*
 * Looks for the console table again and again, a slice apart, until it opens with its owner
 * running, a stop is asked for, or the bound passes.
 */
#include "rpc/server/console_table_wait.h"

#include <cerrno>

#include "platform/clock.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc {

std::unique_ptr<ConsoleTable> WaitForConsoleTable(const ConsoleTableWait& wait, uint32_t* status,
                                                  bool* stopped) {
  *stopped = false;
  platform::Clock& clock = platform::CurrentClock();
  const auto deadline = clock.Now() + wait.bound;
  for (bool first = true;; first = false) {
    errno = 0;
    if (auto table = ConsoleTable::Open(status)) {
      if (!wait.owner_runs || wait.owner_runs()) return table;
      *status = kStatusBlockNotOpened;
      errno = ESRCH;  // the table is there, its owner is not
    }
    // Saved because the callbacks and the sleep below may change errno.
    const int looked = errno;
    if (first && wait.waiting) wait.waiting();
    if (wait.stop_requested && wait.stop_requested()) {
      *stopped = true;
      errno = looked;
      return nullptr;
    }
    // This is checked after the look, so a zero bound still gives one look.
    if (clock.Now() >= deadline) {
      errno = looked;
      return nullptr;
    }
    clock.Sleep(wait.slice);
  }
}

}  // namespace vmr::rpc
