// A program's registration with this host's rpcbind, kept while the program serves.
// The program number is one per host, yet several copies of a program (other machine
// roots, other users) may serve on one host, and rpcbind may lose every registration
// (restarted without its saved state). So a copy takes the registration only when none
// is there or the port it names no longer answers the program (a copy that died, or
// stalled, and left its entry behind), and otherwise stands by; it removes the
// registration only while it is still its own. A copy that held it and finds it gone
// takes it back; one that finds another copy that answers in its place lost it (it
// stalled long enough for another to take over) and stands by in turn, so that one
// copy holds it at a time instead of two taking it from each other.
//
// What a caller may rely on: every look-up goes to the rpcbind of this host
// (loopback); asking whether a port answers waits at most kAnswerWait. Not
// thread-safe; the program's serving thread calls it.
#pragma once

#include <chrono>
#include <cstdint>

namespace vmr::rpc {

inline constexpr std::chrono::seconds kAnswerWait{2};

// The port this host's rpcbind names for `program` `version` over TCP; 0 when none.
uint16_t MappedPort(uint32_t program, uint32_t version);

// True when `program` `version` on this host answers its null procedure at `port`.
bool AnswersAt(uint32_t program, uint32_t version, uint16_t port);

class PortmapRegistration {
 public:
  enum class State {
    kHeld,     // rpcbind names this copy's port
    kStandby,  // another copy that answers holds it
    kNone,     // nobody holds it and it could not be taken (rpcbind refused or is gone)
  };
  enum class Change {
    kNone,  // as before
    kTook,  // it names this copy's port now (it was free or stale)
    kLost,  // held before, now another copy that answers holds it: standing by
  };

  PortmapRegistration(uint32_t program, uint32_t version, uint16_t own_port)
      : program_(program), version_(version), own_port_(own_port) {}
  // Removes the registration when it still names this copy's port.
  ~PortmapRegistration();
  PortmapRegistration(const PortmapRegistration&) = delete;
  PortmapRegistration& operator=(const PortmapRegistration&) = delete;

  // Looks at the registration and takes it when it is free or stale.
  Change Check();

  State state() const { return state_; }
  // The other copy's port while standing by.
  uint16_t holder() const { return holder_; }

 private:
  bool Take(uint16_t mapped);

  uint32_t program_;
  uint32_t version_;
  uint16_t own_port_;
  State state_ = State::kNone;
  bool ever_held_ = false;
  uint16_t holder_ = 0;
};

}  // namespace vmr::rpc
