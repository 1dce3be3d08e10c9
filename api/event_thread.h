// The event thread: drains the events newer than its cursor at once, then waits on
// the service's new-event event (at most kEventWait at a time) and after every
// wake-up or time-out drains again, handing each event to the callback on this
// thread.
//
// What a caller may rely on:
// - Stop() asks the thread to end (a stop flag and Event::Interrupt) and joins it; once
//   Stop() has returned no callback starts. Called from inside the callback, Stop() does
//   not wait for itself: the callback in progress is the last one, and the thread is
//   joined by the next Stop(), Join() or destruction from another thread.
// - The thread ends by itself when its wait on the event fails; Running() then answers
//   false.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "api/api_records.h"
#include "api/vxm_client.h"
#include "platform/sync_objects.h"

namespace vmr::api {

// Fetches the event after *cursor into *event and moves *cursor to it (command 8).
using EventFetch = std::function<uint32_t(uint32_t* cursor, ApiEvent* event)>;

// One drain pass: fetches and delivers until the service has no newer event, an event
// with status code kLastOfBurst has been delivered, a fetch fails, or `stop` is set.
// Returns the number of events delivered.
int DrainPass(const EventFetch& fetch, const EventCallback& callback, uint32_t* cursor,
              const std::atomic<bool>& stop);

class EventThread {
 public:
  static constexpr std::chrono::milliseconds kEventWait{5000};

  // Starts the thread; nullptr when it cannot be started.
  static std::unique_ptr<EventThread> Start(std::unique_ptr<platform::Event> new_event,
                                            uint32_t cursor, EventFetch fetch,
                                            EventCallback callback);
  ~EventThread();  // Stop() and Join()
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  void Stop();
  // Waits for a thread that was asked to stop or ended by itself (not from the thread).
  void Join();
  bool Running() const;
  bool OnThisThread() const;

 private:
  struct Shared;
  explicit EventThread(std::shared_ptr<Shared> shared);
  static void Run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vmr::api
