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
// Any local user may register any free program number. A registration is stood by for
// only when rpcbind names its owner as a user the machine root admits (the superuser,
// this user, the root's owner, a member of its group): anyone else's is removed and
// taken by a copy that may (the superuser), and otherwise refused, and the copy keeps
// trying. A copy that stood by for a holder that still answers leaves a registration
// that vanished (rpcbind restarted) to that holder, which registers again itself.
//
// What a caller may rely on: every look-up goes to the rpcbind of this host
// (loopback); asking whether a port answers waits at most kAnswerWait. Not
// thread-safe; the program's serving thread calls it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vmr::rpc {

inline constexpr std::chrono::seconds kAnswerWait{2};

// The port this host's rpcbind names for `program` `version` over TCP; 0 when none.
uint16_t MappedPort(uint32_t program, uint32_t version);

// True when this host's rpcbind answers its null procedure (port 111).
bool RpcbindAnswers();

// True when `program` `version` on this host answers its null procedure at `port`.
bool AnswersAt(uint32_t program, uint32_t version, uint16_t port);

class PortmapRegistration {
 public:
  enum class State {
    kHeld,     // rpcbind names this copy's port
    kStandby,  // another copy that answers holds it
    kNone,     // nobody holds it and it could not be taken (rpcbind refused or is gone)
    kRefused,  // a user the root does not admit holds it, and this copy may not remove it
  };
  enum class Change {
    kNone,  // as before
    kTook,  // it names this copy's port now (it was free or stale)
    kLost,  // held before, now another copy that answers holds it: standing by
    kTookFromStranger,  // removed the registration of a user the root does not admit
                        // (owner()) and took it
    kRefused,           // newly refused: such a user holds it (owner()), and this copy
                        // may not remove it
  };

  PortmapRegistration(uint32_t program, uint32_t version, uint16_t own_port)
      : program_(program), version_(version), own_port_(own_port) {}
  // Removes the registration when it still names this copy's port.
  ~PortmapRegistration();
  PortmapRegistration(const PortmapRegistration&) = delete;
  PortmapRegistration& operator=(const PortmapRegistration&) = delete;

  // Looks at the registration and takes it when it is free or stale.
  Change Check();
  // What the last Check changed (for the first one, made where the program starts).
  Change last_change() const { return last_change_; }

  State state() const { return state_; }
  // The other copy's port while standing by or refused.
  uint16_t holder() const { return holder_; }
  // The owner, as rpcbind named it, of the registration last removed or refused.
  const std::string& owner() const { return owner_; }

 private:
  Change Look();
  bool Take(uint16_t mapped);
  void Held();

  uint32_t program_;
  uint32_t version_;
  uint16_t own_port_;
  State state_ = State::kNone;
  bool ever_held_ = false;
  uint16_t holder_ = 0;
  // Looks in a row at which the holder stood by for did not answer while its
  // registration was gone.
  int holder_misses_ = 0;
  std::string owner_;
  Change last_change_ = Change::kNone;
};

}  // namespace vmr::rpc
