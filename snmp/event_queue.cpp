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

void EventQueue::Push(const api::ApiEvent& event) {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    QueuedEvent node;
    node.event = event;
    queue_.push_back(std::move(node));
  } catch (const std::bad_alloc&) {
    return;  // dropped silently
  }
  Signal();
}

void EventQueue::Signal() {
  if (trap_fd_ < 0) return;
  uint64_t one = 1;
  ssize_t n = ::write(trap_fd_, &one, sizeof(one));
  (void)n;
}

size_t EventQueue::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool EventQueue::ServeHead(const Translate& translate, const HandOver& hand_over) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty()) return false;
    QueuedEvent& head = queue_.front();
    if (!head.trap) {
      head.trap = translate(head.event);
      if (!head.trap) {
        queue_.pop_front();
        continue;
      }
    }
    if (!hand_over(*head.trap)) return false;  // stays at the head for the next call
    queue_.pop_front();
    return true;
  }
}

}  // namespace vmr::snmp
