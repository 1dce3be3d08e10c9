// The event block between the event relay and the console: 40 slots of 327 bytes in
// the shared block "CORVANE_CLIENT_EVENT_SHARED_MEMORY". The relay writes an event
// record into a slot and posts the event message with the slot number to the
// console's registered window; the console copies the slot and posts the same
// message back to the relay's window, which then clears the slot. Constants only:
// the relay and the console include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rpc/wire/tev_protocol.h"

namespace vmr::rpc::event_slots {

inline constexpr const char* kBlockName = "CORVANE_CLIENT_EVENT_SHARED_MEMORY";
inline constexpr const char* kEventMessageName = "CORVANE_32BIT_VMR_CLIENT_EVENT_MESSAGE";
inline constexpr const char* kRegisterMessageName =
    "CORVANE_32BIT_VMR_CLIENT_EVENT_REGISTER_MESSAGE";
// Posted by the relay to the registered console when it has taken TEV's registration
// with rpcbind after the console registered (it had stood by for another console's
// relay, or another program had removed the registration or left a stale one), or
// lost it to another console's relay that answers (this one did not answer for a
// while, stopped or stalled, and a relay standing by took over). The word parameter
// is the register message's answer for the state now: kRegisterHeld, kRegisterStandingBy.
// Events sent meanwhile went elsewhere or nowhere: a console whose relay took the
// registration announces itself to its servers again and reads what it missed.
inline constexpr const char* kRegisteredMessageName = "VMR_EVENT_RELAY_TOOK_REGISTRATION_MESSAGE";
// The relay's answer to the register message: it holds TEV's registration (the
// console receives the servers' events), or it stands by while another console's
// relay on this host holds it (this console receives none until that one ends); 0
// while nobody holds it (rpcbind refused it; the relay keeps trying).
inline constexpr int64_t kRegisterHeld = 1;
inline constexpr int64_t kRegisterStandingBy = 2;
// Or: a user the machine root does not admit holds the registration, and this relay
// may not remove it (it does not run as the superuser); the console receives no events
// while it does. The answer carries that user's uid above its low byte (nothing there
// when rpcbind could not name one). The registered message's word parameter is the
// same answer.
inline constexpr int64_t kRegisterRefused = 3;
inline constexpr int64_t RefusedAnswer(bool known, uint32_t uid) {
  return kRegisterRefused | (known ? (static_cast<int64_t>(uid) + 1) << 8 : 0);
}
inline constexpr bool IsRefusedAnswer(int64_t answer) {
  return answer > 0 && (answer & 0xff) == kRegisterRefused;
}
// The refusing registration's owner: true with *uid when rpcbind named one.
inline constexpr bool RefusedOwner(int64_t answer, uint32_t* uid) {
  if (!IsRefusedAnswer(answer) || (answer >> 8) == 0) return false;
  *uid = static_cast<uint32_t>((answer >> 8) - 1);
  return true;
}
inline constexpr const char* kWindowClass = "CORVANE_VMR_TCP_EVENT_CLASS";
inline constexpr const char* kWindowTitle = "CORVANE VMR RPC Client Event Module";

// EventSlot: byte 0 and bytes 321 to 326 are not written by the relay.
inline constexpr size_t kSlotSize = 327;
inline constexpr size_t kRecord = 1;  // TevEventRecord: the event, then the logon name
inline constexpr size_t kRecordSize = kTevRecordSize;
inline constexpr size_t kSlotCount = 40;
inline constexpr size_t kBlockSize = kSlotSize * kSlotCount;
static_assert(kRecord + kRecordSize <= kSlotSize);
static_assert(kBlockSize == 13080);

// The slot number travels in the low 16 bits of the message's word parameter.
inline constexpr uint64_t kSlotMask = 0xffff;

inline constexpr size_t SlotOffset(size_t slot) { return slot * kSlotSize; }

// Statuses of the event relay.
inline constexpr uint32_t kStatusNoBlock = 0x2001B;    // the block could not be created
inline constexpr uint32_t kStatusNoConsole = 0x2001C;  // no console has registered

}  // namespace vmr::rpc::event_slots
