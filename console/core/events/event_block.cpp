/*
 * Implements the console's event-slot reader. Open creates or maps the shared block and registers
 * the event message. Each message then copies one slot's record and hands the slot back to the
 * relay window. An all-zero record is skipped, the event's version is checked, and an accepted
 * record goes to the data store's event dictionary.
 */
#include "console/core/events/event_block.h"

#include <syslog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "console/core/events/event_dictionary.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"
#include "platform/event_log.h"

namespace vmr::console {

// Each major has its own minor range: 3.25 is accepted, while 2.30 and 5.0 are not.
bool IsAcceptedEventVersion(uint16_t major, uint16_t minor) {
  switch (major) {
    case 2:
      return minor >= 20 && minor <= 29;
    case 3:
      return minor >= 20 && minor <= 39;
    case 4:
      return minor <= 9;
    default:
      return false;
  }
}

std::unique_ptr<REventBlock> REventBlock::Open() {
  auto block = platform::SharedBlock::Create(kEventBlockName, event_slot::kBlockSize);
  // A block smaller than 40 slots would let slot reads run past its end, so it is refused.
  if (!block || block->size() < event_slot::kBlockSize) return nullptr;
  const uint32_t message = platform::RegisterWindowMessage(kEventMessageName);
  if (message == 0) return nullptr;
  return std::unique_ptr<REventBlock>(new REventBlock(std::move(block), message));
}

REventBlock::REventBlock(std::unique_ptr<platform::SharedBlock> block, uint32_t message)
    : block_(std::move(block)), event_message_(message) {}

void REventBlock::Acknowledge(uint64_t slot) {
  // The relay window is looked up again whenever the cached handle is unset or is no longer a
  // window; if none is found, the acknowledgement is dropped.
  if (relay_ == platform::kNoWindow || !platform::IsWindow(relay_)) {
    relay_ = platform::FindWindow(std::string(kEventRelayClass), std::string(kEventRelayTitle));
  }
  if (relay_ == platform::kNoWindow) return;
  platform::PostMessage(relay_, event_message_, slot, 0);
}

bool REventBlock::OnEventMessage(uint64_t slot) {
  // Checking the slot first keeps the copy inside the block: slot 39 reads bytes 12754 to 13073
  // (39*327+1 onward, 320 bytes), below the 13080-byte block.
  if (slot >= event_slot::kCount) return false;
  std::array<uint8_t, event_slot::kRecordSize> record;
  std::memcpy(record.data(), block_->data() + slot * event_slot::kSize + event_slot::kRecord,
              record.size());
  // The record is already copied, so the relay may refill the slot as soon as it is acknowledged.
  Acknowledge(slot);
  if (std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; })) {
    ++empty_slots_;
    return false;
  }
  const uint8_t* event = record.data() + rpc::kTevEvent;
  const uint16_t major = platform::LoadU16(event + api::kEvVersionMajor);
  const uint16_t minor = platform::LoadU16(event + api::kEvVersionMinor);
  if (!IsAcceptedEventVersion(major, minor)) {
    platform::ReportEntry({}, LOG_WARNING,
                          "console: event " + std::to_string(platform::LoadU32(event + api::kEvNumber)) +
                              " of server " +
                              platform::LoadText(record.data() + rpc::kTevName, rpc::kTevNameSize) +
                              " has version " + std::to_string(major) + "." + std::to_string(minor) +
                              ", which the console does not take; dropped");
    return false;
  }
  // Without a data store or event dictionary the event goes nowhere, even though its slot was
  // already acknowledged.
  REventDictionary* events = theDataStore ? theDataStore->Events() : nullptr;
  if (!events) return false;
  events->AcceptPushedEvent(record.data());
  return true;
}

}  // namespace vmr::console
