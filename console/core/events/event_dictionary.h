// The event dictionary (slot 11) and the per-server request queue built on it.
// Events reach the console pushed (AcceptPushedEvent, from the event slots) or
// pulled from the service (commands 51 and 52); both wait in the pending list. A
// poll of 100 ms renumbers them per server, fetches the events that were missed,
// delivers them in ascending number to the elements they concern, stores them (its
// observers are told with 0x20001) and re-reads configurations that the events
// declared stale. The console's own connection-lost and connection-restored events
// are delivered at once.
//
// What a caller may rely on:
// - Events are renumbered per server: a restarted event log (new identity word)
//   continues above the highest number given so far and marks the configuration
//   stale. The console's numbers stay within 1 to kMaxEventNumber and never wrap
//   round onto numbers held already: a number that would (a service number near the
//   top, whatever a damaged or hostile server sends) starts the server's numbering
//   again, its held events leaving the dictionary (the event list keeps them), and
//   the event log says so.
// - Whether an event is newer than the server's event cursor is decided by its
//   number, never by its time in seconds.
// - After a lost connection every event the console had not had is read, from the
//   highest number it holds for the server (from the start of an event log begun
//   anew); events the server no longer keeps are reported as missed in the log.
// - An event that arrives twice is delivered once (while it is among the server's
//   kMaxHeldEvents newest ones held); while the store is busy every queued event
//   stays queued; those of a server whose session cannot be opened are fetched
//   again once it answers.
// - At most kMaxPendingEvents pushed events wait (what the poll cannot deliver yet:
//   the store is busy, a session does not open). A server's event pushed beyond
//   that, and every later one of that server, is left in the service's log and read
//   from there, in order, once the queue has room again: memory stays flat and
//   nothing is lost.
// - The dictionary owns every queued event; all of it runs on the console's
//   user-interface thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "console/core/events/event_element.h"
#include "console/core/model/element_dictionary.h"

namespace vmr::console {

class RSystemElement;
class RTimerList;

inline constexpr int32_t kPollTickMs = 100;
// The dictionary holds at most this many delivered events of one server (the oldest
// go first): enough to know an event that arrives twice.
inline constexpr size_t kMaxHeldEvents = 2048;
// The console's event numbers are the element part of keys (signed 32-bit).
inline constexpr uint32_t kMaxEventNumber = 0x7FFFFFFF;
// A poll pulls at most this many events of one server per tick (local-only build, and
// the events left in a service's log).
inline constexpr int kMaxPullPerTick = 256;
// Pushed events that may wait in the pending list; beyond it they are left in their
// server's log (a walk back over missed events may add up to 1,024 more at once).
inline constexpr size_t kMaxPendingEvents = 2048;

// Which element of a server a delivered event concerns.
enum class EventIndex { kNone, kLogical, kPhysical, kServer, kJob };
// What the event means for the server's job, beside its element target.
enum class JobStep {
  kNone,
  kStarted,  // refresh the job, or create it when unknown
  kEnded,    // the job's end is announced; a one-time job leaves its server
  kCreated,  // create the job when unknown, else hand it the event
};
struct DeliveryRoute {
  int32_t type = kTypeNone;  // element type of the target; kTypeNone: no target
  EventIndex index = EventIndex::kNone;
  bool upward = false;
  JobStep job = JobStep::kNone;
};
// The element an event of `category` and `status` is handed to.
DeliveryRoute RouteOf(uint16_t category, uint16_t status);

class REventDictionary : public RElementDictionary {
 public:
  REventDictionary();
  ~REventDictionary() override;

  // Find also searches the queued events that are numbered already (an event not yet
  // numbered carries the service's number, which is no key of the console's).
  RElement* Find(const RElementKey& key) const override;
  bool Contains(const RElementKey& key) const { return Find(key) != nullptr; }

  // ---- Entry points of the queue. ----
  // One event taken from the event slots: the 320-byte record of the event relay
  // (the service's event, then the name under which the console logged on).
  void AcceptPushedEvent(const uint8_t* record);
  // Gives the event the server's numbering (event-log identity and offset).
  void NumberEvent(RSystemElement& server, REventElement& event);
  // Drops the server's held events but the newest `keep` from the dictionary and the
  // server's links.
  void ForgetHeldEvents(RSystemElement& server, size_t keep);
  // Once per connection: notes the server's newest event. False on failure.
  bool StartEventCursor(RSystemElement& server);
  // Numbers the event, fetches the events missed before it and queues it when it is
  // newer than the connection's newest event. Answers 1, or 0 on failure.
  int QueueEvent(RSystemElement& server, std::unique_ptr<REventElement> event, bool discard);
  // Walks back from `last`, fetching the events not yet held (command 51). False
  // only when a fetch failed with another status than "no newer event".
  bool FetchMissed(RSystemElement& server, uint32_t last);
  // The ping's step: reads the time stamp (marks the configuration stale when it is
  // newer), re-announces the console and queues the newest event. 1, or 0 on failure.
  int FetchMissedAndCheckStamp(RSystemElement& server);
  // The console's own event for a lost or restored connection, delivered at once.
  void DeliverConnectionEvent(RSystemElement& server, bool lost);

  // ---- The poll. ----
  // Registers (or removes) the 100 ms tick with the console's scheduler.
  void StartPolling();
  void StopPolling();
  bool Polling() const { return polling_; }
  // One tick: re-checks stale servers, pulls events where the console fetches its
  // own, numbers the pending events and delivers them in ascending number.
  void Poll();
  // Hands one event to the model; false when it cannot be delivered now (the
  // store is busy) and must stay queued. The caller destroys it otherwise.
  bool Deliver(REventElement& event);
  // Whether the poll fetches new events from the service itself (the local-only
  // console does; the full console receives them through the event slots).
  void SetPullEvents(bool pull) { pull_ = pull; }
  bool PullEvents() const { return pull_; }

  std::vector<std::unique_ptr<REventElement>>& Pending() { return pending_; }
  // Events queued and not yet delivered: pending, in this tick's work or ready.
  size_t Waiting() const { return pending_.size() + work_.size() + ready_.size(); }
  // Whether events of the server keyed `server` wait in its service's log.
  bool EventsLeftInLog(const RElementKey& server) const { return left_in_log_.count(server) != 0; }

 private:
  static void PollTick(void* object, RTimerList* scheduler);
  // The events after the cursor up to `last_gone` are no longer kept by the server:
  // the log says so and the cursor moves past them.
  void ReportMissed(RSystemElement& server, uint32_t last_gone);
  // The highest number of the server's events the dictionary holds (0: none).
  uint32_t HighestHeld(const RSystemElement& server) const;
  // Numbers the server's events afresh from 1, starting with `service_number`.
  void RestartNumbering(RSystemElement& server, uint32_t service_number);
  // How reading a service's events after a number ended.
  enum class ReadEnd {
    kAllRead,  // the service has no further event
    kCut,      // the tick's share, a full queue, a busy store or a failure: more next tick
  };
  // Reads the events of the server keyed `key` that its service numbered after
  // `after` into the pending list, in order, moving `after` along: at most
  // kMaxPullPerTick, while the pending list has room and `may_read` (asked before
  // each event) allows it.
  ReadEnd ReadServiceEvents(const RElementKey& key, uint32_t& after,
                            const std::function<bool()>& may_read);
  void PullNewEvents(const RSystemElement& server);
  // A pushed event the queue has no room for: it stays in its service's log.
  void LeaveInLog(const RSystemElement& server, const REventElement& event);
  // Reads the events left in the services' logs while the pending list has room.
  void ReadEventsLeftInLogs();
  void DeliverByCategory(RSystemElement& server, REventElement& event);
  void StepJob(RSystemElement& server, REventElement& event, JobStep step);
  bool DeliverConnection(REventElement& event);

  std::vector<std::unique_ptr<REventElement>> pending_;
  std::vector<std::unique_ptr<REventElement>> work_;   // of this tick, then for the next
  std::vector<std::unique_ptr<REventElement>> ready_;  // numbered, in delivery order
  // Servers whose pushed events wait in the service's log: where reading goes on (the
  // service's number of the event before the next to read) and in which of its logs.
  struct LeftInLog {
    uint32_t after = 0;
    uint32_t identity = 0;
  };
  std::map<RElementKey, LeftInLog> left_in_log_;
  bool polling_ = false;
  bool pull_ = false;
  bool in_poll_ = false;
};

}  // namespace vmr::console
