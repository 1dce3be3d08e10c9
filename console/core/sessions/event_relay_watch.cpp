/*
 * Keeps the console's event relay running and tracks who holds the servers' event registration,
 * driven by the global timer list. The constructor adds a tick every kCheckPeriod, and each tick
 * runs Check. Check reaps a relay that ended, restarts it when the pause from pause_ runs out, and
 * re-announces the console to every server when reannounce_ asks for it. Registered and the two
 * On... callbacks turn the relay's answers into the refused and standing-by flags, log and tell
 * only on a change, and push the result to the store's receives-events flag.
 */
#include "console/core/sessions/event_relay_watch.h"

#include <pwd.h>
#include <syslog.h>

#include <vector>

#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/timer_list.h"
#include "platform/clock.h"
#include "rpc/station/event_slots.h"

namespace vmr::console {

namespace {

// " (name)" for a user the user database knows, else nothing.
std::string NameOf(uint32_t uid) {
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A failed lookup or an unknown uid gives "", so the owner text stops at the number, e.g. "user
  // 1234".
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "";
  return " (" + std::string(found->pw_name) + ")";
}

}  // namespace

EventRelayWatch::EventRelayWatch(RemoteStartPorts& ports, uint64_t main_window,
                                 std::function<void(Notice)> tell)
    : ports_(ports), main_window_(main_window), tell_(std::move(tell)) {
  // Without a timer list no check ever runs, and registered_ stays false, so the destructor
  // removes nothing; a nonzero answer from Add counts as added.
  if (theTimerList) {
    registered_ = theTimerList->Add(this, static_cast<int32_t>(kCheckPeriod.count()), &Tick, false) != 0;
  }
}

EventRelayWatch::~EventRelayWatch() {
  if (registered_ && theTimerList) theTimerList->Remove(this);
}

// The object pointer is the `this` given to Add in the constructor.
void EventRelayWatch::Tick(void* object, RTimerList*) { static_cast<EventRelayWatch*>(object)->Check(); }

void EventRelayWatch::Registered(int64_t answer) {
  const bool refused = rpc::event_slots::IsRefusedAnswer(answer);
  if (refused) {
    uint32_t uid = 0;
    // RefusedOwner failing gives "an unknown user"; uid 0 gives "the superuser"; otherwise, e.g.
    // uid 65534 with a user-database entry gives "user 65534 (nobody)".
    refused_owner_ = !rpc::event_slots::RefusedOwner(answer, &uid) ? "an unknown user"
                     : uid == 0 ? "the superuser"
                                : "user " + std::to_string(uid) + NameOf(uid);
    if (theDataStore) theDataStore->SetReceivesEvents(false);
    // Said once while it lasts; the relay keeps trying and tells when it takes it.
    if (!refused_) {
      ::syslog(LOG_WARNING,
               "console: the managed servers' events reach no console of this root: %s, whom "
               "the machine root does not admit, holds their registration with rpcbind",
               refused_owner_.c_str());
      tell_(Notice::kRegistrationRefused);
    }
    refused_ = true;
    // Refusal overrides standing by, so a later standing-by answer counts as a change again.
    standing_by_ = false;
    return;
  }
  refused_ = false;
  // Any answer that is neither refused nor kRegisterStandingBy, 0 included, leaves the console
  // marked as receiving events.
  standing_by_ = answer == rpc::event_slots::kRegisterStandingBy;
  if (theDataStore) theDataStore->SetReceivesEvents(!standing_by_);
  // Unlike refusal, this notice comes on every standing-by answer given here;
  // OnRelayLostRegistration is what guards against repeating it.
  if (standing_by_) {
    ::syslog(LOG_WARNING,
             "console: the event relay of another console on this host receives the managed "
             "servers' events; this console reads them only at Refresh and at each check of a "
             "server until that console ends");
    tell_(Notice::kOtherConsoleReceives);
  }
}

void EventRelayWatch::OnRelayTookRegistration() {
  if (standing_by_) {
    ::syslog(LOG_NOTICE, "console: the event relay now receives the managed servers' events");
  }
  // Both flags are cleared, so a later refusal or standby is told again; reannounce_ makes the
  // next Check ping every server for the events sent meanwhile.
  standing_by_ = false;
  refused_ = false;
  if (theDataStore) theDataStore->SetReceivesEvents(true);
  reannounce_ = true;
}

void EventRelayWatch::OnRelayLostRegistration() {
  // Acts only on the change, so a watch already standing by logs and tells nothing more.
  if (!standing_by_) Registered(rpc::event_slots::kRegisterStandingBy);
}

void EventRelayWatch::Check() {
  const auto now = platform::CurrentClock().Now();
  // Once ended_ is set the relay is not asked about again until Restart clears it; the pause comes
  // from pause_, e.g. 1 s for a first quick end, then 2 s, then 4 s, up to kRestartPause.
  if (!ended_ && ports_.ProgramEnded(kEventRelayProgram.program)) {
    // Reaped now; started again at once, or after a pause when it ended soon after
    // its last start (it may keep ending: a pause that grows spares the machine).
    ended_ = true;
    const std::chrono::seconds pause = pause_.Ended(now);
    restart_due_ = now + pause;
    ::syslog(LOG_WARNING, "console: the event relay ended; it is started again in %lld s",
             static_cast<long long>(pause.count()));
  }
  // With a zero pause the restart happens in the same Check that found the end.
  if (ended_ && now >= restart_due_) Restart(now);
  // Tested after the restart so that a relay started in this Check gets the servers pinged right
  // away.
  if (reannounce_) {
    reannounce_ = false;
    Reannounce();
  }
}

void EventRelayWatch::Restart(std::chrono::steady_clock::time_point now) {
  ended_ = false;
  // Recording the start lets the next Ended tell a short run from one longer than kStableRun.
  pause_.Started(now);
  ports_.StartProgram(kEventRelayProgram.program);
  const int64_t answer = theDataStore ? theDataStore->RegisterWithEventRelay(main_window_) : 0;
  // A silent relay is still passed on to Registered as answer 0, which leaves the console marked
  // as receiving.
  if (answer == 0) ::syslog(LOG_ERR, "console: the event relay started again does not answer");
  reannounce_ = true;
  tell_(Notice::kRelayRestarted);
  Registered(answer);
}

void EventRelayWatch::Reannounce() {
  RDataStore* store = theDataStore;
  RSystemDictionary* systems = store ? store->Systems() : nullptr;
  if (!systems) return;
  // Keys are copied first and each server is found again before its ping, so the pass does not
  // iterate the dictionary's list while pings run, and a server no longer found is skipped.
  std::vector<RElementKey> keys;
  for (RSystemElement* server : systems->Servers()) keys.push_back(server->Key());
  for (const RElementKey& key : keys) {
    // Announces the console to the server again and reads the events it missed.
    if (RSystemElement* server = systems->FindServer(key)) server->PingServer();
  }
}

}  // namespace vmr::console
