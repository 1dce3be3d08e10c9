// TEV's registration with this host's rpcbind. The program number is one per host,
// yet several consoles (other machine roots, other users) may run their event relays
// on one host; the managed servers' event senders deliver to whichever relay rpcbind
// names. So a relay takes the registration only when none is there or the port it
// names no longer answers TEV (a relay that died, or stalled, and left its entry
// behind), and otherwise stands by; it removes the registration only while it is
// still its own. A relay that held it and finds it gone takes it back; one that finds
// another relay that answers in its place lost it (it stalled long enough for a relay
// standing by to take over) and stands by in turn, so that one relay holds it at a
// time instead of two taking it from each other.
//
// What a caller may rely on: every look-up goes to the rpcbind of this host
// (loopback); asking whether a port answers waits at most kAnswerWait. Not
// thread-safe; the relay's one thread calls it.
#pragma once

#include <chrono>
#include <cstdint>

namespace vmr::rpc {

inline constexpr std::chrono::seconds kAnswerWait{2};

// The port this host's rpcbind names for TEV version 1 over TCP; 0 when none.
uint16_t MappedTevPort();

// True when a TEV service on this host answers its null procedure at `port`.
bool TevAnswersAt(uint16_t port);

class TevRegistration {
 public:
  enum class State {
    kHeld,     // rpcbind names this relay's port
    kStandby,  // another relay that answers holds it
    kNone,     // nobody holds it and it could not be taken (rpcbind refused or is gone)
  };

  explicit TevRegistration(uint16_t own_port) : own_port_(own_port) {}
  // Removes the registration when it still names this relay's port.
  ~TevRegistration();
  TevRegistration(const TevRegistration&) = delete;
  TevRegistration& operator=(const TevRegistration&) = delete;

  enum class Change {
    kNone,   // as before
    kTook,   // it names this relay's port now (it was free or stale)
    kLost,   // held before, now another relay that answers holds it: standing by
  };
  // Looks at the registration and takes it when it is free or stale.
  Change Check();

  State state() const { return state_; }
  // The other relay's port while standing by.
  uint16_t holder() const { return holder_; }

 private:
  bool Take(uint16_t mapped);

  uint16_t own_port_;
  State state_ = State::kNone;
  bool ever_held_ = false;
  uint16_t holder_ = 0;
};

}  // namespace vmr::rpc
