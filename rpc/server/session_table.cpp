#include "rpc/server/session_table.h"

#include <strings.h>
#include <sys/random.h>

#include <cstring>
#include <string>

#include "platform/bytes.h"

namespace vmr::rpc {

void SessionTable::FreeAll() {
  for (auto& s : slots_) s = SessionSlot{};
}

void SessionTable::Free(size_t index) {
  if (index < kSlotCount) slots_[index] = SessionSlot{};
}

size_t SessionTable::FindSession(uint32_t identity, uint32_t key) const {
  for (size_t i = 1; i < kSlotCount; ++i) {
    const SessionSlot& s = slots_[i];
    if (s.state == kSlotLoggedOn && s.identity == identity && s.key == key) return i;
  }
  return kNoSlot;
}

size_t SessionTable::FindByAddress(const std::array<uint8_t, kSessionAddressSize>& address,
                                   bool spx) const {
  const std::string text = platform::LoadText(address.data(), address.size());
  for (size_t i = 1; i < kSlotCount; ++i) {
    const SessionSlot& s = slots_[i];
    if (s.state != kSlotLoggedOn) continue;
    if (spx) {
      if (std::memcmp(s.address.data(), address.data(), kSpxAddressSize) == 0) return i;
    } else {
      const std::string stored = platform::LoadText(s.address.data(), s.address.size());
      if (stored.size() == text.size() &&
          ::strncasecmp(stored.data(), text.data(), text.size()) == 0) {
        return i;
      }
    }
  }
  return kNoSlot;
}

size_t SessionTable::Reserve() {
  for (size_t i = 1; i < kSlotCount; ++i) {
    if (slots_[i].state == kSlotFree) {
      slots_[i].state = kSlotReserved;
      return i;
    }
  }
  return kNoSlot;
}

uint32_t SessionTable::NewKey() const {
  for (;;) {
    uint32_t key = 0;
    if (getrandom(&key, sizeof key, 0) != static_cast<ssize_t>(sizeof key) || key == 0) continue;
    bool taken = false;
    for (const auto& s : slots_) taken = taken || s.key == key;
    if (!taken) return key;
  }
}

}  // namespace vmr::rpc
