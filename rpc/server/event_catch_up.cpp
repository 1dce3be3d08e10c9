/*
 * Keeps, as one decimal line in the machine root's vmrsvc folder, the identity of the event log
 * that the table's last-event word counts in, and plans from both which events a starting sender
 * sends again.
 */
#include "rpc/server/event_catch_up.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "platform/machine_root.h"

namespace vmr::rpc {
namespace {

constexpr const char* kSentLogFile = "evtsender-sent-log";

std::filesystem::path SentLogPath() { return platform::MachineFolder("vmrsvc") / kSentLogFile; }

}  // namespace

std::optional<uint32_t> ReadSentLogIdentity() {
  std::string text;
  if (platform::ReadWholeFileNotLink(SentLogPath(), 32, &text) != 0) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // Only digits ending at a newline or at the text's end pass, and a value past 32 bits counts as
  // damaged.
  if (errno != 0 || end == text.c_str() || (*end != '\n' && *end != 0) || value > UINT32_MAX) {
    return std::nullopt;  // damaged: the numbers alone are compared
  }
  return static_cast<uint32_t>(value);
}

bool WriteSentLogIdentity(uint32_t identity) {
  const std::string text = std::to_string(identity) + "\n";
  if (platform::WriteFileAtomically(SentLogPath(), text, 0660, platform::Durability::kVolatile)) {
    return true;
  }
  std::fprintf(stderr, "evtsender: cannot write %s: %s\n", SentLogPath().c_str(), std::strerror(errno));
  return false;
}

CatchUp PlanCatchUp(uint32_t last_sent, std::optional<uint32_t> sent_log,
                    std::optional<NewestEvent> newest) {
  if (!newest) return {};
  if (sent_log && *sent_log != newest->log_identity) return {CatchUp::Kind::kLogBeganAnew, 0};
  if (newest->number == last_sent) return {};
  if (newest->number < last_sent) return {CatchUp::Kind::kLogBeganAnew, 0};
  const uint32_t missed = newest->number - last_sent;
  // Example: with last_sent 10 and newest 50, the 40 missed exceed 32, so after is 18 and events
  // 19 to 50 go; with newest 20, after stays 10.
  return {CatchUp::Kind::kAfter, missed > kCatchUpMax ? newest->number - kCatchUpMax : last_sent};
}

}  // namespace vmr::rpc
