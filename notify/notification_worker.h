// The worker thread of one process: it expands queued events into pending
// notifications, one per recipient whose severity mask matches, and sends each once
// its recipient's delay has passed. A notification whose sending fails stays pending
// and is tried again on every pass (about every 6 seconds) until it is sent or a
// control record or the stop discards it; one that the server refuses for good (a
// 5xx reply) is dropped. When the mail server cannot be reached, the pass tries no
// other e-mail, so a server that never answers costs one time-out a pass.
//
// The system's log (under the program's name) hears of every mail that fails (its
// recipient, server and the reply; again only when the reason changes), of one sent
// after failures, of what a refusal drops, of what the bounds drop (at most
// kMaxPendingNotifications wait, the oldest go first) and of what the stop discards.
//
// Sending an e-mail dials first where the mail settings ask for it. Pages never
// leave the queue: no pager library is bound.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>

#include "notify/courier.h"
#include "notify/event_queue.h"
#include "notify/herald_config.h"
#include "notify/pen_records.h"
#include "platform/clock.h"

namespace vmr::notify {

// Pause before the first wait and between passes.
inline constexpr platform::Clock::Duration kWorkerStartPause{1000};
inline constexpr platform::Clock::Duration kWorkerPassPause{6000};
inline constexpr size_t kMaxPendingNotifications = 1000;

// Subject of a message by the event's severity mask ("VMR Event" for any other).
std::string SubjectForSeverity(uint8_t severity);

class NotificationWorker {
 public:
  // Both stay owned by the caller and must outlive the worker.
  NotificationWorker(EventQueue& events, HeraldConfig& config);
  ~NotificationWorker();  // Stop()

  // False when the thread cannot be started.
  bool Start();
  // Asks the worker to stop and joins it; what is still pending is discarded (and
  // said). A message being sent at that moment is cut at once, and counts among them.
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
    uint32_t failure = 0;  // the status of the last failed try (0: none yet)
    uint32_t failed_tries = 0;
  };
  // How a pass leaves a notification.
  enum class Sent { kYes, kRetry, kRetryServerDown, kRefused };

  void Run();
  void Expand();
  void ExpandEvent(const QueuedEvent& event);
  // False when a stop was asked during the pass.
  bool ProcessPass();
  Sent TryMail(Pending& notification);
  // kCourierOk, the sender's status, or one of mail_failure.h; *outcome as the
  // sender gives it (empty for the worker's own failures).
  uint32_t SendMail(const Pending& notification, std::string* server, CourierOutcome* outcome);
  bool SendPage(const Pending& notification);
  void AddPending(Pending p);
  void ReportDropped();
  void Flush();

  EventQueue& events_;
  HeraldConfig& config_;
  std::deque<Pending> pending_;  // the worker's alone
  size_t dropped_ = 0;           // by the bound, not yet said
  std::thread thread_;
};

}  // namespace vmr::notify
