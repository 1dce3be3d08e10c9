// The events of the array-management service waiting to become traps, and the trap
// descriptor that tells the SNMP host they wait.
//
// Push runs on the client library's event thread, ServeHead on the host's trap
// thread. The queue's mutex is held only to add, look at or take an event, never
// while a trap is built (which may rebuild the MIB): the event thread's Push never
// waits for a trap. Callers of ServeHead take turns, so the head stays theirs
// while they build its trap.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "api/api_records.h"
#include "snmp/trap_builder.h"

namespace vmr::snmp {

class EventQueue {
 public:
  EventQueue() = default;
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Creates the trap descriptor (an eventfd, non-blocking) once; -1 on failure.
  int OpenTrapDescriptor();
  int trap_descriptor() const { return trap_fd_; }

  // Appends a copy and makes the descriptor readable; false when the event cannot be
  // stored (the caller says it is lost).
  bool Push(const api::ApiEvent& event);
  size_t Size();

  using Translate = std::function<std::optional<TrapDescription>(const api::ApiEvent&)>;
  using HandOver = std::function<bool(const TrapDescription&)>;
  // Translates head events until one gives a trap (events without one are dropped)
  // and hands that trap over; true when it went. A handover that fails leaves the
  // event at the head with its trap, so the next call hands the same trap over
  // without translating the event again. False also when nothing waits.
  bool ServeHead(const Translate& translate, const HandOver& hand_over);

 private:
  struct QueuedEvent {
    api::ApiEvent event{};
    std::optional<TrapDescription> trap;  // once built
  };
  void Signal();

  std::mutex serve_mutex_;  // one ServeHead at a time; taken before mutex_
  std::mutex mutex_;
  std::deque<QueuedEvent> queue_;
  int trap_fd_ = -1;
};

}  // namespace vmr::snmp
