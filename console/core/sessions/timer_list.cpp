/*
 * Keeps timer registrations as heap-allocated entries in a vector, and on each Tick counts every
 * eligible entry down, firing it when it reaches zero. A tick that comes while the busy query
 * answers true, or while a full pass is still running, walks only the busy-time entries. Any other
 * tick walks every entry and then drains the AfterPass queue once no pass is under way. While
 * walking_ is nonzero, Remove only marks an entry, and the last pass to finish compacts the
 * vector, so indexes stay valid for callbacks that add or remove entries.
 */
#include "console/core/sessions/timer_list.h"

#include <algorithm>

namespace vmr::console {

RTimerList* theTimerList = nullptr;

RTimerList::RTimerList(int32_t tick_ms, std::function<bool()> busy)
    : tick_ms_(tick_ms > 0 ? tick_ms : 100), busy_(std::move(busy)) {}

RTimerList::~RTimerList() {
  if (theTimerList == this) theTimerList = nullptr;
}

int RTimerList::Add(void* object, int32_t period_ms, Callback callback, bool busy_time) {
  for (const auto& e : entries_) {
    if (!e->removed && e->object == object && e->callback == callback) return 0;
  }
  // With a 100 ms tick, a period of 250 gives 2 ticks, and a period of 30 is raised to 100 and
  // gives 1; the first firing comes after that many ticks.
  int32_t ticks = std::max(period_ms, tick_ms_) / tick_ms_;
  entries_.push_back(std::make_unique<Entry>(Entry{object, callback, ticks, ticks, busy_time, false}));
  return 1;
}

int RTimerList::Remove(void* object) {
  after_pass_.erase(std::remove_if(after_pass_.begin(), after_pass_.end(),
                                   [object](const Later& l) { return l.object == object; }),
                    after_pass_.end());
  for (auto& e : entries_) {
    if (!e->removed && e->object == object) {
      e->removed = true;
      // Erasing during a walk would shift the indexes under RunPass, so a marked entry waits until
      // the outermost pass ends.
      if (walking_ == 0) Compact();
      return 1;
    }
  }
  return 0;
}

size_t RTimerList::Count() const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                           [](const auto& e) { return !e->removed; }));
}

int RTimerList::Tick() {
  const bool busy = busy_ && busy_();
  if (busy || in_pass_) {
    RunPass(true);
  } else {
    in_pass_ = true;
    RunPass(false);
    in_pass_ = false;
    if (walking_ == 0) RunAfterPass();
  }
  return 0;
}

void RTimerList::AfterPass(void* object, Callback callback) {
  if (!callback) return;
  for (const Later& l : after_pass_) {
    if (l.object == object && l.callback == callback) return;
  }
  after_pass_.push_back(Later{object, callback});
}

void RTimerList::RunAfterPass() {
  if (running_after_) return;
  running_after_ = true;
  // One at a time from the front: a callback may ask for more, or remove others.
  while (!after_pass_.empty()) {
    const Later next = after_pass_.front();
    after_pass_.erase(after_pass_.begin());
    next.callback(next.object, this);
  }
  running_after_ = false;
}

void RTimerList::RunPass(bool busy_only) {
  ++walking_;
  const size_t count = entries_.size();
  // The count is fixed at the start of the pass, so an entry added by a callback is first counted
  // on the next tick.
  for (size_t i = 0; i < count && i < entries_.size(); ++i) {
    // Entries are held by unique_ptr, so a push_back made inside a callback may move the vector
    // but never this Entry.
    Entry* e = entries_[i].get();
    if (e->removed || (busy_only && !e->busy_time)) continue;
    // With period 3 the countdown goes 3, 2, 1, 0, so the entry fires on the third eligible tick
    // and is then reloaded.
    if (--e->countdown > 0) continue;
    e->countdown = e->period;
    if (e->callback) {
      e->callback(e->object, this);
    } else if (e->object) {
      static_cast<RTickClient*>(e->object)->OnTick(this);
    }
  }
  if (--walking_ == 0) Compact();
}

void RTimerList::Compact() {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const auto& e) { return e->removed; }),
                 entries_.end());
}

}  // namespace vmr::console
