/*
 * Watches the console's command relay and starts it again after it ends. The constructor registers
 * Tick with theTimerList, running every kCheckPeriod, and registers the watch with theDataStore;
 * the destructor undoes only what was registered. Both Check, from the scheduler, and
 * AfterLostCall, from a failed server call, go through Ended. Ended latches ended_ and sets
 * restart_due_ from pause_ once per ending, and either caller runs Restart once that time has
 * passed. Restart makes the store drop every server's relay session before the new relay starts.
 */
#include "console/core/sessions/command_relay_watch.h"

#include <string>

#include "console/core/sessions/data_store.h"
#include "console/core/sessions/timer_list.h"
#include "platform/clock.h"
#include "platform/event_log.h"

namespace vmr::console {

CommandRelayWatch::CommandRelayWatch(RemoteStartPorts& ports) : ports_(ports) {
  if (theTimerList) {
    // Is set only when Add succeeds, so the destructor removes only a registration that exists. A
    // watch built before the store sets theTimerList never ticks.
    registered_ = theTimerList->Add(this, static_cast<int32_t>(kCheckPeriod.count()), &Tick, false) != 0;
  }
  if (theDataStore) theDataStore->SetCommandRelayWatch(this);
}

CommandRelayWatch::~CommandRelayWatch() {
  if (registered_ && theTimerList) theTimerList->Remove(this);
  // Clears the store's pointer only while it still refers to this watch, so a newer watch stays
  // registered.
  if (theDataStore && theDataStore->CommandRelay() == this) theDataStore->SetCommandRelayWatch(nullptr);
}

void CommandRelayWatch::Tick(void* object, RTimerList*) { static_cast<CommandRelayWatch*>(object)->Check(); }

void CommandRelayWatch::Check() {
  const auto now = platform::CurrentClock().Now();
  if (Ended(now) && now >= restart_due_) Restart(now);
}

CommandRelayWatch::AfterLoss CommandRelayWatch::AfterLostCall() {
  const auto now = platform::CurrentClock().Now();
  if (!Ended(now)) return AfterLoss::kRunning;
  if (now < restart_due_) return AfterLoss::kDown;
  Restart(now);
  // ended_ is still true after Restart only when the start failed, and that failure has already
  // moved restart_due_ forward.
  return ended_ ? AfterLoss::kDown : AfterLoss::kStartedAgain;
}

bool CommandRelayWatch::Ended(std::chrono::steady_clock::time_point now) {
  // Because ended_ latches, the relay is asked whether it ended only while it is thought to run,
  // so the warning and its pause are reported once per ending.
  if (!ended_ && ports_.ProgramEnded(kCommandRelayProgram.program)) {
    ended_ = true;
    const std::chrono::seconds pause = pause_.Ended(now);
    restart_due_ = now + pause;
    platform::ReportEvent({}, platform::EventType::kWarning,
                          "console: the command relay (cmdrelay) ended; no server can be reached "
                          "until it runs again; it is started again in " +
                              std::to_string(pause.count()) + " s");
  }
  return ended_;
}

void CommandRelayWatch::Restart(std::chrono::steady_clock::time_point now) {
  pause_.Started(now);
  // The sessions were the ended relay's: whatever their servers do next opens new ones.
  if (theDataStore) theDataStore->ForgetCommandRelaySessions();
  if (!ports_.StartProgram(kCommandRelayProgram.program)) {
    // Not started: tried again after the pause, as for a relay that ended at once.
    restart_due_ = now + pause_.Ended(now);
    platform::ReportEvent({}, platform::EventType::kError,
                          "console: the command relay (cmdrelay) could not be started again");
    return;
  }
  // Cleared only after a successful start. After a failed start, the next Check waits for the new
  // restart_due_.
  ended_ = false;
  platform::ReportEvent({}, platform::EventType::kInformation,
                        "console: the command relay (cmdrelay) was started again");
}

}  // namespace vmr::console
