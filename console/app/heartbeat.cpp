/*
 * Keeps one QTimer per nesting level so that the beat keeps firing while an earlier beat is still
 * running, for example inside a dialog's event loop. Start arms level 0. Each Beat arms the next
 * level before calling `beat_` and stops it afterwards. Stop halts every timer, and `started_`
 * turns away timeouts that are already queued.
 */
#include "console/app/heartbeat.h"

#include <QPointer>

namespace vmr::console::ui {

Heartbeat::Heartbeat(int interval_ms, std::function<void()> beat, QObject* parent)
    : QObject(parent), interval_ms_(interval_ms), beat_(std::move(beat)) {}

QTimer& Heartbeat::Timer(size_t level) {
  while (timers_.size() <= level) {
    const size_t made = timers_.size();
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(interval_ms_);
    // `made` is captured by value, so each timer reports its own level.
    connect(timer.get(), &QTimer::timeout, this, [this, made] { Beat(made); });
    timers_.push_back(std::move(timer));
  }
  return *timers_[level];
}

void Heartbeat::Start() {
  started_ = true;
  Timer(0).start();
}

void Heartbeat::Stop() {
  started_ = false;
  for (auto& timer : timers_) timer->stop();
}

void Heartbeat::Beat(size_t level) {
  if (!beat_ || !started_) return;
  QPointer<Heartbeat> alive(this);
  // The level below beats while this beat lasts (it may run a loop of its own).
  Timer(level + 1).start();
  beat_();
  // The QPointer notices when `beat_` deleted this Heartbeat; the timers must not be touched then.
  if (!alive) return;
  if (level + 1 < timers_.size()) timers_[level + 1]->stop();
}

}  // namespace vmr::console::ui
