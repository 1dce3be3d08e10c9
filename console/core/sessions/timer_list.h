// The console's tick scheduler. One 100 ms timer of the main window calls Tick; every
// periodic client registers here with a period and is called back from that tick.
// While a server call is in progress (the data store's busy flag), or while a
// callback of the current pass is still running (a modal loop inside it), only the
// busy-time registrations run; the others stand still and resume counting where they
// were. Callbacks may add and remove registrations (their own included) safely:
// an entry removed during a pass is not called again, one added during a pass first
// runs in the next. Work that opens a modal window of its own (the critical event's
// box) is asked for with AfterPass: it runs once the pass has ended, outside every
// pass, so that the ticks inside its window run every entry, the event poll too.
// Single-threaded: the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vmr::console {

class RTimerList;

// The object's tick handler when a registration has no callback.
class RTickClient {
 public:
  virtual ~RTickClient() = default;
  virtual void OnTick(RTimerList* scheduler) = 0;
};

class RTimerList {
 public:
  using Callback = void (*)(void* object, RTimerList* scheduler);

  // `busy` answers whether a server call is in progress.
  explicit RTimerList(int32_t tick_ms = 100, std::function<bool()> busy = {});
  ~RTimerList();
  RTimerList(const RTimerList&) = delete;
  RTimerList& operator=(const RTimerList&) = delete;

  // 1 when registered; 0 when (object, callback) is registered already. The period is
  // max(period, tick) / tick ticks. Without a callback, `object` must be an RTickClient.
  int Add(void* object, int32_t period_ms, Callback callback, bool busy_time);
  // Removes the first entry of `object`; 1 when one was found.
  int Remove(void* object);
  // One timer tick; answers 0.
  int Tick();
  // Whether a pass (of any kind) is under way.
  bool InPass() const { return walking_ > 0; }
  // Runs `callback(object)` once, at the end of the next tick whose full pass ends
  // outside every other pass; asked again before that, it still runs once. Such
  // work never runs inside other such work: what is asked meanwhile waits for it.
  // Remove(object) forgets what `object` asked.
  void AfterPass(void* object, Callback callback);

  int32_t TickMs() const { return tick_ms_; }
  size_t Count() const;
  void SetBusyQuery(std::function<bool()> busy) { busy_ = std::move(busy); }

 private:
  struct Entry {
    void* object;
    Callback callback;
    int32_t period;
    int32_t countdown;
    bool busy_time;
    bool removed;
  };
  void RunPass(bool busy_only);
  void RunAfterPass();
  void Compact();

  int32_t tick_ms_;
  std::function<bool()> busy_;
  std::vector<std::unique_ptr<Entry>> entries_;  // registration order
  bool in_pass_ = false;   // a full pass is running (the re-entrancy flag)
  int walking_ = 0;        // passes of any kind under way
  struct Later {
    void* object;
    Callback callback;
  };
  std::vector<Later> after_pass_;  // in the order asked
  bool running_after_ = false;
};

// The console's scheduler (created with the data store); nullptr when there is none.
extern RTimerList* theTimerList;

}  // namespace vmr::console
