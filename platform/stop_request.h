// A program's stop that comes while its start-up waits for something (the array
// service, a peer's table), before its service shell or its event loop takes the stop
// signals: SIGTERM, SIGINT and SIGHUP end every program of the suite within a second,
// whatever it waits for.
//
// Two ways a stop is seen: a program whose own handler takes the signals (the
// console) notes it with RequestStop; a program that holds them blocked for its
// service shell leaves them pending, and a pending one counts as asked for without
// being taken, so that the shell still receives it once it runs.
//
// What a caller may rely on: RequestStop is async-signal-safe and may be called from
// a signal handler or any thread; a stop, once asked for, stays asked for. While a
// StopAwareClock lives it is the process's clock, and each pause taken through it
// ends within moments of a stop (at once when one was asked for before).
#pragma once

#include <signal.h>

#include "platform/clock.h"

namespace vmr::platform {

// SIGTERM, SIGINT and SIGHUP.
sigset_t StopSignals();

// Notes that the program is to stop, on `signal` (0 when asked for otherwise).
void RequestStop(int signal);

// The signal that asked the program to stop: the one noted by RequestStop, else a
// stop signal pending while blocked; 0 while no stop was asked for (RequestStop(0)
// answers SIGTERM).
int StopSignalReceived();
inline bool StopRequested() { return StopSignalReceived() != 0; }

// The clock of a start-up that must end when the program is stopped: the clock that
// was current when it was made, except that its pauses end early on a stop.
// Installed while it lives; the one it wraps is put back afterwards.
class StopAwareClock final : public Clock {
 public:
  StopAwareClock();
  ~StopAwareClock() override;
  StopAwareClock(const StopAwareClock&) = delete;
  StopAwareClock& operator=(const StopAwareClock&) = delete;

  TimePoint Now() override { return inner_.Now(); }
  Duration RealWait(Duration requested) override { return inner_.RealWait(requested); }
  void Sleep(Duration d) override;

 private:
  Clock& inner_;
  int signal_fd_ = -1;
};

}  // namespace vmr::platform
