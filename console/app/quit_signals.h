// SIGTERM, SIGINT and SIGHUP as a quit of the console: each is caught by a handler
// that only writes its number into a pipe (a self-pipe), and the Qt loop reads the
// pipe and ends, so that the console goes down by its ordinary shut-down (relays
// closed, shared blocks removed, the server list and the performance settings saved)
// instead of dying with its relays and blocks left behind.
//
// What a caller may rely on: one object per process, made on the user-interface
// thread after the QApplication; the handlers are plain dispositions, so a program the
// console starts gets the default ones back at exec. The first signal quits (every
// running loop, nested ones included, returns) and gives each signal its default
// action back, so a second one ends a console whose shut-down does not.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace vmr::console::ui {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  QuitSignals();
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // The signal that asked the console to quit, 0 while none came (also one taken
  // while start-up ran no loop).
  int Received() const;

 private:
  void OnReadable();

  std::unique_ptr<QSocketNotifier> notifier_;
  int received_ = 0;
};

}  // namespace vmr::console::ui
