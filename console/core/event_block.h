// The console's side of the event slots: the event relay writes each pushed event
// into one of 40 slots of the shared block "CORVANE_CLIENT_EVENT_SHARED_MEMORY" and
// posts the event message with the slot number to the console's main window. The
// console copies the slot, posts the message back to free it, tests the event's
// version and queues an accepted event for its server.
//
// What a caller may rely on: a slot number from the message is checked (40 or more
// is ignored and nothing is read); the slot is copied before it is acknowledged and
// is never read afterwards; an event of a version the console does not know is
// acknowledged and dropped. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "rpc/tev_protocol.h"

namespace vmr::console {

// Names the console shares with the event relay.
inline constexpr char kEventBlockName[] = "CORVANE_CLIENT_EVENT_SHARED_MEMORY";
inline constexpr char kEventMessageName[] = "CORVANE_32BIT_VMR_CLIENT_EVENT_MESSAGE";
inline constexpr char kEventRegisterMessageName[] =
    "CORVANE_32BIT_VMR_CLIENT_EVENT_REGISTER_MESSAGE";
inline constexpr char kEventRelayClass[] = "CORVANE_VMR_TCP_EVENT_CLASS";
inline constexpr char kEventRelayTitle[] = "CORVANE VMR RPC Client Event Module";

// EventSlot: 327 bytes, 40 of them back to back.
namespace event_slot {
inline constexpr size_t kSize = 327;
inline constexpr size_t kRecord = 1;  // TevEventRecord, 320 bytes
inline constexpr size_t kRecordSize = rpc::kTevRecordSize;
inline constexpr size_t kCount = 40;
inline constexpr size_t kBlockSize = kSize * kCount;
static_assert(kRecord + kRecordSize <= kSize);
static_assert(kBlockSize == 13080);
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

 private:
  REventBlock(std::unique_ptr<platform::SharedBlock> block, uint32_t message);
  void Acknowledge(uint64_t slot);

  std::unique_ptr<platform::SharedBlock> block_;
  uint32_t event_message_;
  platform::WindowHandle relay_ = platform::kNoWindow;  // found on the first acknowledgement
};

}  // namespace vmr::console
