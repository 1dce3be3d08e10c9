// The event sender's wait for the command server's console table. The two daemons
// are started together (`cmdserver & evtsender &`, or by the service manager in any
// order), so the event sender may look before the command server has made the table
// and its semaphore; it looks again, a slice apart, within a bound, and gives up only
// then. A stop asked for meanwhile ends the wait within a slice.
//
// What a caller may rely on: every pause goes through the current clock
// (platform/clock.h); `waiting` is called once, when the first look finds no table;
// errno is that of the last look that failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "rpc/server/console_table.h"

namespace vmr::rpc {

struct ConsoleTableWait {
  std::chrono::seconds bound{0};          // how long to go on looking in all
  std::chrono::milliseconds slice{100};   // between looks; a stop is seen within it
  std::function<bool()> stop_requested;   // none: nothing stops the wait
  std::function<void()> waiting;          // none: the wait goes unsaid
  // Whether the table's owner (the command server) runs: a table that one left behind
  // (it ended, or failed to start) is waited on until one runs. None: not asked.
  std::function<bool()> owner_runs;
};

// The opened table, once its owner runs; nullptr when the bound passed (*status: the last look's status
// from ConsoleTable::Open) or a stop was asked for (*stopped true).
std::unique_ptr<ConsoleTable> WaitForConsoleTable(const ConsoleTableWait& wait, uint32_t* status,
                                                  bool* stopped);

}  // namespace vmr::rpc
