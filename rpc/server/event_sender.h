// The event sender's fan-out: each event of the service goes to every console that
// the command server lists as active, by TEV procedure 1 (SendEv_V1) to the
// console's event relay. A console to which no client can be opened is dropped from
// the active table; a call that fails on an opened client drops nothing. Consoles
// are called one after another; the table's semaphore is held only while an entry
// is read or changed, never during a call. Runs on the client library's event
// thread.
#pragma once

#include <chrono>
#include <cstdint>

#include <rpc/rpc.h>

#include "rpc/server/console_table.h"

namespace vmr::rpc {

// Sends one record on an opened client; the call's status, or the runtime's failure
// (16 for a missing client). Failures are written to standard error.
uint32_t SendEvent(CLIENT* client, const uint8_t* record);

class EventSender {
 public:
  explicit EventSender(ConsoleTable* consoles,
                       std::chrono::seconds call_timeout = std::chrono::seconds(25));

  // One event (kEventSize bytes): records its number as the last event, then calls
  // every active console.
  void Fanout(const uint8_t* event);

  // Counters for tests and the benchmark.
  uint64_t sent() const { return sent_; }
  uint64_t dropped() const { return dropped_; }

 private:
  ConsoleTable* consoles_;
  std::chrono::seconds call_timeout_;
  uint64_t sent_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace vmr::rpc
