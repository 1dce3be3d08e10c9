#include "rpc/station/event_relay.h"

#include <cstring>

#include "rpc/station/event_slots.h"
#include "rpc/wire/portmap_registration_owner.h"

namespace vmr::rpc {

using namespace event_slots;

EventRelay::EventRelay(RelayLoop* loop, uint32_t event_message, uint32_t register_message)
    : loop_(loop), event_message_(event_message), register_message_(register_message) {}

std::unique_ptr<EventRelay> EventRelay::Create(RelayLoop* loop) {
  const uint32_t event_message = platform::RegisterWindowMessage(kEventMessageName);
  const uint32_t register_message = platform::RegisterWindowMessage(kRegisterMessageName);
  if (event_message == 0 || register_message == 0) return nullptr;
  std::unique_ptr<EventRelay> relay(new EventRelay(loop, event_message, register_message));
  relay->registered_message_ = platform::RegisterWindowMessage(kRegisteredMessageName);
  EventRelay* self = relay.get();
  relay->endpoint_ = platform::WindowEndpoint::Create(
      kWindowClass, kWindowTitle,
      [self](const platform::WindowMessage& m) { return self->OnMessage(m); });
  if (!relay->endpoint_) return nullptr;
  // The console may have created the block first; either way it starts empty.
  auto block = platform::SharedBlock::Create(kBlockName, kBlockSize);
  if (block && block->size() >= kBlockSize) {
    std::memset(block->data(), 0, kBlockSize);
    relay->block_ = std::move(block);
  }
  return relay;
}

uint32_t EventRelay::Store(const uint8_t* record) {
  if (!block_) return kStatusNoBlock;
  if (handed_over_[next_slot_]) return kStatusNoConsole;  // the console is a whole block behind
  std::memcpy(block_->data() + SlotOffset(next_slot_) + kRecord, record, kRecordSize);
  if (console_ == platform::kNoWindow) return kStatusNoConsole;
  const int posted = platform::PostMessage(console_, event_message_, next_slot_, 0);
  if (posted != platform::kWindowOk) {
    // The console has gone (events then wait for the next registration), or its
    // queue is full: the slot was not handed over and takes the next event.
    if (posted == platform::kWindowNotFound) ForgetConsole();
    return kStatusNoConsole;
  }
  handed_over_[next_slot_] = true;
  next_slot_ = (next_slot_ + 1) % kSlotCount;
  return 0;
}

void EventRelay::AnnounceRegistration() {
  if (console_ != platform::kNoWindow && registered_message_ != 0) {
    platform::PostMessage(console_, registered_message_, static_cast<uint64_t>(RegistrationAnswer()), 0);
  }
}

int64_t EventRelay::RegistrationAnswer() const {
  if (!registration_) return 0;
  switch (registration_->state()) {
    case TevRegistration::State::kHeld: return kRegisterHeld;
    case TevRegistration::State::kStandby: return kRegisterStandingBy;
    case TevRegistration::State::kNone: return 0;
    case TevRegistration::State::kRefused: {
      const std::optional<uid_t> uid = OwnerUid(registration_->owner());
      return RefusedAnswer(uid.has_value(), uid.value_or(0));
    }
  }
  return 0;
}

int64_t EventRelay::OnMessage(const platform::WindowMessage& message) {
  if (message.message == platform::kWmClose) {
    endpoint_->Destroy();
    loop_->Quit();
  } else if (message.message == register_message_) {
    // A later registration replaces the earlier one; what was handed to the earlier
    // one is not acknowledged any more.
    ForgetConsole();
    console_ = static_cast<platform::WindowHandle>(message.lparam);
    return RegistrationAnswer();
  } else if (message.message == event_message_) {
    const size_t slot = static_cast<size_t>(message.wparam & kSlotMask);
    if (slot < kSlotCount && block_) {
      std::memset(block_->data() + SlotOffset(slot), 0, kSlotSize);
      handed_over_[slot] = false;
    }
  }
  return 0;
}

void EventRelay::ForgetConsole() {
  console_ = platform::kNoWindow;
  handed_over_.fill(false);
}

}  // namespace vmr::rpc
