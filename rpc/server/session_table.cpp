/*
 * Keeps the slot array. Sessions are looked up and slots chosen by linear scans over slots 1 to
 * 1023. Freeing a slot resets it to a default SessionSlot, whose free state and key 0 no lookup
 * matches.
 */
#include "rpc/server/session_table.h"

#include <sys/random.h>

namespace vmr::rpc {

void SessionTable::FreeAll() {
  for (auto& s : slots_) s = SessionSlot{};
}

void SessionTable::Free(size_t index) {
  if (index < kSlotCount) slots_[index] = SessionSlot{};
}

uint32_t SessionSlot::Remaining(platform::Clock::TimePoint now) const {
  // Whole seconds are truncated. With a time-out of 300, 299.7 s unused counts as 299 and leaves
  // 1; 300 s leaves 0 and the session is expired. A last use not before now gives the full
  // time-out.
  if (state != kSlotLoggedOn || now <= last_use) return timeout;
  const auto unused = std::chrono::duration_cast<std::chrono::seconds>(now - last_use).count();
  return unused >= timeout ? 0 : timeout - static_cast<uint32_t>(unused);
}

void SessionTable::Touch(size_t index, platform::Clock::TimePoint now) {
  slots_[index].last_use = now;
}

size_t SessionTable::FindSession(uint32_t identity, uint32_t key) const {
  for (size_t i = 1; i < kSlotCount; ++i) {
    const SessionSlot& s = slots_[i];
    if (s.state == kSlotLoggedOn && s.identity == identity && s.key == key) return i;
  }
  return kNoSlot;
}

size_t SessionTable::Reserve(bool with_password, platform::Clock::TimePoint now) {
  size_t first = kNoSlot;
  size_t free = 0;
  for (size_t i = 1; i < kSlotCount; ++i) {
    if (slots_[i].state != kSlotFree) continue;
    if (first == kNoSlot) first = i;
    ++free;
  }
  // A logon without a password needs more than 32 free slots. With exactly 32 free, it must take
  // an expired session's slot instead.
  const bool may_take_free = first != kNoSlot && (with_password || free > kSlotsKeptForPasswordLogons);
  if (!may_take_free) {
    first = LongestUnused(now);
    if (first == kNoSlot) return kNoSlot;
    Free(first);
  }
  slots_[first].state = kSlotReserved;
  return first;
}

size_t SessionTable::LongestUnused(platform::Clock::TimePoint now) const {
  size_t found = kNoSlot;
  for (size_t i = 1; i < kSlotCount; ++i) {
    if (!slots_[i].Expired(now)) continue;
    // Strict less-than keeps the lowest index on a tie.
    if (found == kNoSlot || slots_[i].last_use < slots_[found].last_use) found = i;
  }
  return found;
}

uint32_t SessionTable::NewKey() const {
  for (;;) {
    uint32_t key = 0;
    // A short read or a zero key is drawn again. Freed slots hold key 0, so only keys of reserved
    // or logged-on slots can collide.
    if (getrandom(&key, sizeof key, 0) != static_cast<ssize_t>(sizeof key) || key == 0) continue;
    bool taken = false;
    for (const auto& s : slots_) taken = taken || s.key == key;
    if (!taken) return key;
  }
}

}  // namespace vmr::rpc
