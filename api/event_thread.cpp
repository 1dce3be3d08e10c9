/*
 * Runs a background thread that hands service events to a callback. Start moves the fetch
 * function, callback, cursor and new-event wait object into a Shared part held by both the
 * EventThread and its thread, so the thread can outlive its owner. Run drains once, then
 * alternates waits with drain passes until stopped or a wait fails, then clears running.
 */
#include "api/event_thread.h"

#include <system_error>

#include "platform/bytes.h"

namespace vmr::api {

using platform::WaitResult;

int DrainPass(const EventFetch& fetch, const EventCallback& callback, uint32_t* cursor,
              const std::atomic<bool>& stop) {
  int delivered = 0;
  while (!stop.load()) {
    ApiEvent event{};
    if (fetch(cursor, &event) != kStatusOk) break;  // no newer event, or a failed fetch
    // A stop set while the fetch ran drops the fetched event instead of delivering it.
    if (stop.load()) break;
    callback(&event);
    ++delivered;
    // A kLastOfBurst event ends the pass even if newer events remain; they are fetched after the
    // next wake-up or time-out.
    if (platform::LoadU16(event.data() + kEvStatusCode) == kLastOfBurst) break;
  }
  return delivered;
}

struct EventThread::Shared {
  std::atomic<bool> stop{false};
  std::atomic<bool> running{true};
  std::unique_ptr<platform::Event> new_event;
  uint32_t cursor = 0;
  EventFetch fetch;
  EventCallback callback;
};

std::unique_ptr<EventThread> EventThread::Start(std::unique_ptr<platform::Event> new_event,
                                                uint32_t cursor, EventFetch fetch,
                                                EventCallback callback) {
  auto shared = std::make_shared<Shared>();
  shared->new_event = std::move(new_event);
  shared->cursor = cursor;
  shared->fetch = std::move(fetch);
  shared->callback = std::move(callback);
  std::unique_ptr<EventThread> thread(new EventThread(shared));
  try {
    thread->thread_ = std::thread(&EventThread::Run, shared);
  } catch (const std::system_error&) {
    // The half-made EventThread is destroyed here; its thread_ is not joinable, so its destructor
    // joins nothing.
    return nullptr;
  }
  return thread;
}

EventThread::EventThread(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

EventThread::~EventThread() {
  Stop();
  if (!thread_.joinable()) return;
  // The thread keeps its own reference to the shared part, so it may finish alone.
  if (OnThisThread()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void EventThread::Run(std::shared_ptr<Shared> shared) {
  // Events already newer than the cursor (a caller that starts from an earlier event)
  // go at once, not after the first wait.
  if (!shared->stop.load()) DrainPass(shared->fetch, shared->callback, &shared->cursor, shared->stop);
  while (!shared->stop.load()) {
    WaitResult woken = shared->new_event->Wait(kEventWait.count());
    // A time-out falls through to a drain pass, so events are fetched at least every kEventWait
    // without a signal.
    if (woken == WaitResult::kFailed || woken == WaitResult::kInterrupted) break;
    if (shared->stop.load()) break;
    DrainPass(shared->fetch, shared->callback, &shared->cursor, shared->stop);
  }
  shared->running.store(false);
}

void EventThread::Stop() {
  shared_->stop.store(true);
  shared_->new_event->Interrupt();
  if (!OnThisThread()) Join();
}

void EventThread::Join() {
  if (thread_.joinable() && !OnThisThread()) thread_.join();
}

bool EventThread::Running() const { return shared_->running.load(); }

bool EventThread::OnThisThread() const { return thread_.get_id() == std::this_thread::get_id(); }

}  // namespace vmr::api
