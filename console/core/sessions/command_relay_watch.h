// Keeps the full console's way to its servers open after start-up. Every call to a
// server other than this machine, and every logon with the access password, goes
// through the command relay that the console started. That relay may end (killed,
// crashed): the console reaps it, says so in its log and starts it again, and drops
// the sessions the ended relay held, since the relay started in its place knows none
// of them (and gives their handles out anew, to other servers).
//
// What a caller may rely on: Check runs from the store's tick scheduler, never during
// a server call, and reaps an ended relay at once; AfterLostCall, asked by a server
// call that found no relay, reaps it too, and starts it again there when no pause is
// due, so that the call may be repeated once. A relay that ends again within
// RelayRestartPause::kStableRun of its start waits before its next start, as the
// event relay does. User-interface thread only.
#pragma once

#include <chrono>
#include <cstdint>

#include "console/core/sessions/relay_restart_pause.h"
#include "console/core/sessions/remote_start.h"

namespace vmr::console {

class RTimerList;

class CommandRelayWatch {
 public:
  static constexpr std::chrono::milliseconds kCheckPeriod{1000};

  enum class AfterLoss {
    kRunning,       // the relay this console started still runs: the server was not reached
    kStartedAgain,  // it had ended and runs again now: repeat the call once
    kDown,          // it ended and waits for its next start
  };

  // Registers with the store's tick scheduler, and with the store for its calls.
  explicit CommandRelayWatch(RemoteStartPorts& ports);
  ~CommandRelayWatch();
  CommandRelayWatch(const CommandRelayWatch&) = delete;
  CommandRelayWatch& operator=(const CommandRelayWatch&) = delete;

  // One check (the scheduler calls it every kCheckPeriod).
  void Check();
  // A server call found no command relay: what became of it.
  AfterLoss AfterLostCall();

 private:
  static void Tick(void* object, RTimerList* scheduler);
  // Reaps a relay that ended; true when it has ended (now or before).
  bool Ended(std::chrono::steady_clock::time_point now);
  void Restart(std::chrono::steady_clock::time_point now);

  RemoteStartPorts& ports_;
  bool registered_ = false;
  RelayRestartPause pause_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point restart_due_{};
};

}  // namespace vmr::console
