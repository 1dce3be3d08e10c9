// The event sender's fan-out: each event of the service goes to every console that
// the command server lists as active, by TEV procedure 1 (SendEv_V1) to the
// console's event relay.
//
// Each console gets the event within the sender's bound (the call time-out, 25 s):
// a failed try is tried again while the error routine allows (a few tries, while
// time is left). A console whose relay could not even be reached stays listed and is
// owed the events it missed: it is tried again in the background, a second after the
// failure, then twice as long each time (at most kOwedMaxPause), with the newest
// event it missed (its console reads the earlier ones from the service's log when
// that one arrives). Meanwhile the new events are not called to it; once it takes the
// owed event, it gets them as the others do. Only a console that stays out of reach
// for kOwedKeep is dropped from the active table. A call that fails on an opened
// client drops nothing.
//
// The consoles of one event are called side by side, so a console that cannot be
// reached delays none of the others; the next event goes out once every console has
// had this one, so each console gets the events in order. The table's last-event
// word names an event only once every listed console took it (or is owed a later
// one): a sender that ends before then leaves its successor the events to send again.
// The table's semaphore is held only while an entry is read or changed, never during
// a call. Fanout runs on the client library's event thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <rpc/rpc.h>

#include "platform/clock.h"
#include "rpc/server/console_table.h"
#include "rpc/wire/call_cancel.h"
#include "rpc/wire/tev_protocol.h"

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
// Once `cancel` is cancelled the port lookup, connection, call or pause under way ends
// within moments, and the event counts as kUnreachable (not known to be delivered).
Delivery SendToConsole(const std::string& host, const uint8_t* record,
                       std::chrono::milliseconds bound, CallCancel* cancel = nullptr);

// A text from a peer (a console's address) as it may go to a log: bytes that are not
// printable ASCII are written as \xNN.
std::string PrintableText(const std::string& text);

// A console that could not be reached goes on being tried for this long before it is
// dropped.
inline constexpr std::chrono::seconds kOwedKeep{60};
// The longest pause between two tries of a console that could not be reached.
inline constexpr std::chrono::seconds kOwedMaxPause{10};
inline constexpr std::chrono::seconds kOwedFirstPause{1};

class EventSender {
 public:
  explicit EventSender(ConsoleTable* consoles,
                       std::chrono::seconds call_timeout = std::chrono::seconds(25));
  // Stops trying the consoles it owes events (Stop, then the retries' thread ends).
  ~EventSender();
  EventSender(const EventSender&) = delete;
  EventSender& operator=(const EventSender&) = delete;

  // Ends every wait on a console at once, in Fanout and in the retries alike, and
  // starts no further try: an event cut short stays owed (the last-event word does
  // not pass it). Any thread; the program's stop calls it.
  void Stop();

  // One event (kEventSize bytes): calls every active console, then records its
  // number as the last event when every listed console has it (see above).
  void Fanout(const uint8_t* event);

  // `write` is told the identity of the service's event log each time the last-event
  // word starts counting in another one (`known`: the one it counts in now, if known).
  void OnSentLog(std::optional<uint32_t> known, std::function<void(uint32_t)> write);

  // Counters for tests and the benchmark.
  uint64_t sent() const { return sent_; }
  uint64_t dropped() const { return dropped_; }
  // The consoles owed an event now.
  size_t owed() const;

 private:
  // A console that could not be reached, and the newest event it missed.
  struct Owed {
    EventTarget target;
    std::array<uint8_t, kTevRecordSize> record{};
    uint32_t first_missed = 0;
    uint32_t log = 0;  // the identity of the log first_missed counts in
    platform::Clock::TimePoint unreachable_since{};
    platform::Clock::TimePoint next_try{};
    std::chrono::milliseconds pause{kOwedFirstPause};
    bool trying = false;
  };
  // The active entry's index (the entry's bytes, kept in the target, tell whether
  // another console was put there since).
  using OwedKey = size_t;

  void RetryLoop();
  // One try of an owed console (the lock is not held).
  void TryOwed(OwedKey key, Owed copy);
  // With mu_ held: the last-event word as the consoles stand.
  void NoteLastEvent();

  ConsoleTable* consoles_;
  std::chrono::milliseconds bound_;
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> dropped_{0};

  // Guards owed_, newest_ and every use of the table (used from one thread at a
  // time).
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::map<OwedKey, Owed> owed_;
  uint32_t newest_ = 0;
  uint32_t newest_log_ = 0;
  bool have_newest_ = false;
  std::optional<uint32_t> written_log_;
  std::function<void(uint32_t)> write_log_;
  bool stopping_ = false;
  CallCancel cancel_;
  std::thread retry_;
};
}  // namespace vmr::rpc
