// The console's one periodic timer, which drives the tick scheduler (RTimerList).
//
// A beat may run an event loop of its own: the critical event's box opens after a
// tick's pass, and a dialog may open inside the ticks that run in that box's loop.
// Qt does not fire a timer again while its own timeout is being handled, so a single
// timer would stop the heartbeat until the dialog closes. While a beat is running, a
// timer one level deeper goes on beating at the same pace, to any depth; the
// scheduler decides what each beat runs (only its busy-time entries when it knows it
// is re-entered from inside a pass).
//
// What a caller may rely on: `beat` is called every interval while started, also
// inside a beat that runs an event loop of its own; never after Stop().
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace vmr::console::ui {

class Heartbeat : public QObject {
 public:
  Heartbeat(int interval_ms, std::function<void()> beat, QObject* parent = nullptr);
  void Start();
  void Stop();

 private:
  // The timer of `level` (0 beats outside any beat), made on first use.
  QTimer& Timer(size_t level);
  void Beat(size_t level);

  int interval_ms_;
  std::function<void()> beat_;
  std::vector<std::unique_ptr<QTimer>> timers_;
  bool started_ = false;
};

}  // namespace vmr::console::ui
