// The event queue of one process: what clients hand to penAddEventToQueue, waiting
// for the worker. It also carries the worker's wake-up and stop signals, which
// belong to this process alone.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "notify/pen_records.h"
#include "platform/clock.h"

namespace vmr::notify {

// Events that wait to be read at most; beyond, the oldest are dropped (and counted).
inline constexpr size_t kMaxQueuedEvents = 1000;

// A private copy of one PenEventRecord.
struct QueuedEvent {
  std::array<char, kEventTextSize> text{};  // NUL-terminated
  uint8_t kind = 0;
  uint8_t severity = 0;
};

class EventQueue {
 public:
  EventQueue();
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Appends the events in order, waiting at most timeout_ms for the queue's lock:
  // kPenOk, kPenLockTimeout or kPenNoMemory (nothing appended then).
  uint32_t Append(const std::vector<QueuedEvent>& events, long timeout_ms);

  // Takes every queued event and clears the "events waiting" signal; *dropped (when
  // given) receives how many the bound dropped since the last take.
  std::vector<QueuedEvent> TakeAll(size_t* dropped);
  size_t Count();

  // Waits without limit until events are waiting or a stop is asked; false on stop.
  bool WaitForEvents();
  // Pauses for `duration` on the process's clock; false when a stop was asked
  // (before or during the pause).
  bool Pause(platform::Clock::Duration duration);

  void RequestStop();
  bool StopRequested();
  // A descriptor that becomes readable once a stop is asked (-1 when none could be
  // made): a send in progress watches it, and is cut at once by the stop.
  int stop_descriptor() const { return stop_fd_; }

 private:
  std::timed_mutex mutex_;
  std::condition_variable_any signal_;
  std::deque<QueuedEvent> events_;
  size_t dropped_ = 0;
  bool events_waiting_ = false;
  bool stop_ = false;
  int stop_fd_ = -1;
};

}  // namespace vmr::notify
