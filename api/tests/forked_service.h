// A small stand-in service for the transport tests: a child process that serves with
// ServiceEndpoint and a handler, and a log in shared memory through which the test
// sees what the service took in and scripts what it answers.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "api/api_records.h"
#include "api/service_endpoint.h"

namespace vmr::api::test {

inline constexpr uint32_t kMaxCommand = 67;
inline constexpr uint32_t kMaxEvents = 256;

// Lives in memory shared by the test and the service child.
struct ServiceLog {
  std::atomic<uint32_t> ready{0};       // 1 serving, 2 the endpoint could not be made
  std::atomic<uint32_t> stop{0};
  std::atomic<uint32_t> requests{0};    // well-formed requests taken in
  std::atomic<uint32_t> by_command[kMaxCommand]{};
  std::atomic<uint32_t> signal_requests{0};  // SignalNewEvents() calls the test asked for
  std::atomic<uint32_t> signals_done{0};
  std::atomic<uint32_t> reply_status{0};  // the status the standard handler answers
  ApiRequest last{};                    // the last request taken in
  std::atomic<uint32_t> event_count{0};
  ApiEvent events[kMaxEvents]{};        // event i carries number i + 1
  std::atomic<uint32_t> endless_events{0};  // answer every command 8 with a new event
  // Set: the next reply is held back and sent just before the reply to the request
  // after it (a late answer, as to a client that gave up waiting).
  std::atomic<uint32_t> hold_next_reply{0};
  std::atomic<uint32_t> log_entries{0};     // entries the service wrote to its event log
  char last_log_entry[256]{};               // the text of the last one (set before the count)

  uint32_t Count(uint32_t command) const { return by_command[command].load(); }
  // Adds an event with the next number and the given status code.
  void AddEvent(uint16_t status_code = 0);
};

// The payload byte the standard handler puts at a packet offset (never 0).
inline uint8_t ServicePattern(size_t offset) { return static_cast<uint8_t>((offset * 7 + 3) | 1); }

// Decides the answer: writes the reply into `packet`; false sends no reply.
using Handler = std::function<bool(ApiRequest& packet, ServiceLog& log)>;

// Registers and unregisters (10, 11: status 0), answers commands 8 and 9 from the log's
// events, and every other command with ServicePattern in the whole payload and the
// log's reply_status.
bool StandardHandler(ApiRequest& packet, ServiceLog& log);
// As StandardHandler, but commands 8 and 9 get the pattern too.
bool PatternHandler(ApiRequest& packet, ServiceLog& log);

class ForkedService {
 public:
  explicit ForkedService(Handler handler = StandardHandler, ServiceNames names = ServiceNames(),
                         ServiceLimits limits = ServiceLimits());
  ~ForkedService();  // stops the child and waits for it
  ForkedService(const ForkedService&) = delete;
  ForkedService& operator=(const ForkedService&) = delete;

  bool serving() const { return log_->ready.load() == 1; }
  ServiceLog& log() { return *log_; }
  const ServiceNames& names() const { return names_; }
  pid_t pid() const { return pid_; }
  // Kills the child at once (SIGKILL) and reaps it.
  void Kill();
  // Asks the child to signal new events and waits until it has.
  void SignalNewEvents();

 private:
  ServiceNames names_;
  ServiceLog* log_;
  pid_t pid_ = -1;
};

// Polls `done` every millisecond until it holds; false after a generous real-time guard,
// so that a fault shows as a failed test rather than a hung one.
bool WaitFor(const std::function<bool()>& done);

}  // namespace vmr::api::test
