// The console's side of the event slots: the event relay writes each pushed event
// into one of 40 slots of the shared block "CORVANE_CLIENT_EVENT_SHARED_MEMORY" and
// posts the event message with the slot number to the console's main window. The
// console copies the slot, posts the message back to free it, tests the event's
// version and queues an accepted event for its server.
//
// What a caller may rely on: a slot number from the message is checked (40 or more
// is ignored and nothing is read); the slot is copied before it is acknowledged and
// is never read afterwards; an event of a version the console does not know is
// acknowledged, dropped and logged with its server and number. A slot found empty
// held an event already taken (the relay empties a slot when it is handed back, and
// moves on whether or not it was): nothing is lost there and nothing is logged, the
// slot is only counted. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "rpc/station/event_slots.h"

namespace vmr::console {

// Names and layout the console shares with the event relay, declared once beside the
// relay (rpc/station/event_slots.h).
inline constexpr const char* kEventBlockName = rpc::event_slots::kBlockName;
inline constexpr const char* kEventMessageName = rpc::event_slots::kEventMessageName;
inline constexpr const char* kEventRegisterMessageName = rpc::event_slots::kRegisterMessageName;
inline constexpr const char* kEventRelayClass = rpc::event_slots::kWindowClass;
inline constexpr const char* kEventRelayTitle = rpc::event_slots::kWindowTitle;

// EventSlot: 327 bytes, 40 of them back to back.
namespace event_slot {
inline constexpr size_t kSize = rpc::event_slots::kSlotSize;
inline constexpr size_t kRecord = rpc::event_slots::kRecord;  // TevEventRecord, 320 bytes
inline constexpr size_t kRecordSize = rpc::event_slots::kRecordSize;
inline constexpr size_t kCount = rpc::event_slots::kSlotCount;
inline constexpr size_t kBlockSize = rpc::event_slots::kBlockSize;
}  // namespace event_slot

// Accepted are 2.20 to 2.29, 3.20 to 3.39 and 4.0 to 4.9.
bool IsAcceptedEventVersion(uint16_t major, uint16_t minor);

class REventBlock {
 public:
  // Maps the block, creating it when the relay has not yet. nullptr on failure.
  static std::unique_ptr<REventBlock> Open();

  // The event message's id on this machine.
  uint32_t EventMessage() const { return event_message_; }
  // The handler of the event message (wParam = the slot): answers true when an
  // event was queued.
  bool OnEventMessage(uint64_t slot);
  // Messages whose slot was found empty, its event taken already.
  uint64_t EmptySlots() const { return empty_slots_; }

 private:
  REventBlock(std::unique_ptr<platform::SharedBlock> block, uint32_t message);
  void Acknowledge(uint64_t slot);

  std::unique_ptr<platform::SharedBlock> block_;
  uint32_t event_message_;
  platform::WindowHandle relay_ = platform::kNoWindow;  // found on the first acknowledgement
  uint64_t empty_slots_ = 0;
};

}  // namespace vmr::console
