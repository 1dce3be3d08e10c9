#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "console/core/model/subject.h"
#include "console/core/sessions/timer_list.h"

namespace vmr::console {
namespace {

struct Probe : RObserver {
  std::function<void()> on_update;
  int calls = 0;
  void Update(RSubject*, uint32_t, void*) override {
    ++calls;
    if (on_update) on_update();
  }
};

TEST(ConsoleSubjectTest, AttachTwiceIsCalledTwiceAndDetachRemovesOne) {
  RSubject s;
  Probe p;
  EXPECT_EQ(s.Notify(1, nullptr), 1);  // no observers: nothing, answers 1
  s.Attach(&p);
  s.Attach(&p);
  s.Notify(1, nullptr);
  EXPECT_EQ(p.calls, 2);
  EXPECT_TRUE(s.Detach(&p));
  s.Notify(1, nullptr);
  EXPECT_EQ(p.calls, 3);
  EXPECT_TRUE(s.Detach(&p));
  EXPECT_FALSE(s.Detach(&p));
}

TEST(ConsoleSubjectTest, ObserversMayDetachAndAttachDuringANotification) {
  RSubject s;
  Probe a, b, c, late;
  // a detaches b (later in the list) and itself; c attaches `late`.
  a.on_update = [&] {
    s.Detach(&b);
    s.Detach(&a);
  };
  c.on_update = [&] { s.Attach(&late); };
  s.Attach(&a);
  s.Attach(&b);
  s.Attach(&c);
  s.Notify(7, nullptr);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 0);  // detached before its turn: not called
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(late.calls, 0);  // attached during the pass: from the next one on
  c.on_update = nullptr;
  s.Notify(7, nullptr);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(late.calls, 1);
  EXPECT_EQ(s.ObserverCount(), 2u);
}

// ---- Tick scheduler. ----

struct Counter {
  int fired = 0;
  static void Fire(void* o, RTimerList*) { ++static_cast<Counter*>(o)->fired; }
  static void Other(void* o, RTimerList*) { static_cast<Counter*>(o)->fired += 100; }
};

TEST(ConsoleTimerListTest, SamePairOnceOtherCallbackTwice) {
  RTimerList t;
  Counter c;
  EXPECT_EQ(t.Add(&c, 500, &Counter::Fire, false), 1);
  EXPECT_EQ(t.Add(&c, 100, &Counter::Fire, false), 0);
  EXPECT_EQ(t.Add(&c, 100, &Counter::Other, false), 1);
  EXPECT_EQ(t.Count(), 2u);
  Counter never;
  EXPECT_EQ(t.Remove(&never), 0);
  EXPECT_EQ(t.Remove(&c), 1);  // one entry per call
  EXPECT_EQ(t.Count(), 1u);
}

TEST(ConsoleTimerListTest, PeriodsInTicks) {
  struct Case {
    int32_t period_ms;
    int fires_in_16_ticks;
  } cases[] = {{0, 16}, {50, 16}, {99, 16}, {150, 16}, {250, 8}, {800, 2}, {10000, 0}};
  for (const auto& c : cases) {
    RTimerList t;
    Counter k;
    t.Add(&k, c.period_ms, &Counter::Fire, false);
    for (int i = 0; i < 16; ++i) t.Tick();
    EXPECT_EQ(k.fired, c.fires_in_16_ticks) << c.period_ms;
  }
}

TEST(ConsoleTimerListTest, BusyTimeRunsOnlyBusyEntriesAndOthersResume) {
  bool busy = false;
  RTimerList t(100, [&] { return busy; });
  Counter alert, clock;
  t.Add(&alert, 200, &Counter::Fire, true);
  t.Add(&clock, 800, &Counter::Fire, false);
  for (int i = 0; i < 7; ++i) t.Tick();  // clock counts down to 1
  busy = true;
  for (int i = 0; i < 10; ++i) t.Tick();
  EXPECT_EQ(clock.fired, 0);
  EXPECT_EQ(alert.fired, 3 + 5);
  busy = false;
  t.Tick();  // the clock resumes where it stood
  EXPECT_EQ(clock.fired, 1);
}

TEST(ConsoleTimerListTest, NestedTickInsideACallbackRunsOnlyBusyTimeEntries) {
  RTimerList t;
  Counter alert, other;
  struct Modal {
    RTimerList* t;
    int nested = 0;
    static void Fire(void* o, RTimerList*) {
      auto* m = static_cast<Modal*>(o);
      if (m->nested++ == 0) {
        for (int i = 0; i < 4; ++i) m->t->Tick();  // timer messages inside a modal loop
      }
    }
  } modal{&t};
  t.Add(&modal, 100, &Modal::Fire, false);
  t.Add(&alert, 100, &Counter::Fire, true);
  t.Add(&other, 100, &Counter::Fire, false);
  t.Tick();
  EXPECT_EQ(alert.fired, 5);  // 4 nested ticks + the outer pass
  EXPECT_EQ(other.fired, 1);  // only the outer pass
  EXPECT_EQ(modal.nested, 1);
}

// Work asked for during a pass (a window that waits for its answer) runs once that
// pass has ended, once however often it was asked; the ticks inside it run every
// entry; what it asks meanwhile runs after it, never inside it.
TEST(ConsoleTimerListTest, WorkAskedDuringAPassRunsAfterItWithEveryEntryTicking) {
  RTimerList t;
  Counter alert, poll;
  struct Window {
    RTimerList* t = nullptr;
    int opened = 0;
    int depth = 0, deepest = 0;
    int poll_before = 0, poll_inside = 0;
    Counter* poll = nullptr;
    static void Ask(void* o, RTimerList* s) {  // an entry of the pass
      auto* w = static_cast<Window*>(o);
      if (w->opened == 0) {
        s->AfterPass(w, &Window::Open);
        s->AfterPass(w, &Window::Open);
      }
    }
    static void Open(void* o, RTimerList* s) {
      auto* w = static_cast<Window*>(o);
      ++w->opened;
      w->deepest = std::max(w->deepest, ++w->depth);
      EXPECT_FALSE(s->InPass());
      w->poll_before = w->poll->fired;
      if (w->opened == 1) {
        s->AfterPass(w, &Window::Open);  // asked again from inside: waits for this one
        for (int i = 0; i < 4; ++i) w->t->Tick();  // the window's own loop
      }
      w->poll_inside += w->poll->fired - w->poll_before;
      --w->depth;
    }
  } window;
  window.t = &t;
  window.poll = &poll;
  t.Add(&window, 100, &Window::Ask, false);
  t.Add(&alert, 100, &Counter::Fire, true);
  t.Add(&poll, 100, &Counter::Fire, false);
  t.Tick();
  EXPECT_EQ(poll.fired, 5);          // the outer pass, then 4 ticks inside the window
  EXPECT_EQ(window.poll_inside, 4);  // the poll went on while the window was open
  EXPECT_EQ(alert.fired, 5);
  EXPECT_EQ(window.opened, 2);       // asked twice: once; asked from inside: once after it
  EXPECT_EQ(window.deepest, 1);
  // Removing the object forgets what it asked.
  t.AfterPass(&window, &Window::Open);
  t.Remove(&window);
  t.Tick();
  EXPECT_EQ(window.opened, 2);
}

TEST(ConsoleTimerListTest, CallbacksMayRemoveEntriesDuringAPass) {
  RTimerList t;
  Counter a, b;
  struct Remover {
    RTimerList* t;
    void* victim;
    static void Fire(void* o, RTimerList*) {
      auto* r = static_cast<Remover*>(o);
      r->t->Remove(r->victim);
      r->t->Remove(r);  // and itself
    }
  } remover{&t, &b};
  t.Add(&a, 100, &Counter::Fire, false);
  t.Add(&remover, 100, &Remover::Fire, false);
  t.Add(&b, 100, &Counter::Fire, false);
  t.Tick();
  t.Tick();
  EXPECT_EQ(a.fired, 2);
  EXPECT_EQ(b.fired, 0);
  EXPECT_EQ(t.Count(), 1u);
}

TEST(ConsoleTimerListTest, ObjectWithoutCallbackGetsItsTickHandler) {
  struct Client : RTickClient {
    int ticks = 0;
    void OnTick(RTimerList*) override { ++ticks; }
  } client;
  RTimerList t;
  t.Add(static_cast<RTickClient*>(&client), 300, nullptr, false);
  for (int i = 0; i < 9; ++i) t.Tick();
  EXPECT_EQ(client.ticks, 3);
}

}  // namespace
}  // namespace vmr::console
