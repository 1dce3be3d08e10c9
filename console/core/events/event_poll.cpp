// The request queue's 100 ms poll: pushed and pulled events wait in the pending
// list; each tick numbers them per server (fetching what was missed), then delivers
// them in ascending number. While the store is busy every event stays for the next
// tick; the events of a server whose session does not open are fetched again once it
// answers (the walk back over missed events).
#include <syslog.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "console/core/events/event_dictionary.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/timer_list.h"
#include "platform/bytes.h"
#include "platform/event_log.h"
#include "rpc/wire/tev_protocol.h"

namespace vmr::console {

namespace {

// Holds one server's session open, quietly, while the poll works on its events, and
// lets it go when the poll moves on to another server.
class HeldSession {
 public:
  ~HeldSession() { Release(); }
  // True when `key`'s session is held (opened now or before).
  bool Hold(const RElementKey& key) {
    if (held_ && key_ == key) return true;
    Release();
    RSystemElement* server = Server(key);
    if (!server) return false;
    const int32_t quiet = server->Flags().quiet;
    server->Flags().quiet = 1;
    if (server->OpenSession() != kStatusOk) {
      server->Flags().quiet = quiet;
      return false;
    }
    held_ = true;
    key_ = key;
    saved_quiet_ = quiet;
    return true;
  }
  void Release() {
    if (!held_) return;
    held_ = false;
    if (RSystemElement* server = Server(key_)) {
      server->ReleaseSession();
      server->Flags().quiet = saved_quiet_;
    }
  }

 private:
  static RSystemElement* Server(const RElementKey& key) {
    RSystemDictionary* systems = theDataStore ? theDataStore->Systems() : nullptr;
    return systems ? systems->FindServer(key) : nullptr;
  }
  bool held_ = false;
  RElementKey key_;
  int32_t saved_quiet_ = 0;
};

// An event read from `server`'s service, keyed by the service's number until the poll
// numbers it.
std::unique_ptr<REventElement> ReadFrom(const RSystemElement& server, const api::ApiEvent& record) {
  auto e = std::make_unique<REventElement>();
  e->SetEvent(record.data());
  e->SetServerKey(server.Key());
  e->SetServerName(server.Name());
  e->SetKey(RElementKey(server.Key().System(), static_cast<int32_t>(e->Number())));
  return e;
}

}  // namespace

void REventDictionary::AcceptPushedEvent(const uint8_t* record) {
  auto event = std::make_unique<REventElement>();
  event->SetEvent(record + rpc::kTevEvent);
  // The name ends within its 64 bytes whatever the sender wrote there.
  event->SetServerName(platform::LoadText(record + rpc::kTevName, rpc::kTevNameSize));
  RSystemDictionary* systems = theDataStore ? theDataStore->Systems() : nullptr;
  RSystemElement* server = systems ? systems->FindByName(event->ServerName()) : nullptr;
  const bool full = Waiting() >= kMaxPendingEvents;
  if (!server) {
    // The poll discards it (no listed server sent it); a full queue does so now.
    if (!full) pending_.push_back(std::move(event));
    return;
  }
  // The name alone does not say which server sent it: two servers may go by one name
  // (two machine roots on one host, each named after the host). An event of another
  // log than the one the console follows under that name is not taken as that
  // server's: its own log is read instead, which holds the event if that log began
  // anew, and nothing of the other server's.
  const uint32_t identity = platform::LoadU32(event->Event().data() + api::kEvLogIdentity);
  if (server->LogIdentity() != 0 && identity != server->LogIdentity() &&
      !left_in_log_.count(server->Key())) {
    platform::ReportEntry({}, LOG_WARNING,
                          "console: event " + std::to_string(event->Number()) +
                              " pushed under the name of server " + server->Name() +
                              " comes from another event log (identity " + std::to_string(identity) +
                              ", the server's is " + std::to_string(server->LogIdentity()) +
                              "): it is not taken as that server's; the server's own log is read");
    LeaveInLog(*server, *event);
    return;
  }
  // Once one event of a server waits in its log, the later ones do too: they are
  // read from there in the order the service numbered them.
  if (full || left_in_log_.count(server->Key())) {
    LeaveInLog(*server, *event);
    return;
  }
  event->SetServerKey(server->Key());
  event->SetKey(RElementKey(server->Key().System(), static_cast<int32_t>(event->Number())));
  pending_.push_back(std::move(event));
}

void REventDictionary::LeaveInLog(const RSystemElement& server, const REventElement& event) {
  const uint32_t identity = platform::LoadU32(event.Event().data() + api::kEvLogIdentity);
  const LeftInLog from{event.Number() > 0 ? event.Number() - 1 : 0, identity};
  auto [left, first] = left_in_log_.emplace(server.Key(), from);
  if (first) {
    platform::ReportEntry({}, LOG_NOTICE,
                          "console: the events of server " + server.Name() + " from number " +
                              std::to_string(event.Number()) +
                              " on wait in its log (the console's queue is full); they are read "
                              "from there");
  } else if (left->second.identity != identity) {
    // The service began a new log: what it serves now is read from this event on.
    left->second = from;
  }
}

REventDictionary::ReadEnd REventDictionary::ReadServiceEvents(
    const RElementKey& key, uint32_t& after, const std::function<bool()>& may_read) {
  RSystemDictionary* systems = theDataStore ? theDataStore->Systems() : nullptr;
  for (int i = 0; i < kMaxPullPerTick && Waiting() < kMaxPendingEvents; ++i) {
    // Found again for each event: the console's other work, which runs during a
    // server call, may have removed the server.
    RSystemElement* server = systems && may_read() ? systems->FindServer(key) : nullptr;
    if (!server) return ReadEnd::kCut;
    api::ApiEvent record{};
    uint32_t at = after;
    EventRequest req{&at, record.data()};
    const uint32_t status = server->Execute(CMD_GET_NEXT_EVENT, req);
    if (status == kStatusNoNewerEvent || status == kStatusNoEvents) return ReadEnd::kAllRead;
    if (status != kStatusOk) return ReadEnd::kCut;  // tried again on the next tick
    const uint32_t number = platform::LoadU32(record.data() + api::kEvNumber);
    pending_.push_back(ReadFrom(*server, record));
    // A service that answers no later event than the one asked after has nothing
    // further to give: reading ends rather than going round.
    if (number <= after) return ReadEnd::kAllRead;
    after = number;
  }
  return ReadEnd::kCut;
}

void REventDictionary::ReadEventsLeftInLogs() {
  RDataStore* store = theDataStore;
  RSystemDictionary* systems = store ? store->Systems() : nullptr;
  if (!systems) return;
  HeldSession held;
  for (auto left = left_in_log_.begin(); left != left_in_log_.end();) {
    const RElementKey key = left->first;
    if (!systems->FindServer(key)) {
      left = left_in_log_.erase(left);  // no longer listed
      continue;
    }
    const ReadEnd end = ReadServiceEvents(key, left->second.after,
                                          [&] { return !store->Busy() && held.Hold(key); });
    if (end != ReadEnd::kAllRead) {
      ++left;
      continue;
    }
    if (RSystemElement* server = systems->FindServer(key)) {
      platform::ReportEntry({}, LOG_NOTICE,
                            "console: the events that waited in the log of server " +
                                server->Name() + " are read");
    }
    left = left_in_log_.erase(left);
  }
}

void REventDictionary::StartPolling() {
  if (polling_ || !theTimerList) return;
  polling_ = theTimerList->Add(this, kPollTickMs, &REventDictionary::PollTick, false) != 0;
}

void REventDictionary::StopPolling() {
  if (!polling_) return;
  if (theTimerList) theTimerList->Remove(this);
  polling_ = false;
}

void REventDictionary::PollTick(void* object, RTimerList*) {
  static_cast<REventDictionary*>(object)->Poll();
}

void REventDictionary::PullNewEvents(const RSystemElement& server) {
  // The service's number of the newest event the console has seen; the service
  // answers the events after it.
  uint32_t cursor = server.HighestNumber() - server.NumberOffset();
  RDataStore* store = theDataStore;
  ReadServiceEvents(server.Key(), cursor, [store] { return store && !store->Busy(); });
}

void REventDictionary::Poll() {
  RDataStore* store = theDataStore;
  if (!store || in_poll_) return;
  RSystemDictionary* systems = store->Systems();
  if (!systems) return;
  in_poll_ = true;

  // 1. Configurations that events declared stale are read again. A rebuild that
  // the changing time stamp cut short marks the server stale again, and the next
  // tick tries once more; a server that cannot be checked now is not tried on every
  // tick (the ping that finds it answering again compares its time stamp).
  for (RSystemElement* s : systems->Servers()) {
    if (!s->Flags().config_stale) continue;
    const RElementKey key = s->Key();
    s->Flags().config_stale = 0;
    const bool checked = RSystemElement::CheckConnection(key);
    RSystemElement* again = systems->FindServer(key);
    if (again && !checked) again->Flags().config_stale = 0;
  }
  if (pull_) {
    for (RSystemElement* s : systems->Servers()) {
      if (store->Busy()) break;
      if (s->Flags().event_cursor_started && s->SessionState() == kServerConnected)
        PullNewEvents(*s);
    }
  }
  if (!left_in_log_.empty()) ReadEventsLeftInLogs();
  // 2.
  if (pending_.empty()) {
    in_poll_ = false;
    return;
  }

  std::set<RElementKey> failed;     // servers not served in this tick
  std::set<RElementKey> held_back;  // of them, those whose events all stay queued
  HeldSession held;
  // 3. Numbering: every pending event, in the order it came. A busy store keeps every
  // later event of the server queued too, not only the first; a server whose session
  // failed loses the rest of this tick's events (the walk back over missed events
  // fetches them again).
  work_.swap(pending_);
  for (auto& event : work_) {
    const RElementKey key = event->ServerKey();
    if (!systems->FindServer(key)) {
      event.reset();  // discarded
      continue;
    }
    if (held_back.count(key) || store->Busy()) {
      failed.insert(key);
      held_back.insert(key);
      pending_.push_back(std::move(event));
      continue;
    }
    if (failed.count(key)) {
      event.reset();  // discarded
      continue;
    }
    if (!held.Hold(key)) {
      failed.insert(key);
      event.reset();
      continue;
    }
    RSystemElement* server = systems->FindServer(key);
    if (!server || QueueEvent(*server, std::move(event), false) == 0) failed.insert(key);
    event.reset();  // an event QueueEvent did not queue
  }
  work_.clear();
  // 4.
  held.Release();
  ready_.swap(pending_);
  std::stable_sort(ready_.begin(), ready_.end(),
                   [](const auto& a, const auto& b) { return a->CompareTo(*b) < 0; });

  // 5. Delivery, in ascending number; the first event that cannot go stops it.
  for (size_t i = 0; i < ready_.size(); ++i) {
    const RElementKey key = ready_[i]->ServerKey();
    if (failed.count(key)) {
      work_.push_back(std::move(ready_[i]));
      continue;
    }
    bool delivered = false;
    if (!store->Busy() && (!systems->FindServer(key) || held.Hold(key))) {
      delivered = Deliver(*ready_[i]);
    }
    if (!delivered) {
      for (size_t j = i; j < ready_.size(); ++j) {
        if (ready_[j]) pending_.push_back(std::move(ready_[j]));
      }
      break;
    }
    ready_[i].reset();
  }
  ready_.clear();
  // 6.
  held.Release();
  for (auto& e : work_) pending_.push_back(std::move(e));
  work_.clear();
  in_poll_ = false;
}

}  // namespace vmr::console
