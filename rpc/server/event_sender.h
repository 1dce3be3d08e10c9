// The event sender's fan-out: each event of the service goes to every console that
// the command server lists as active, by TEV procedure 1 (SendEv_V1) to the
// console's event relay.
//
// Each console gets the event within the sender's bound (the call time-out, 25 s):
// a failed try is tried again while the error routine allows (a few tries, while
// time is left), and only when the last try could not even reach the console's
// relay is the console dropped from the active table; a call that fails on an
// opened client drops nothing. The consoles of one event are called side by side,
// so a console that cannot be reached delays none of the others; the next event
// goes out once every console has had this one, so each console gets the events in
// order. The table's semaphore is held only while an entry is read or changed,
// never during a call. Runs on the client library's event thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <rpc/rpc.h>

#include "rpc/server/console_table.h"

namespace vmr::rpc {

// Sends one record on an opened client, waiting up to `timeout` for the answer; the
// call's status, or the runtime's failure (16 for a missing client). Failures are
// written to standard error.
uint32_t SendEvent(CLIENT* client, const uint8_t* record,
                   std::chrono::milliseconds timeout = std::chrono::seconds(25));

// The error routine asked after a failed try: whether another may follow, given
// the tries made and the time left of the sender's bound.
bool MayTryAgain(int tries, std::chrono::milliseconds left);

// What became of one event for one console.
enum class Delivery { kDelivered, kCallFailed, kUnreachable };

// Sends `record` to the event relay on `host` within `bound`, trying again while
// MayTryAgain allows. A relay that answers 0x2001C (it could not hand the event to
// its console: none registered, or the console's queue is full) has not delivered
// it: the event is offered again after a short pause, and kCallFailed (the console
// stays active) when it was never taken within the bound.
Delivery SendToConsole(const std::string& host, const uint8_t* record,
                       std::chrono::milliseconds bound);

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
  std::chrono::milliseconds bound_;
  uint64_t sent_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace vmr::rpc
