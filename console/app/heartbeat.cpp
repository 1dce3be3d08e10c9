#include "console/app/heartbeat.h"

#include <QPointer>

namespace vmr::console::ui {

Heartbeat::Heartbeat(int interval_ms, std::function<void()> beat, QObject* parent)
    : QObject(parent), beat_(std::move(beat)) {
  outer_.setInterval(interval_ms);
  inner_.setInterval(interval_ms);
  connect(&outer_, &QTimer::timeout, this, [this] { Beat(); });
  // A beat inside a beat: only the busy-time entries run there, which open no
  // dialog of their own, so one level of nesting is all there is.
  connect(&inner_, &QTimer::timeout, this, [this] { if (beat_) beat_(); });
}

void Heartbeat::Start() { outer_.start(); }

void Heartbeat::Stop() {
  outer_.stop();
  inner_.stop();
}

void Heartbeat::Beat() {
  if (!beat_) return;
  QPointer<Heartbeat> alive(this);
  if (depth_++ == 0) inner_.start();
  beat_();
  if (!alive) return;
  if (--depth_ == 0) inner_.stop();
}

}  // namespace vmr::console::ui
