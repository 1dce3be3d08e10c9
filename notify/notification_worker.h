// The worker thread of one process: it expands queued events into pending
// notifications, one per recipient whose severity mask matches, and sends each once
// its recipient's delay has passed. A notification whose sending fails stays pending
// and is tried again on every pass (about every 6 seconds) until it is sent or a
// control record or the stop discards it.
//
// Sending an e-mail dials first where the mail settings ask for it. Pages never
// leave the queue: no pager library is bound.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>

#include "notify/event_queue.h"
#include "notify/herald_config.h"
#include "notify/pen_records.h"
#include "platform/clock.h"

namespace vmr::notify {

// Pause before the first wait and between passes.
inline constexpr platform::Clock::Duration kWorkerStartPause{1000};
inline constexpr platform::Clock::Duration kWorkerPassPause{6000};

// Subject of a message by the event's severity mask ("VMR Event" for any other).
std::string SubjectForSeverity(uint8_t severity);

class NotificationWorker {
 public:
  // Both stay owned by the caller and must outlive the worker.
  NotificationWorker(EventQueue& events, HeraldConfig& config);
  ~NotificationWorker();  // Stop()

  // False when the thread cannot be started.
  bool Start();
  // Asks the worker to stop and joins it; what is still pending is discarded. A
  // message being sent at that moment is finished (within its own time-out) first.
  void Stop();

 private:
  enum class Kind : uint8_t { kMail = 1, kPage = 2 };

  struct Pending {
    std::array<char, kEventTextSize> text{};
    Kind kind = Kind::kMail;
    platform::Clock::TimePoint created{};
    platform::Clock::TimePoint last_attempt{};
    platform::Clock::TimePoint not_before{};
    uint8_t severity = 0;
    std::array<uint8_t, kMailRecipientSize> recipient{};  // 133 or 85 bytes used
  };

  void Run();
  void Expand();
  void ExpandEvent(const QueuedEvent& event);
  // False when a stop was asked during the pass.
  bool ProcessPass();
  bool SendMail(const Pending& notification);
  bool SendPage(const Pending& notification);
  void Flush();

  EventQueue& events_;
  HeraldConfig& config_;
  std::deque<Pending> pending_;  // the worker's alone
  std::thread thread_;
};

}  // namespace vmr::notify
