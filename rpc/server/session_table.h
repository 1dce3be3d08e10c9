// The command server's table of console sessions: 1024 slots, slot 0 never given
// out. A session is found by the console's identity word together with the key
// that its logon answered, and only while it is logged on. Keys come from the
// system's random source, are never 0 and are unique in the table.
//
// A session that goes unused for its time-out has run out, yet keeps working, and
// keeps its slot, until a logon finds no slot it may take: then the slot of the
// session that has lain unused the longest of those run out is taken back for it.
// So a console that vanished without logging off, or anyone who logs on by the
// hundred, cannot keep the table full, while a console that merely stayed quiet
// for a while finds its session where it left it. Nothing counts down: the
// remaining time is derived from the last use. The last slots are kept for logons
// that give the password, so that logons without one can never lock the
// administrator out. Used from the server's one worker thread; no lock of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace vmr::rpc {

enum SlotState : uint32_t { kSlotFree = 0, kSlotReserved = 1, kSlotLoggedOn = 2 };

// A session's privilege; the access check compares it with the level a call needs.
enum Privilege : uint32_t {
  kPrivilegeNone = 1,       // a free slot
  kPrivilegeCehed = 2,      // reading
  kPrivilegeReadOnly = 3,   // a superuser that gave up writing
  kPrivilegeSuperuser = 4,  // reading and writing
};

// Seconds a session may stay unused before its slot may be taken back.
inline constexpr uint32_t kDefaultSessionTimeout = 300;
// The longest time-out a session may ask for: one set to days would hold its slot
// long after its console is gone.
inline constexpr uint32_t kLongestSessionTimeout = 3600;
// Free slots that a logon without a password never takes.
inline constexpr size_t kSlotsKeptForPasswordLogons = 32;
inline constexpr size_t kSessionAddressSize = 64;
// An SPX console is known by the first 26 bytes of its address, taken as binary.
inline constexpr size_t kSpxAddressSize = 26;

struct SessionSlot {
  uint32_t identity = 0;
  uint32_t key = 0;
  uint32_t state = kSlotFree;
  uint32_t privilege = kPrivilegeNone;
  uint32_t timeout = kDefaultSessionTimeout;
  std::array<uint8_t, kSessionAddressSize> address{};
  // The session's remaining time counts down from here.
  platform::Clock::TimePoint last_use{};

  // Seconds the session has left at `now` before its slot may be taken back: its
  // time-out less the whole seconds since its last use. A slot without a session
  // answers its time-out.
  uint32_t Remaining(platform::Clock::TimePoint now) const;
  // A logged-on session that has gone unused for its time-out: it still works, but
  // a logon that finds no free slot may take its slot.
  bool Expired(platform::Clock::TimePoint now) const {
    return state == kSlotLoggedOn && Remaining(now) == 0;
  }
};

class SessionTable {
 public:
  static constexpr size_t kSlotCount = 1024;
  static constexpr size_t kNoSlot = 0;  // slot 0 is never given out

  SessionTable() = default;

  void FreeAll();
  void Free(size_t index);
  // The session was used at `now`: its remaining time starts again at its time-out.
  void Touch(size_t index, platform::Clock::TimePoint now);

  // The logged-on slot with this identity word and key, whether or not it has run
  // out; kNoSlot when none.
  size_t FindSession(uint32_t identity, uint32_t key) const;
  // Marks the first free slot reserved and answers it. When there is none, or, for a
  // logon without a password, only the kept slots are free, the session that has
  // lain unused the longest of those run out by `now` is ended and its slot
  // reserved instead; kNoSlot when no session has run out either.
  size_t Reserve(bool with_password, platform::Clock::TimePoint now);
  // A fresh key: nonzero and held by no slot.
  uint32_t NewKey() const;

  SessionSlot& slot(size_t index) { return slots_[index]; }
  const SessionSlot& slot(size_t index) const { return slots_[index]; }

 private:
  // The session run out by `now` whose last use lies furthest back; kNoSlot when none.
  size_t LongestUnused(platform::Clock::TimePoint now) const;

  std::array<SessionSlot, kSlotCount> slots_{};
};

}  // namespace vmr::rpc
