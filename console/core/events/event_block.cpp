#include "console/core/events/event_block.h"

#include <array>
#include <cstring>

#include "console/core/events/event_dictionary.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console {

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
  if (!block || block->size() < event_slot::kBlockSize) return nullptr;
  const uint32_t message = platform::RegisterWindowMessage(kEventMessageName);
  if (message == 0) return nullptr;
  return std::unique_ptr<REventBlock>(new REventBlock(std::move(block), message));
}

REventBlock::REventBlock(std::unique_ptr<platform::SharedBlock> block, uint32_t message)
    : block_(std::move(block)), event_message_(message) {}

void REventBlock::Acknowledge(uint64_t slot) {
  if (relay_ == platform::kNoWindow || !platform::IsWindow(relay_)) {
    relay_ = platform::FindWindow(std::string(kEventRelayClass), std::string(kEventRelayTitle));
  }
  if (relay_ == platform::kNoWindow) return;
  platform::PostMessage(relay_, event_message_, slot, 0);
}

bool REventBlock::OnEventMessage(uint64_t slot) {
  if (slot >= event_slot::kCount) return false;
  std::array<uint8_t, event_slot::kRecordSize> record;
  std::memcpy(record.data(), block_->data() + slot * event_slot::kSize + event_slot::kRecord,
              record.size());
  Acknowledge(slot);
  const uint8_t* event = record.data() + rpc::kTevEvent;
  if (!IsAcceptedEventVersion(platform::LoadU16(event + api::kEvVersionMajor),
                              platform::LoadU16(event + api::kEvVersionMinor))) {
    return false;
  }
  REventDictionary* events = theDataStore ? theDataStore->Events() : nullptr;
  if (!events) return false;
  events->AcceptPushedEvent(record.data());
  return true;
}

}  // namespace vmr::console
