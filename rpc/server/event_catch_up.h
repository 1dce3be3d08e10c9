// What a starting event sender owes the active consoles. The console table's
// last-event word names the last event that an earlier sender of this table saw and
// sent (0: none; the service numbers its events from 1); events the service raised
// after it while no sender ran (killed, restarted) reached no console. The sender
// sends them first, from that number on, before the new ones; a console takes no
// event twice, so one that announced itself meanwhile (and read the log then) loses
// nothing by it. Where the service's numbers went back (its event log began anew),
// the consoles are sent the newest event, whose new log identity tells each console
// to read the log again. The identity of the log the word counts in is kept beside
// the table (ReadSentLogIdentity), since the table has no room for it.
#pragma once

#include <cstdint>
#include <optional>

namespace vmr::rpc {

// The identity of the service's event log in which the table's last-event word counts,
// kept in the machine root's "vmrsvc" folder; none when it was never written or cannot
// be read.
std::optional<uint32_t> ReadSentLogIdentity();
// False (after saying why on standard error) when it cannot be written.
bool WriteSentLogIdentity(uint32_t identity);

// At most this many missed events are sent again; a console reads any earlier ones
// itself when the first arrives (it fetches what it misses before an event).
inline constexpr uint32_t kCatchUpMax = 32;

struct CatchUp {
  enum class Kind {
    kNone,          // nothing was missed
    kAfter,         // send the events after `after`, then the new ones
    kLogBeganAnew,  // send the newest event at once, then the new ones
  };
  Kind kind = Kind::kNone;
  uint32_t after = 0;
};

// The newest event the service holds.
struct NewestEvent {
  uint32_t number = 0;
  uint32_t log_identity = 0;
};

// `last_sent`: the table's last-event word; `sent_log`: the identity of the log that
// word counts in, when known; `newest`: the service's newest event (none: it holds
// none). A log of another identity began anew, whatever its numbers: a new log may
// already hold more events than the old one had when its last event was sent.
CatchUp PlanCatchUp(uint32_t last_sent, std::optional<uint32_t> sent_log,
                    std::optional<NewestEvent> newest);

}  // namespace vmr::rpc
