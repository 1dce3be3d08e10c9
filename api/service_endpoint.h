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
// - Only processes of the machine's owner or group get through the request pipe
//   (platform/peer_access.h); a stranger is dropped and logged.
// - ReceiveRequest() serves every connection without waiting on any one of them: a
//   client that connects and stays silent is dropped once ServiceLimits::message_wait_ms
//   has passed, and delays nobody meanwhile.
// - ReceiveRequest() hands out only well-formed requests: exactly 756 bytes with the
//   length word 740, whose process id is the sender's own (the kernel's word for who
//   connected, never the packet's). A forged message is dropped and logged. A short,
//   oversized or malformed one from a sender the kernel vouches for is answered at
//   once with kStatusMalformedRequest (and logged), so that its client never waits
//   for a reply that does not come; serving goes on.
// - The semaphore token is given back as soon as the request of the client holding it
//   has been taken in. A token held by a client that died is recovered, and one held
//   longer than ServiceLimits::token_hold_ms (a client stopped while it held it) is
//   taken back and logged; that client's request, when it comes after all, is served
//   without the token it lost. That recovery and the second pulse of SignalNewEvents()
//   happen inside ReceiveRequest(): keep calling it, with a time-out of a second or less.
// - The service survives a block that another process cuts short (it never touches the
//   block's mapping) and writes the block again within ServiceEndpoint::kTakerCheckPeriod;
//   so it does with a block written over, and makes the block anew under its name when
//   it was renamed, removed or replaced.
//   Its semaphore and events cut short are made whole again in place within the same
//   period (the token free, the events reset), so clients that connect afterwards are
//   served; each mend is logged once.
// - A restarted service keeps the semaphore of the earlier run (and gives back a token
//   that run left taken), so clients that stayed connected are served again.
// - SendReply() answers on the reply pipe named after the packet's process id, and only
//   when that pipe is the requesting process's own; a client that has gone is skipped
//   (false) after a bounded wait, never a hang. The connection to a reply pipe is kept
//   for the next reply (up to ServiceLimits::max_reply_links of them, each dropped once
//   its client closes it), and a client whose queue is full is never waited on.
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
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// How long the service waits on a client, and how many it waits on at once.
struct ServiceLimits {
  // A request must arrive whole this long after its connection was accepted.
  long message_wait_ms = 1000;
  // A client may hold the request token this long before the service takes it back.
  long token_hold_ms = 2000;
  // Connections accepted and still silent; past it the oldest one is dropped.
  size_t max_pending = 128;
  // Clients whose reply pipe the service stays connected to between replies.
  size_t max_reply_links = 64;
};

class ServiceEndpoint {
 public:
  enum class Received { kRequest, kTimedOut, kInterrupted };

  // nullptr when a name does not fit its slot, another service holds the request pipe,
  // or an object cannot be made.
  static std::unique_ptr<ServiceEndpoint> Create(const ServiceNames& names = ServiceNames(),
                                                 const ServiceLimits& limits = ServiceLimits());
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
  // An accepted connection whose request has not come yet.
  struct Pending {
    std::unique_ptr<platform::PipeConnection> connection;
    platform::Clock::TimePoint due;
  };
  // The token as last seen taken, to bound how long one take lasts.
  struct WatchedTake {
    uint64_t take = 0;
    int32_t pid = 0;
    platform::Clock::TimePoint since{};
  };

  ServiceEndpoint(ServiceNames names, ServiceLimits limits);
  bool Publish();
  void Housekeeping();
  // Publishes the block again when another process has cut its file short, written
  // over what it holds, or renamed, removed or replaced it under its name.
  void RepublishDamagedBlock();
  // Makes the semaphore and the events whole again when another process has cut their
  // files short.
  void RestoreCutObjects();
  void WatchToken(platform::Clock::TimePoint now);
  void AcceptWaiting();
  // Reads one message from a connection that has one; true when it is a request.
  bool TakeIn(platform::PipeConnection& connection, ApiRequest* packet);

  ServiceNames names_;
  ServiceLimits limits_;
  std::vector<Pending> pending_;  // oldest first
  // The connection of the request being answered, closed once its reply is out.
  std::unique_ptr<platform::PipeConnection> answering_;
  // A standing connection to each recent client's reply pipe, by process id.
  std::unordered_map<uint32_t, std::unique_ptr<platform::PipeConnection>> reply_links_;
  void ForgetClosedReplyLinks();
  std::optional<WatchedTake> watched_;
  std::unique_ptr<platform::SharedBlock> block_;
  std::vector<uint8_t> header_;  // what the block holds as published
  std::unique_ptr<platform::PipeListener> listener_;
  std::unique_ptr<platform::Semaphore> semaphore_;
  std::unique_ptr<platform::Event> request_event_;
  std::unique_ptr<platform::Event> new_event_;
  bool published_ = false;
  // The objects whose last mend failed (logged once until one succeeds).
  std::unordered_set<std::string> unmended_;

  std::mutex signal_mutex_;  // guards repulse_due_
  std::optional<platform::Clock::TimePoint> repulse_due_;
  platform::Clock::TimePoint next_taker_check_{};
  std::atomic<bool> interrupted_{false};
};

}  // namespace vmr::api
