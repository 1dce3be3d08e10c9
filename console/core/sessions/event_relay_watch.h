// Keeps the full console's events coming after start-up. The event relay that the
// console started may end (killed, crashed): the console reaps it, starts it again,
// registers its window with the new one and says so. The relay may take TEV's
// registration later than start-up (it stood by for another console's relay that
// has gone, or took back one that another program had removed or left stale), and
// tells the console; it may also lose it to another console's relay that took over
// while this one did not answer (stopped, stalled), and then stands by: the console
// says so as it does when it finds another console's relay at start-up. Either way the servers sent events meanwhile that never arrived, and
// an event sender drops a console it cannot reach: the console announces itself to
// each server again and reads what it missed, as a check of the server does.
//
// What a caller may rely on: the checks run from the store's tick scheduler (not
// during a server call); the notices go to `tell` from Registered or a check, never
// from inside a server call. A relay that ended is reaped and said in the log at the
// next check, and started again at once; one that ends again within kStableRun of its
// start waits before its next start, a second at first, twice as long each time it
// ends so soon again, at most kRestartPause. User-interface thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "console/core/sessions/relay_restart_pause.h"
#include "console/core/sessions/remote_start.h"

namespace vmr::console {

class RTimerList;

class EventRelayWatch {
 public:
  enum class Notice {
    kOtherConsoleReceives,  // another console's relay on this host receives the events
    kRelayRestarted,        // this console's relay had ended and was started again
    kRegistrationRefused,   // a user the root does not admit holds the registration
                            // (refused_owner()): this console receives no events
  };
  static constexpr std::chrono::milliseconds kCheckPeriod{1000};
  static constexpr std::chrono::seconds kRestartPause = RelayRestartPause::kLongest;
  static constexpr std::chrono::seconds kFirstRestartPause = RelayRestartPause::kFirst;
  // A relay that ran this long before it ended is started again at once.
  static constexpr std::chrono::seconds kStableRun = RelayRestartPause::kStableRun;

  // Registers with the store's tick scheduler. `main_window` is what the console
  // registers with the relay.
  EventRelayWatch(RemoteStartPorts& ports, uint64_t main_window, std::function<void(Notice)> tell);
  ~EventRelayWatch();
  EventRelayWatch(const EventRelayWatch&) = delete;
  EventRelayWatch& operator=(const EventRelayWatch&) = delete;

  // The relay's answer to the console's registration at start-up.
  void Registered(int64_t answer);
  // The relay took the registration: the console announces itself again at the next
  // check.
  void OnRelayTookRegistration();
  // The relay lost the registration to another console's relay and stands by.
  void OnRelayLostRegistration();
  // Who holds the registration the relay refused, for the notice: "user 65534
  // (nobody)", or "an unknown user".
  const std::string& refused_owner() const { return refused_owner_; }
  // One check (the scheduler calls it every kCheckPeriod).
  void Check();

 private:
  static void Tick(void* object, RTimerList* scheduler);
  void Reannounce();
  void Restart(std::chrono::steady_clock::time_point now);

  RemoteStartPorts& ports_;
  uint64_t main_window_;
  std::function<void(Notice)> tell_;
  bool standing_by_ = false;
  bool refused_ = false;
  std::string refused_owner_;
  bool reannounce_ = false;
  bool registered_ = false;
  RelayRestartPause pause_;
  // The relay ended and was reaped; it is started again at restart_due_.
  bool ended_ = false;
  std::chrono::steady_clock::time_point restart_due_{};
};

}  // namespace vmr::console
