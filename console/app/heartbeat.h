// The console's one periodic timer, which drives the tick scheduler (RTimerList).
//
// A tick's callback may open a modal dialog (the critical event's box) whose loop
// runs inside that tick: Qt does not fire a timer again while its own timeout is
// being handled, so a single timer would stop the heartbeat until the dialog closes.
// While a beat is running, a second timer goes on beating at the same pace; the
// scheduler then runs only its busy-time entries (it knows it is re-entered), as the
// alerts of an open critical-event box need.
//
// What a caller may rely on: `beat` is called every interval while started, also
// inside a beat that runs an event loop of its own; never after Stop().
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace vmr::console::ui {

class Heartbeat : public QObject {
 public:
  Heartbeat(int interval_ms, std::function<void()> beat, QObject* parent = nullptr);
  void Start();
  void Stop();

 private:
  void Beat();

  std::function<void()> beat_;
  QTimer outer_;
  QTimer inner_;  // runs while a beat is under way
  int depth_ = 0;
};

}  // namespace vmr::console::ui
