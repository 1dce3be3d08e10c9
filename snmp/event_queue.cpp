/*
 * Holds array-service events until they become traps. Push copies an event under mutex_ and
 * signals the eventfd. ServeHead, one caller at a time under serve_mutex_, translates and hands
 * over the head event, with mutex_ released during both callbacks. A built trap is stored on its
 * queued event, so a failed handover is retried without translating again.
 */
#include "snmp/event_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace vmr::snmp {

EventQueue::~EventQueue() {
  if (trap_fd_ >= 0) ::close(trap_fd_);
}

int EventQueue::OpenTrapDescriptor() {
  if (trap_fd_ < 0) trap_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return trap_fd_;
}

bool EventQueue::Push(const api::ApiEvent& event) {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    QueuedEvent node;
    node.event = event;
    queue_.push_back(std::move(node));
  } catch (const std::bad_alloc&) {
    return false;
  }
  Signal();
  return true;
}

void EventQueue::Signal() {
  if (trap_fd_ < 0) return;
  uint64_t one = 1;
  // Adds 1 to the eventfd counter. The write's result is ignored, so a failed signal never fails
  // the push.
  ssize_t n = ::write(trap_fd_, &one, sizeof(one));
  (void)n;
}

size_t EventQueue::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool EventQueue::ServeHead(const Translate& translate, const HandOver& hand_over) {
  std::lock_guard<std::mutex> turn(serve_mutex_);
  // Only this turn takes events off the front: it stays the same between the looks.
  for (;;) {
    std::optional<TrapDescription> trap;
    api::ApiEvent event{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return false;
      if (queue_.front().trap)
        trap = queue_.front().trap;
      else
        event = queue_.front().event;
    }
    if (!trap) {
      trap = translate(event);
      std::lock_guard<std::mutex> lock(mutex_);
      if (!trap) {
        // An event that yields no trap is dropped, and the loop tries the next head.
        queue_.pop_front();
        continue;
      }
      queue_.front().trap = trap;
    }
    if (!hand_over(*trap)) return false;  // stays at the head for the next call
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.pop_front();
    return true;
  }
}

}  // namespace vmr::snmp
