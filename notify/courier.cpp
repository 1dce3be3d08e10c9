// SendCourier: argument checks on the caller's thread, then one sending thread per
// message that the caller waits for with its time-out.
#include "notify/courier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "notify/clock_wait.h"
#include "notify/mail_message.h"
#include "notify/smtp_connection.h"
#include "notify/smtp_dialogue.h"
#include "platform/registry.h"

namespace vmr::notify {
namespace {

using namespace std::chrono_literals;

// How long a cancelled sending thread is given to stop: after its time-out, and after
// the caller's stop (which must not wait long: a program is closing).
constexpr platform::Clock::Duration kStopGrace = 10000ms;
constexpr platform::Clock::Duration kStopGraceAtClose = 1000ms;
// See WaitWithClock: the caller's time-out is watched in pieces of this length.
constexpr platform::Clock::Duration kWaitSlice = 100ms;

// Shared by the caller and the sending thread; whichever finishes last frees it.
struct SendJob {
  MailJob mail;
  std::string server;
  uint16_t port = kSmtpDefaultPort;
  int cancel_fd = -1;
  std::mutex mutex;
  std::condition_variable_any done_cv;
  bool done = false;
  uint32_t result = kCourierOk;
  SmtpOutcome outcome;  // written by the sending thread before `done`
  std::atomic<bool> delivered{false};

  ~SendJob() {
    if (cancel_fd >= 0) ::close(cancel_fd);
  }
};

uint16_t ConfiguredPort() {
  auto value = platform::Registry::QueryDword(platform::kLocalMachine, kCourierRegistryKey,
                                              kSmtpPortValue);
  if (value && *value > 0 && *value <= 0xffff) return static_cast<uint16_t>(*value);
  return kSmtpDefaultPort;
}

void RunJob(const std::shared_ptr<SendJob>& job) {
  uint32_t result;
  SmtpOutcome outcome;
  {
    SmtpConnection connection(job->cancel_fd);
    result = connection.Connect(job->server, job->port);
    if (result == kCourierOk)
      result = RunSmtpDialogue(connection, job->mail, job->delivered, &outcome);
  }
  std::lock_guard lock(job->mutex);
  job->result = result;
  job->outcome = std::move(outcome);
  job->done = true;
  job->done_cv.notify_all();
}

bool Present(const char* text) { return text != nullptr && text[0] != '\0'; }

// The server and the HELO domain of a job; false when either is unusable.
bool TakeServer(SendJob& job, const char* server, const char* helo_domain) {
  job.server = TrimBlanks(server);
  job.mail.helo_domain = TrimBlanks(Present(helo_domain) ? helo_domain : "");
  if (job.mail.helo_domain.empty()) job.mail.helo_domain = job.server;
  return !job.server.empty() && !HasControlCharacters(job.server) &&
         !HasControlCharacters(job.mail.helo_domain);
}

// True when the caller's stop descriptor is readable.
bool StopAsked(int stop_fd) {
  if (stop_fd < 0) return false;
  pollfd p{stop_fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// Starts the sending thread for a filled job and waits for it at most the caller's
// time-out, or until the caller's stop; then cancels it and gives it a little time
// to stop.
// The session's outcome in the caller's record.
void CopyOutcome(const SmtpOutcome& from, CourierOutcome* to) {
  if (to == nullptr) return;
  to->reply_code = from.reply_code;
  std::string refused;
  for (const auto& [address, code] : from.refused)
    refused += (refused.empty() ? "" : ", ") + address + " (" + std::to_string(code) + ")";
  if (refused.size() >= sizeof to->refused) refused.resize(sizeof to->refused - 1);
  std::memcpy(to->refused, refused.c_str(), refused.size() + 1);
}

uint32_t RunAndWait(const std::shared_ptr<SendJob>& job, uint32_t timeout_seconds,
                    int stop_fd = -1, CourierOutcome* outcome = nullptr) {
  if (outcome != nullptr) CopyOutcome({}, outcome);
  job->port = ConfiguredPort();
  job->cancel_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (job->cancel_fd < 0) return kCourierNoMemory;

  std::thread sender_thread;
  try {
    sender_thread = std::thread(RunJob, job);
  } catch (const std::system_error&) {
    return kCourierNoThread;
  }

  std::unique_lock lock(job->mutex);
  const auto timeout = std::chrono::seconds(timeout_seconds);
  bool stop_asked = false;
  WaitWithClock(job->done_cv, lock, timeout,
                [&] { return job->done || (stop_asked = StopAsked(stop_fd)); }, kWaitSlice);
  if (job->done) {
    uint32_t result = job->result;
    CopyOutcome(job->outcome, outcome);
    lock.unlock();
    sender_thread.join();
    return result;
  }

  // Time-out or stop: cancel the session and give the thread a little time to stop.
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(job->cancel_fd, &one, sizeof one);
  bool stopped = WaitWithClock(job->done_cv, lock, stop_asked ? kStopGraceAtClose : kStopGrace,
                               [&] { return job->done; }, kWaitSlice);
  if (stopped) CopyOutcome(job->outcome, outcome);
  lock.unlock();
  if (stopped) {
    sender_thread.join();
  } else {
    // It still holds its share of the job and frees it when it ends.
    sender_thread.detach();
  }
  if (job->delivered.load()) return kCourierOk;
  if (!stopped) return stop_asked ? kCourierCancelled : kCourierStuck;
  // The session may have ended on its own just as the time ran out.
  return job->result == kCourierOk ? kCourierOk : kCourierCancelled;
}

}  // namespace
}  // namespace vmr::notify

using namespace vmr::notify;

extern "C" uint32_t SendCourier(const char* recipients, const char* sender, const char* server,
                                const char* helo_domain, const char* subject,
                                const char* organization, uint32_t timeout_seconds,
                                const char* body, uint32_t body_length, uint32_t /*spare*/) {
  return SendCourierStoppable(recipients, sender, server, helo_domain, subject, organization,
                              timeout_seconds, body, body_length, -1, nullptr);
}

extern "C" uint32_t SendCourierStoppable(const char* recipients, const char* sender,
                                         const char* server, const char* helo_domain,
                                         const char* subject, const char* organization,
                                         uint32_t timeout_seconds, const char* body,
                                         uint32_t body_length, int stop_fd,
                                         CourierOutcome* outcome) {
  if (outcome != nullptr) CopyOutcome({}, outcome);
  if (!Present(server) || !Present(recipients) || !Present(sender) || body == nullptr) {
    return kCourierBadArgument;
  }
  std::shared_ptr<SendJob> job;
  try {
    job = std::make_shared<SendJob>();
    if (!TakeServer(*job, server, helo_domain)) return kCourierBadArgument;
    MailJob& mail = job->mail;
    std::string list = recipients;
    if (HasControlCharacters(list)) return kCourierBadArgument;
    mail.recipients = SplitRecipients(list);
    mail.sender = TrimBlanks(sender);
    mail.subject = TrimBlanks(subject != nullptr ? subject : "");
    mail.organization = TrimBlanks(organization != nullptr ? organization : "");
    if (mail.recipients.empty() || mail.sender.empty() || !IsSafeAddress(mail.sender) ||
        HasControlCharacters(mail.subject) || HasControlCharacters(mail.organization)) {
      return kCourierBadArgument;
    }
    for (const std::string& address : mail.recipients) {
      if (!IsSafeAddress(address)) return kCourierBadArgument;
    }
    mail.body.assign(body, body_length);
  } catch (const std::bad_alloc&) {
    return kCourierNoMemory;
  }
  return RunAndWait(job, timeout_seconds, stop_fd, outcome);
}

extern "C" uint32_t ProbeCourierServer(const char* server, const char* helo_domain,
                                       uint32_t timeout_seconds) {
  if (!Present(server)) return kCourierBadArgument;
  std::shared_ptr<SendJob> job;
  try {
    job = std::make_shared<SendJob>();
    job->mail.probe_only = true;
    if (!TakeServer(*job, server, helo_domain)) return kCourierBadArgument;
  } catch (const std::bad_alloc&) {
    return kCourierNoMemory;
  }
  return RunAndWait(job, timeout_seconds);
}
