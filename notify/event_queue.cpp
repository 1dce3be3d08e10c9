/*
 * Holds this process's queue of copied events behind a timed mutex, with one condition variable
 * that wakes the worker both for new events and for a stop. Clients append under a bounded wait
 * for the lock. The worker waits, takes everything at once and pauses on the process clock. A stop
 * sets a flag, wakes every waiter and makes the stop descriptor readable.
 */
#include "notify/event_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <new>

#include "notify/clock_wait.h"
#include "notify/herald.h"

namespace vmr::notify {

// The eventfd counter starts at zero, so the descriptor stays unreadable until RequestStop writes
// to it; if eventfd fails, stop_fd_ is -1.
EventQueue::EventQueue() : stop_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventQueue::~EventQueue() {
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

uint32_t EventQueue::Append(const std::vector<QueuedEvent>& events, long timeout_ms) {
  std::unique_lock lock(mutex_, std::defer_lock);
  // Trying first without waiting skips the clock when the lock is free; only a busy lock turns
  // timeout_ms into a real wait through the process clock.
  if (!lock.try_lock()) {
    auto real = platform::CurrentClock().RealWait(std::chrono::milliseconds(timeout_ms));
    if (!lock.try_lock_for(real)) return kPenLockTimeout;
  }
  try {
    events_.insert(events_.end(), events.begin(), events.end());
  } catch (const std::bad_alloc&) {
    return kPenNoMemory;
  }
  // Beyond the bound the oldest events to notify go; a control record (drop what is
  // not due, drop all) is the caller's order and stays.
  for (auto it = events_.begin(); events_.size() > kMaxQueuedEvents && it != events_.end();) {
    if (it->kind == kEventKindControl) {
      ++it;
      continue;
    }
    it = events_.erase(it);
    ++dropped_;
  }
  events_waiting_ = true;
  signal_.notify_all();
  return kPenOk;
}

std::vector<QueuedEvent> EventQueue::TakeAll(size_t* dropped) {
  std::lock_guard lock(mutex_);
  std::vector<QueuedEvent> out(events_.begin(), events_.end());
  events_.clear();
  if (dropped != nullptr) *dropped = dropped_;
  dropped_ = 0;
  events_waiting_ = false;
  return out;
}

size_t EventQueue::Count() {
  std::lock_guard lock(mutex_);
  return events_.size();
}

bool EventQueue::WaitForEvents() {
  std::unique_lock lock(mutex_);
  // events_waiting_ stays true until TakeAll clears it, so events appended before this call still
  // end the wait at once.
  signal_.wait(lock, [&] { return events_waiting_ || stop_; });
  return !stop_;
}

bool EventQueue::Pause(platform::Clock::Duration duration) {
  std::unique_lock lock(mutex_);
  // Only a stop ends the pause early; appended events notify the same condition variable, but this
  // predicate ignores them.
  WaitWithClock(signal_, lock, duration, [&] { return stop_; });
  return !stop_;
}

void EventQueue::RequestStop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  signal_.notify_all();
  if (stop_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
  }
}

bool EventQueue::StopRequested() {
  std::lock_guard lock(mutex_);
  return stop_;
}

}  // namespace vmr::notify
