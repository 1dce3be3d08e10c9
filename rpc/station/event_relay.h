// The event relay's state: the event block of 40 slots (event_slots.h), the slot the
// next event goes to, and the console window that events are posted to. Each event
// record that TEV delivers is copied into the current slot and the event message
// with that slot's number is posted to the console; the index then moves on, from
// 39 back to 0. The console's acknowledgement (the same message, posted back) clears
// the slot. A slot handed over is not written again until the console has
// acknowledged it: the console copies a slot when its message comes, and a slot
// written meanwhile would be copied half old, half new (or cleared under the copy by
// the acknowledgement of its earlier event). While the next slot waits for its
// acknowledgement the console is behind by the whole block, and the event is refused
// as when its queue is full; the sender offers it again.
//
// The relay's window (created here, class and title of event_slots.h) takes the
// console's registration, the acknowledgements and the close message, which
// destroys it and ends the relay's loop. Everything runs on the relay's one thread.
// The relay answers the console's registration with whether it holds TEV's
// registration, and tells the console when it takes or loses it later.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "rpc/station/event_slots.h"
#include "rpc/station/relay_loop.h"
#include "rpc/station/tev_registration.h"
#include "rpc/station/tev_service.h"

namespace vmr::rpc {

class EventRelay : public EventSink {
 public:
  // Registers the messages, creates the window and creates (or opens) and zeroes the
  // event block. nullptr when the window or a message id cannot be had; a block that
  // cannot be made leaves the relay without slots (every event answers 0x2001B).
  // `loop` is told to quit when the window closes; it must outlive the relay.
  static std::unique_ptr<EventRelay> Create(RelayLoop* loop);

  // SendEv_V1: 0; 0x2001C when no console is registered, the next slot still waits
  // for the console's acknowledgement, or the event could not be posted to it (the
  // index then stays; a console window that is gone is forgotten); 0x2001B without a
  // block.
  uint32_t Store(const uint8_t* record) override;

  // Where the register message's answer comes from; none: the answer is 0.
  void SetRegistration(const TevRegistration* registration) { registration_ = registration; }
  // The relay has just taken or lost TEV's registration: the registered console is
  // told which (the message's word parameter is the register message's answer).
  void AnnounceRegistration();

  platform::WindowEndpoint& endpoint() { return *endpoint_; }
  bool has_block() const { return block_ != nullptr; }
  size_t next_slot() const { return next_slot_; }
  platform::WindowHandle console() const { return console_; }
  uint32_t event_message() const { return event_message_; }
  uint32_t register_message() const { return register_message_; }
  uint32_t registered_message() const { return registered_message_; }

 private:
  EventRelay(RelayLoop* loop, uint32_t event_message, uint32_t register_message);
  int64_t OnMessage(const platform::WindowMessage& message);
  // No console (it has gone, or another registers): no slot waits for an acknowledgement.
  void ForgetConsole();
  // kRegisterHeld, kRegisterStandingBy, or 0 while nobody holds it.
  int64_t RegistrationAnswer() const;

  RelayLoop* loop_;
  uint32_t event_message_;
  uint32_t register_message_;
  uint32_t registered_message_ = 0;
  const TevRegistration* registration_ = nullptr;
  std::unique_ptr<platform::SharedBlock> block_;
  std::unique_ptr<platform::WindowEndpoint> endpoint_;
  size_t next_slot_ = 0;
  std::array<bool, event_slots::kSlotCount> handed_over_{};  // posted, not yet acknowledged
  platform::WindowHandle console_ = platform::kNoWindow;
};

}  // namespace vmr::rpc
