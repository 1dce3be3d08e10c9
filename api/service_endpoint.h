// The service's half of the transport to its clients. A service drives it like this:
//
//   auto endpoint = vmr::api::ServiceEndpoint::Create();  // publishes everything
//   if (!endpoint) return 1;  // another service serves this machine, or the root is unusable
//   vmr::api::ApiRequest packet;
//   while (true) {
//     auto r = endpoint->ReceiveRequest(1000, &packet);
//     if (r == vmr::api::ServiceEndpoint::Received::kInterrupted) break;  // Interrupt() was called
//     if (r != vmr::api::ServiceEndpoint::Received::kRequest) continue;   // time-out: periodic work
//     Handle(model, packet);      // writes the status word and the payload; keeps the sequence
//     endpoint->SendReply(packet);
//   }
//
// Any thread may call SignalNewEvents() after it has added events, and Interrupt() to
// stop the loop (from a signal-watching thread or a "stop" command, for instance).
//
// What a caller may rely on:
// - Create() publishes the block (magic, the five names, the pipe buffer size), the
//   request pipe, the request semaphore (one token), the request event and the new-event
//   event, and only then the registry value "SharedMemName", so a client that finds the
//   value finds a complete service. The destructor withdraws the value and the block.
// - ReceiveRequest() hands out only well-formed requests: exactly 756 bytes with the
//   length word 740. Short, oversized and malformed messages are dropped and serving
//   goes on. The semaphore token is given back as soon as a message has been taken in,
//   and a token held by a client that died is recovered while the endpoint waits.
//   That recovery and the second pulse of SignalNewEvents() happen inside
//   ReceiveRequest(): keep calling it, with a time-out of a second or less.
// - A restarted service keeps the semaphore of the earlier run (and gives back a token
//   that run left taken), so clients that stayed connected are served again.
// - SendReply() answers on the reply pipe named after the packet's process id; a client
//   that has gone is skipped (false) after a bounded wait, never a hang.
// - ReceiveRequest() and SendReply() belong to one serving thread; SignalNewEvents() and
//   Interrupt() may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/api_records.h"
#include "platform/clock.h"
#include "platform/message_pipe.h"
#include "platform/shared_block.h"
#include "platform/sync_objects.h"

namespace vmr::api {

// The names a service publishes. Each must fit an 81-byte slot of the block with its NUL;
// the reply pipe base leaves room for the eight hexadecimal digits of a process id.
struct ServiceNames {
  std::string block = "VMRArrayManagementBlock";
  std::string request_event = "VMRArrayRequestEvent";
  std::string request_pipe = "VMRArrayRequestPipe";
  std::string reply_pipe_base = "VMRArrayReply";
  std::string new_event_event = "VMRArrayNewEvent";
  std::string semaphore = "VMRArrayRequestSemaphore";
  uint32_t pipe_buffer_size = 4096;
};

class ServiceEndpoint {
 public:
  enum class Received { kRequest, kTimedOut, kInterrupted };

  // nullptr when a name does not fit its slot, another service holds the request pipe,
  // or an object cannot be made.
  static std::unique_ptr<ServiceEndpoint> Create(const ServiceNames& names = ServiceNames());
  ~ServiceEndpoint();
  ServiceEndpoint(const ServiceEndpoint&) = delete;
  ServiceEndpoint& operator=(const ServiceEndpoint&) = delete;

  // Waits up to timeout_ms (platform::kInfinite: no limit) on the current clock for the
  // next well-formed request and copies it into *packet. kInterrupted after Interrupt(),
  // and also when the request pipe broke and nothing more can be served.
  Received ReceiveRequest(long timeout_ms, ApiRequest* packet);

  // Sends the 756-byte reply to the client named by the packet's process id. False
  // when that client is gone or the send failed.
  bool SendReply(const ApiRequest& packet);

  // Wakes every client that waits for events. The new-event event is manual-reset and
  // pulsed: every client waiting now is released and the event is left reset, so no
  // client spins on a set event. A client that was between its last fetch and its wait
  // would miss that pulse, so the endpoint pulses once more kRepulseDelay later (from
  // ReceiveRequest); a client that misses both still drains at its 5000 ms time-out.
  void SignalNewEvents();

  // Makes a pending and every later ReceiveRequest return kInterrupted.
  void Interrupt();

  const ServiceNames& names() const { return names_; }

  // How often a waiting ReceiveRequest asks whether the client holding the token has
  // died, and how long after SignalNewEvents the second pulse follows.
  static constexpr std::chrono::milliseconds kTakerCheckPeriod{250};
  static constexpr std::chrono::milliseconds kRepulseDelay{50};

 private:
  explicit ServiceEndpoint(ServiceNames names);
  bool Publish();
  void Housekeeping();
  // Reads one message from an accepted connection; true when it is a request.
  bool TakeIn(platform::PipeConnection& connection, ApiRequest* packet);

  ServiceNames names_;
  std::unique_ptr<platform::SharedBlock> block_;
  std::unique_ptr<platform::PipeListener> listener_;
  std::unique_ptr<platform::Semaphore> semaphore_;
  std::unique_ptr<platform::Event> request_event_;
  std::unique_ptr<platform::Event> new_event_;
  bool published_ = false;

  std::mutex signal_mutex_;  // guards repulse_due_
  std::optional<platform::Clock::TimePoint> repulse_due_;
  platform::Clock::TimePoint next_taker_check_{};
  std::atomic<bool> interrupted_{false};
};

}  // namespace vmr::api
