/*
 * Runs the notification worker thread. Run waits on the EventQueue, and Expand hands each taken
 * event to ExpandEvent, which makes one Pending per matching mail or pager recipient read from
 * HeraldConfig. ProcessPass then walks the deque once, sending what is due. TryMail wraps
 * SendMail, which reads the mail settings, dials when asked and calls the stoppable sender; its
 * status decides whether a notification is dropped, retried, or makes the rest of the pass skip
 * mail. pending_ and dropped_ are touched only on the worker thread, and every exit from Run goes
 * through Flush.
 */
#include "notify/notification_worker.h"

#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "notify/courier.h"
#include "notify/herald.h"
#include "notify/mail_failure.h"
#include "notify/ringup.h"
#include "platform/bytes.h"
#include "platform/event_log.h"

namespace vmr::notify {
namespace {

using platform::LoadText;
using platform::LoadU32;

// The library's string table: subjects of the messages by severity.
constexpr const char* kSubjectWarning = "VMR Event - Severity : Warning";          // 10
constexpr const char* kSubjectCritical = "VMR Event - Severity : Critical";        // 11
constexpr const char* kSubjectInformational = "VMR Event - Severity : Informational";  // 12
constexpr const char* kSubjectOther = "VMR Event";

// What a numeric pager shows when its recipient has no message of its own.
constexpr const char* kNumericPagerDefault = "111111";

std::string Field(const uint8_t* record, size_t offset, size_t width) {
  return LoadText(record + offset, width);
}

bool Due(platform::Clock::TimePoint not_before, platform::Clock::TimePoint now) {
  return not_before <= now;
}

// When a notification for a recipient with a delay of `minutes` may go. A delay is
// any 32-bit count of minutes (over 8,000 years): the sum is formed in 64-bit
// milliseconds, which holds it, and a time beyond what the clock can express becomes
// its last instant rather than wrapping round into the past.
platform::Clock::TimePoint NotBefore(platform::Clock::TimePoint now, uint32_t minutes) {
  using Ms = std::chrono::milliseconds;
  // Even for minutes = 0xFFFFFFFF the product is about 2.6e14 ms, far inside int64. The test below
  // subtracts, so now_ms + delay_ms is never formed.
  const int64_t delay_ms = static_cast<int64_t>(minutes) * 60 * 1000;
  const int64_t now_ms = std::chrono::duration_cast<Ms>(now.time_since_epoch()).count();
  const int64_t last_ms =
      std::chrono::duration_cast<Ms>(platform::Clock::TimePoint::max().time_since_epoch()).count();
  if (delay_ms > last_ms - now_ms) return platform::Clock::TimePoint::max();
  return now + std::chrono::duration_cast<platform::Clock::TimePoint::duration>(Ms(delay_ms));
}

// Says it in the system's log under the program's name.
void Report(const std::string& text) {
  platform::ReportEventAnywhere({}, platform::EventType::kWarning, text);
}

}  // namespace

std::string SubjectForSeverity(uint8_t severity) {
  // Only the exact single-bit masks 1, 2 and 4 pick a specific subject, so a combined mask such as
  // 3 gets the generic "VMR Event".
  switch (severity) {
    case kSeverityCritical: return kSubjectCritical;
    case kSeverityWarning: return kSubjectWarning;
    case kSeverityInformational: return kSubjectInformational;
    default: return kSubjectOther;
  }
}

NotificationWorker::NotificationWorker(EventQueue& events, HeraldConfig& config)
    : events_(events), config_(config) {}

// Stopping and joining here means the thread never outlives the events_ and config_ references it
// uses.
NotificationWorker::~NotificationWorker() { Stop(); }

bool NotificationWorker::Start() {
  try {
    // A failed start surfaces as std::system_error and becomes false; thread_ then stays
    // unjoinable, and Stop only signals the queue.
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void NotificationWorker::Stop() {
  events_.RequestStop();
  if (thread_.joinable()) thread_.join();
}

void NotificationWorker::Run() {
  // Each return in Run goes through Flush, so pending notifications and unread events are counted
  // and reported before the thread ends.
  if (!events_.Pause(kWorkerStartPause)) return Flush();
  for (;;) {
    if (!events_.WaitForEvents()) return Flush();
    // Passes repeat every kWorkerPassPause while anything is pending, even with no new events, so
    // delayed and retried notifications get their turns; only an empty deque returns to waiting
    // for events.
    do {
      Expand();
      if (!ProcessPass()) return Flush();
      if (!events_.Pause(kWorkerPassPause)) return Flush();
      // Events that arrived during the pause are expanded before the loop test, so they keep the
      // loop going even when the pass emptied the deque.
      if (events_.Count() > 0) Expand();
    } while (!pending_.empty());
  }
}

void NotificationWorker::Expand() {
  size_t events_dropped = 0;
  // The queue's own discards, counted through events_dropped, are reported separately from the
  // notifications that AddPending drops.
  for (const QueuedEvent& event : events_.TakeAll(&events_dropped)) ExpandEvent(event);
  if (events_dropped > 0)
    Report(std::to_string(events_dropped) + " events to notify were dropped unread: at most " +
           std::to_string(kMaxQueuedEvents) + " wait, and the oldest went first");
  ReportDropped();
}

void NotificationWorker::AddPending(Pending p) {
  // At the bound the oldest notification makes room, so the deque never exceeds
  // kMaxPendingNotifications. The drops are only counted here and said once by ReportDropped.
  if (pending_.size() >= kMaxPendingNotifications) {
    pending_.pop_front();
    ++dropped_;
  }
  pending_.push_back(std::move(p));
}

void NotificationWorker::ReportDropped() {
  if (dropped_ == 0) return;
  Report(std::to_string(dropped_) + " notifications were dropped unsent: at most " +
         std::to_string(kMaxPendingNotifications) + " wait, and the oldest went first");
  dropped_ = 0;
}

void NotificationWorker::ExpandEvent(const QueuedEvent& event) {
  const auto now = platform::CurrentClock().Now();
  // For a control event the severity byte carries the control code; any other code changes
  // nothing.
  if (event.kind == kEventKindControl) {
    if (event.severity == kControlDropAll) {
      pending_.clear();
    } else if (event.severity == kControlDropNotDue) {
      std::deque<Pending> kept;
      for (Pending& p : pending_) {
        if (Due(p.not_before, now)) kept.push_back(std::move(p));
      }
      pending_.swap(kept);
    }
    return;
  }
  if (event.kind != kEventKindNotify) return;

  std::vector<uint8_t> entries;
  uint32_t count = 0;
  // Each recipient whose mask shares a bit with the event gets its own Pending with its own delay:
  // mask 3 matches critical (1) and warning (2) events but not informational (4) ones.
  if (config_.QueryRecipients(kPenTypeMail, &entries, &count) == kPenOk) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* r = entries.data() + i * kMailRecipientSize;
      if ((r[kMrMask] & event.severity) == 0) continue;
      Pending p;
      p.text = event.text;
      p.kind = Kind::kMail;
      p.created = now;
      p.not_before = NotBefore(now, LoadU32(r + kMrDelay));
      p.severity = event.severity;
      std::memcpy(p.recipient.data(), r, kMailRecipientSize);
      AddPending(p);
    }
  }
  // entries and count are reused for the pager query; the mail entries have already been consumed.
  if (config_.QueryRecipients(kPenTypePager, &entries, &count) == kPenOk) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* r = entries.data() + i * kPagerRecipientSize;
      if ((r[kPrMask] & event.severity) == 0) continue;
      Pending p;
      p.text = event.text;
      // A numeric pager gets its own message instead of the event text, or kNumericPagerDefault
      // when that field is empty. The text is cleared first, so the bytes after the copied message
      // are zero.
      if (r[kPrType] == kPagerNumeric) {
        std::string own = Field(r, kPrOwnMessage, kPrOwnMessageSize);
        if (own.empty()) own = kNumericPagerDefault;
        p.text = {};
        std::memcpy(p.text.data(), own.data(), own.size());
      }
      p.kind = Kind::kPage;
      p.created = now;
      p.not_before = NotBefore(now, LoadU32(r + kPrDelay));
      p.severity = event.severity;
      // The pager record fills only the start of the recipient array; the rest stays zero.
      std::memcpy(p.recipient.data(), r, kPagerRecipientSize);
      AddPending(p);
    }
  }
}

bool NotificationWorker::ProcessPass() {
  if (events_.StopRequested()) return false;
  bool mail_server_down = false;  // for the rest of this pass
  // n is the size at the start of the pass, so each notification is looked at once even though
  // retried ones go back onto the same deque.
  for (size_t n = pending_.size(); n > 0; --n) {
    if (events_.StopRequested()) return false;
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    const auto now = platform::CurrentClock().Now();
    // Notifications that are not yet due, and all mail once the server is known to be unreachable,
    // go to the back untried, keeping their failure state.
    if (!Due(p.not_before, now) || (p.kind == Kind::kMail && mail_server_down)) {
      pending_.push_back(std::move(p));
      continue;
    }
    p.last_attempt = now;
    if (p.kind == Kind::kPage) {
      if (!SendPage(p)) pending_.push_back(std::move(p));
      continue;
    }
    switch (TryMail(p)) {
      case Sent::kYes:
      // Sent and refused notifications are not pushed back, and that is what removes them.
      case Sent::kRefused: break;
      case Sent::kRetryServerDown:
        // Every remaining mail in this pass is requeued without a try, so an unreachable server
        // costs one time-out per pass, while pages are still looked at.
        mail_server_down = true;
        pending_.push_back(std::move(p));
        break;
      case Sent::kRetry: pending_.push_back(std::move(p)); break;
    }
  }
  return true;
}

NotificationWorker::Sent NotificationWorker::TryMail(Pending& p) {
  std::string server;
  CourierOutcome outcome{};
  const uint32_t status = SendMail(p, &server, &outcome);
  const std::string address = Field(p.recipient.data(), kMrAddress, kMrAddressSize);
  const std::string mail = "mail to " + address + " through " + (server.empty() ? "?" : server);
  if (status == kCourierOk) {
    if (p.failed_tries > 0)
      Report(mail + " sent after " + std::to_string(p.failed_tries) + " failed tries");
    // Sent to the others: the addresses the server refused are named.
    if (outcome.refused[0] != '\0')
      Report(mail + " sent, but the server refused " + outcome.refused + "; not tried again");
    return Sent::kYes;
  }
  // Cut by the close: the close says what it discards.
  if (status == kCourierCancelled && events_.StopRequested()) return Sent::kRetry;
  ++p.failed_tries;
  if (PermanentMailFailure(status)) {
    Report(mail + " refused: " + DescribeMailFailure(status, outcome.reply_code) +
           "; not tried again");
    return Sent::kRefused;
  }
  // A failure is logged only when its status differs from the previous one for this notification,
  // so the same time-out every pass is said once, until the reason changes.
  if (status != p.failure)
    Report(mail + " failed: " + DescribeMailFailure(status, outcome.reply_code) +
           "; tried again every pass");
  p.failure = status;
  return MailServerUnreachable(status) ? Sent::kRetryServerDown : Sent::kRetry;
}

uint32_t NotificationWorker::SendMail(const Pending& notification, std::string* server_out,
                                      CourierOutcome* outcome) {
  PenMailSettings settings{};
  // The settings are read for every message, so a configuration change takes effect on the next
  // try.
  if (config_.QuerySettings(kPenTypeMail, settings.data()) != kPenOk) return kMailNoSettings;
  const std::string server = Field(settings.data(), kMsServer, kMsAddressSize);
  *server_out = server;
  bool dialled = false;
  if (settings[kMsMode] == kMailModeDialUp) {
    if ((dialIsRASInstalled() & 0xff) != 1) return kMailNoDialUp;
    // An existing dial-up connection to the server is used as it is and, with dialled still false,
    // left up after the send.
    if (!dialIsThereADialupTcpIpConnectionOnNow(server.c_str())) {
      std::string entry = Field(settings.data(), kMsDialEntry, kMsDialEntrySize);
      std::string user = Field(settings.data(), kMsDialUser, kMsDialUserSize);
      std::string password = Field(settings.data(), kMsDialPassword, kMsDialPasswordSize);
      if (dialConnect(entry.c_str(), user.c_str(), password.c_str()) != kDialOk) {
        dialDisconnect();
        return kMailDialFailed;
      }
      dialled = true;
    }
  }
  const std::string address = Field(notification.recipient.data(), kMrAddress, kMrAddressSize);
  const std::string sender = Field(settings.data(), kMsSender, kMsAddressSize);
  const std::string helo = Field(settings.data(), kMsHeloDomain, kMsAddressSize);
  const std::string organization = Field(settings.data(), kMsOrganization, kMsAddressSize);
  const std::string subject = SubjectForSeverity(notification.severity);
  const std::string text = LoadText(reinterpret_cast<const uint8_t*>(notification.text.data()),
                                    kEventTextSize);
  // A stored time-out of 0 is passed as 1 second; the u8 field caps it at 255.
  uint32_t timeout = settings[kMsTimeout] == 0 ? 1 : settings[kMsTimeout];
  // The library's close cuts the send in progress at once.
  uint32_t result = SendCourierStoppable(address.c_str(), sender.c_str(), server.c_str(),
                                         helo.c_str(), subject.c_str(), organization.c_str(),
                                         timeout, text.c_str(), static_cast<uint32_t>(text.size()),
                                         events_.stop_descriptor(), outcome);
  // A message the server took is sent, whatever the hang-up afterwards gives:
  // sending it again would deliver it twice.
  if (dialled) dialDisconnect();
  return result;
}

bool NotificationWorker::SendPage(const Pending&) {
  // No pager library is bound, so a page is never sent; the notification stays
  // pending until a control record or the stop discards it.
  return false;
}

void NotificationWorker::Flush() {
  // Notify events still queued count as unsent along with the pending notifications, while control
  // events taken here are discarded without counting.
  size_t unsent = pending_.size();
  for (const QueuedEvent& event : events_.TakeAll(nullptr))
    if (event.kind == kEventKindNotify) ++unsent;
  pending_.clear();
  // Drops made by the bound during the last pass are still reported before the discard message.
  ReportDropped();
  if (unsent > 0)
    Report(std::to_string(unsent) +
           " notifications (or events still to notify) were discarded unsent at the close");
}

}  // namespace vmr::notify
