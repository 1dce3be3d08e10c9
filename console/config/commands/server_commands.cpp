/*
 * Reads and writes the server's cehed-access flag with command CMD_GUEST_MANAGEMENT: Guest sends
 * one six-byte request, and RunGuestAccess queries first, asks the dialog, and writes only when
 * the answer differs.
 */
#include "console/config/commands/server_commands.h"

#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace {
constexpr uint16_t kGuestDisable = 2;
constexpr uint16_t kGuestEnable = 3;
constexpr size_t kGuestRequestSize = 6;

// On success `value` is replaced by what the request buffer holds at the value byte after
// submission, which is how a query returns the flag.
bool Guest(const RElementKey& server, uint16_t op, uint32_t& value) {
  std::array<uint8_t, kGuestRequestSize> r{};
  platform::StoreU16(r.data() + kGuestOperationByte, op);
  platform::StoreU32(r.data() + kGuestValueByte, value);
  if (!theDataStore->SubmitCommand(server, CMD_GUEST_MANAGEMENT, r.data(), r.size())) return false;
  value = platform::LoadU32(r.data() + kGuestValueByte);
  return true;
}
}  // namespace

GuestOutcome RunGuestAccess(const RElementKey& server,
                            const std::function<std::optional<bool>(bool current)>& dialog) {
  if (!theDataStore || !dialog) return GuestOutcome::kNotRun;
  uint32_t value = 0;
  if (!Guest(server, kGuestQuery, value)) return GuestOutcome::kRefused;
  // Only the low 16 bits count: 1 means allowed, any other value means not.
  const bool current = (value & 0xFFFF) == 1;
  const std::optional<bool> wanted = dialog(current);
  if (!wanted) return GuestOutcome::kCancelled;
  if (*wanted == current) return GuestOutcome::kUnchanged;
  uint32_t answer = 0;
  return Guest(server, *wanted ? kGuestEnable : kGuestDisable, answer) ? GuestOutcome::kSent
                                                                        : GuestOutcome::kRefused;
}

}  // namespace vmr::console::config
