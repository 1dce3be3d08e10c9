/*
 * Runs a scripted service in a forked child that shares a ServiceLog with the test through
 * anonymous shared memory. The constructor maps and constructs the log, forks, and waits until the
 * child sets ready to 1, or to 2 if the endpoint could not be created. The child loops taking
 * requests in short slices; it carries out pending new-event signals, counts each request, lets a
 * handler rewrite the packet, and replies, possibly one request late. The test steers it through
 * log fields (events, reply status, held replies, signal requests, stop), and the destructor or
 * Kill ends the child and reaps it.
 */
#include "api/tests/forked_service.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "api/service_records.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "testing/tied_child.h"

namespace vmr::api::test {

namespace {

// Bounds how long a stop or signal request waits before the loop sees it.
constexpr long kServeSliceMs = 20;

// The service's event log, kept where the test can read it.
class LogToServiceLog : public platform::EventLogWriter {
 public:
  explicit LogToServiceLog(ServiceLog& log) : log_(log) {}
  // Keeps only the newest entry, cut to fit the buffer and always terminated, and counts every
  // write; the mutex covers writes from several threads.
  void Write(const std::string&, int, const std::string& text) override {
    std::lock_guard lock(mutex_);
    const size_t n = std::min(text.size(), sizeof log_.last_log_entry - 1);
    std::memcpy(log_.last_log_entry, text.data(), n);
    log_.last_log_entry[n] = '\0';
    log_.log_entries.fetch_add(1);
  }

 private:
  ServiceLog& log_;
  std::mutex mutex_;
};

[[noreturn]] void Serve(const Handler& handler, const ServiceNames& names,
                        const ServiceLimits& limits, ServiceLog& log) {
  platform::InstallClock(nullptr);  // the service keeps real time whatever the test does
  static LogToServiceLog writer(log);  // the child ends with _exit: never destroyed early
  platform::InstallEventLogWriter(&writer);
  std::unique_ptr<ServiceEndpoint> endpoint = ServiceEndpoint::Create(names, limits);
  if (!endpoint) {
    log.ready.store(2);
    _exit(1);
  }
  log.ready.store(1);
  ApiRequest packet;
  std::optional<ApiRequest> held;
  while (!log.stop.load()) {
    // Each parent request is carried out once, and signals_done counts them so the parent can wait
    // for its own.
    while (log.signals_done.load() < log.signal_requests.load()) {
      endpoint->SignalNewEvents();
      log.signals_done.fetch_add(1);
    }
    // Timeouts and interrupts just go back to check stop and pending signals.
    if (endpoint->ReceiveRequest(kServeSliceMs, &packet) != ServiceEndpoint::Received::kRequest) {
      continue;
    }
    const uint32_t command = platform::LoadU32(packet.data() + kReqCommand);
    log.last = packet;
    // Commands at or above kMaxCommand are counted only in the total.
    if (command < kMaxCommand) log.by_command[command].fetch_add(1);
    log.requests.fetch_add(1);
    // A held reply goes out only when the next request arrives, before that request is handled.
    if (held) {
      endpoint->SendReply(*held);
      held.reset();
    }
    // A handler returning false leaves the request unanswered.
    if (!handler(packet, log)) continue;
    // The exchange clears the flag, so one setting holds exactly one reply.
    if (log.hold_next_reply.exchange(0) != 0) {
      held = packet;
    } else {
      endpoint->SendReply(packet);
    }
  }
  // Destroying the endpoint withdraws what it published; _exit then skips static destructors.
  endpoint.reset();
  _exit(0);
}

}  // namespace

// Events are numbered from 1 and any beyond kMaxEvents are dropped; the count is raised only after
// the record is written.
void ServiceLog::AddEvent(uint16_t status_code) {
  const uint32_t n = event_count.load();
  if (n >= kMaxEvents) return;
  ApiEvent& event = events[n];
  event.fill(0);
  platform::StoreU32(event.data() + kEvNumber, n + 1);
  platform::StoreU16(event.data() + kEvStatusCode, status_code);
  platform::StoreU8(event.data() + kEvSeverity, kSevInformational);
  event_count.store(n + 1);
}

// Unhandled commands get reply_status and a patterned payload. GetLastEvent answers with the count
// as cursor and the newest record. GetNextEvent answers with events[cursor], the event numbered
// cursor + 1: with three events, cursor 1 yields event 2 and cursor 2, while cursor 3 yields
// kStatusNoNewerEvent.
bool StandardHandler(ApiRequest& packet, ServiceLog& log) {
  uint8_t* p = packet.data();
  uint8_t* payload = p + kReqPayload;
  const uint32_t command = platform::LoadU32(p + kReqCommand);
  uint32_t status = log.reply_status.load();
  switch (command) {
    case kCmdRegisterClient:
    case kCmdUnregisterClient:
      status = kStatusOk;
      break;
    case kCmdGetLastEvent: {
      const uint32_t count = log.event_count.load();
      status = count ? kStatusOk : kStatusNoNewerEvent;
      platform::StoreU32(payload + pl_event::kCursor, count);
      if (count) {
        std::copy(log.events[count - 1].begin(), log.events[count - 1].end(),
                  payload + pl_event::kRecord);
      }
      break;
    }
    case kCmdGetNextEvent: {
      const uint32_t cursor = platform::LoadU32(payload + pl_event::kCursor);
      // In endless mode any cursor yields event cursor + 1 and the stored events are ignored.
      if (log.endless_events.load()) {
        ApiEvent event{};
        platform::StoreU32(event.data() + kEvNumber, cursor + 1);
        std::copy(event.begin(), event.end(), payload + pl_event::kRecord);
        platform::StoreU32(payload + pl_event::kCursor, cursor + 1);
        status = kStatusOk;
        break;
      }
      if (cursor >= log.event_count.load()) {
        status = kStatusNoNewerEvent;
        break;
      }
      const ApiEvent& event = log.events[cursor];  // number cursor + 1
      std::copy(event.begin(), event.end(), payload + pl_event::kRecord);
      platform::StoreU32(payload + pl_event::kCursor, cursor + 1);
      status = kStatusOk;
      break;
    }
    default:
      for (size_t offset = kReqPayload; offset < kRequestSize; ++offset) {
        p[offset] = ServicePattern(offset);
      }
      break;
  }
  platform::StoreU32(p + kReqStatus, status);
  return true;
}

// Patterns every payload except registration, so clients can check the bytes that come back.
bool PatternHandler(ApiRequest& packet, ServiceLog& log) {
  uint8_t* p = packet.data();
  const uint32_t command = platform::LoadU32(p + kReqCommand);
  if (command == kCmdRegisterClient || command == kCmdUnregisterClient) {
    return StandardHandler(packet, log);
  }
  for (size_t offset = kReqPayload; offset < kRequestSize; ++offset) p[offset] = ServicePattern(offset);
  platform::StoreU32(p + kReqStatus, log.reply_status.load());
  return true;
}

ForkedService::ForkedService(Handler handler, ServiceNames names, ServiceLimits limits)
    : names_(std::move(names)) {
  // A shared anonymous mapping survives fork, so parent and child see the same log.
  void* shared = ::mmap(nullptr, sizeof(ServiceLog), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::bad_alloc();
  log_ = new (shared) ServiceLog();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child is tied to the parent so it does not outlive a test that dies.
    vmr::testing::EndWithParent(parent);
    Serve(handler, names_, limits, *log_);
  }
  // If fork fails pid_ is negative and nothing waits.
  if (pid_ > 0) WaitFor([this] { return log_->ready.load() != 0; });
}

// The log was built with placement new, so it is destroyed explicitly before unmapping.
ForkedService::~ForkedService() {
  if (pid_ > 0) {
    log_->stop.store(1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  log_->~ServiceLog();
  ::munmap(log_, sizeof(ServiceLog));
}

void ForkedService::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // With pid_ at -1 the destructor neither signals stop nor waits.
  pid_ = -1;
}

void ForkedService::SignalNewEvents() {
  // Blocks until the child has sent this many signals, so any event added before the call is
  // visible when waiters wake.
  const uint32_t wanted = log_->signal_requests.fetch_add(1) + 1;
  WaitFor([this, wanted] { return log_->signals_done.load() >= wanted; });
}

// Polls every millisecond and gives up after 60 seconds, returning false.
bool WaitFor(const std::function<bool()>& done) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vmr::api::test
