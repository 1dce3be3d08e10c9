#include "console/core/events/event_dictionary.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <iterator>
#include <string>

#include "console/core/model/notification_codes.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"
#include "platform/event_log.h"

namespace vmr::console {

namespace {
uint32_t EvU32(const REventElement& e, size_t offset) {
  return platform::LoadU32(e.Event().data() + offset);
}
// Walking back over missed events stops after this many fetches (a damaged number
// must not make the console fetch four billion events).
constexpr uint32_t kMaxMissedFetch = 1024;
// The first key after every event of server `n`: the next server's own connection
// events, numbered below zero, come before its (n + 1, 0).
RElementKey AfterServer(int32_t n) { return RElementKey(n + 1, INT32_MIN); }
}  // namespace

void REventDictionary::ForgetHeldEvents(RSystemElement& server, size_t keep) {
  const int32_t n = server.Key().System();
  auto first = elements_.lower_bound(RElementKey(n, 0));
  auto end = elements_.lower_bound(AfterServer(n));
  size_t held = static_cast<size_t>(std::distance(first, end));
  std::vector<RElementKey> dropped;
  for (auto it = first; it != end && held > keep; ++it, --held) dropped.push_back(it->first);
  // What leaves here was delivered: never fetched again, nor counted as missed.
  if (!dropped.empty()) {
    const uint32_t highest = static_cast<uint32_t>(dropped.back().Element());
    if (highest > server.NewestEventNumber()) server.SetNewestEventNumber(highest);
  }
  for (const RElementKey& key : dropped) {
    server.RemoveChildLink(kTypeEvent, key);
    TakeOut(key);
  }
}

void REventDictionary::RestartNumbering(RSystemElement& server, uint32_t service_number) {
  // What is held under the old numbers would collide with the new ones: it leaves
  // the dictionary (the event list keeps every entry it shows).
  ForgetHeldEvents(server, 0);
  server.SetNumberFloor(0);
  server.SetNumberOffset(1u - service_number);  // this event becomes number 1
  server.SetHighestNumber(0);
  server.SetNewestEventNumber(0);
  platform::ReportEvent({}, platform::EventType::kWarning,
                        "The events of server " + server.Name() +
                            " are numbered anew: its event number " +
                            std::to_string(service_number) +
                            " does not fit the numbering of the events held so far.");
}

REventDictionary::REventDictionary() : RElementDictionary(kTypeEvent) {}
REventDictionary::~REventDictionary() { StopPolling(); }

RElement* REventDictionary::Find(const RElementKey& key) const {
  if (RElement* e = RElementDictionary::Find(key)) return e;
  for (const auto* list : {&pending_, &work_, &ready_}) {
    for (const auto& p : *list) {
      if (p && p->Numbered() && p->Key() == key) return p.get();
    }
  }
  return nullptr;
}

void REventDictionary::NumberEvent(RSystemElement& server, REventElement& event) {
  const uint32_t identity = EvU32(event, api::kEvLogIdentity);
  if (identity != server.LogIdentity()) {
    if (server.LogIdentity() != 0) server.Flags().config_stale = 1;
    server.SetLogIdentity(identity);
    server.SetNumberOffset(server.HighestNumber());
    server.SetNumberFloor(server.HighestNumber());
  }
  if (!event.Numbered()) {
    uint32_t number = event.Number() + server.NumberOffset();
    // A number that wrapped round (below the numbering's floor) or left the keys'
    // range would land on numbers held already: the numbering starts again instead.
    if (number <= server.NumberFloor() || number > kMaxEventNumber) {
      RestartNumbering(server, event.Number());
      number = event.Number() + server.NumberOffset();
    }
    event.SetNumber(number);
    if (number > server.HighestNumber()) server.SetHighestNumber(number);
    event.SetNumbered(true);
    event.SetServerKey(server.Key());
    event.SetKey(RElementKey(server.Key().System(), static_cast<int32_t>(number)));
  }
}

bool REventDictionary::StartEventCursor(RSystemElement& server) {
  if (server.Flags().event_cursor_started) return true;
  uint32_t cursor = 0;
  api::ApiEvent record{};
  EventRequest req{&cursor, record.data()};
  uint32_t status = server.Execute(CMD_GET_LAST_EVENT, req);
  if (status == kStatusNoEvents) {
    // Every event the server raises from now on is numbered above this.
    server.SetNewestEventNumber(server.HighestNumber());
    server.Flags().event_cursor_started = 1;
    return true;
  }
  if (status != kStatusOk) return false;
  // The cursor is the newest event's number in the console's numbering, so that an
  // event raised in the same second as the cursor start still counts as newer.
  REventElement newest;
  newest.SetEvent(record.data());
  NumberEvent(server, newest);
  if (server.Flags().events_resume) {
    // After a lost connection the console goes on from what it had: the events
    // raised meanwhile are above this and are fetched. An event log begun anew
    // starts above the floor, so all of it is.
    server.SetNewestEventNumber(
        std::max({server.NewestEventNumber(), HighestHeld(server), server.NumberFloor()}));
  } else {
    server.SetNewestEventNumber(newest.Number());
  }
  server.SetNewestEventTime(EvU32(newest, api::kEvTime));
  server.Flags().event_cursor_started = 1;
  return true;
}

uint32_t REventDictionary::HighestHeld(const RSystemElement& server) const {
  const int32_t n = server.Key().System();
  // The console's own events sit below zero; the service's are numbered from 1.
  auto end = elements_.lower_bound(AfterServer(n));
  if (end == elements_.begin()) return 0;
  const RElementKey& last = std::prev(end)->first;
  return last.System() == n && last.Element() > 0 ? static_cast<uint32_t>(last.Element()) : 0;
}

int REventDictionary::QueueEvent(RSystemElement& server, std::unique_ptr<REventElement> event,
                                 bool discard) {
  (void)discard;  // an event that is not queued is destroyed either way
  NumberEvent(server, *event);
  const int32_t n = server.Key().System();
  const uint32_t number = event->Number();
  if (!StartEventCursor(server)) return 0;
  int result = 1;
  if (number > 0 && !Contains(RElementKey(n, static_cast<int32_t>(number - 1)))) {
    result = FetchMissed(server, number - 1) ? 1 : 0;
  }
  if (!Contains(event->Key()) && number > server.NewestEventNumber()) {
    pending_.push_back(std::move(event));
  }
  return result;
}

bool REventDictionary::FetchMissed(RSystemElement& server, uint32_t last) {
  const int32_t n = server.Key().System();
  std::vector<std::unique_ptr<REventElement>> kept;
  auto held = [&](const RElementKey& key) {
    if (Contains(key)) return true;
    for (const auto& e : kept) {
      if (e->Key() == key) return true;
    }
    return false;
  };
  bool ok = true;
  uint32_t k = last;
  for (uint32_t fetched = 0; k > 0 && fetched < last && fetched < kMaxMissedFetch; ++fetched, --k) {
    if (held(RElementKey(n, static_cast<int32_t>(k)))) break;
    // Events up to the cursor's newest one, and those of an earlier event log, are
    // not delivered: no need to fetch them.
    if (k <= server.NewestEventNumber() || k <= server.NumberFloor()) break;
    uint32_t cursor = k - server.NumberOffset() - 1;
    api::ApiEvent record{};
    EventRequest req{&cursor, record.data()};
    uint32_t status = server.Execute(CMD_GET_NEXT_EVENT, req);
    if (status != kStatusOk) {
      ok = status == kStatusNoNewerEvent;
      break;
    }
    auto e = std::make_unique<REventElement>();
    e->SetEvent(record.data());
    e->SetServerKey(server.Key());
    e->SetServerName(server.Name());
    NumberEvent(server, *e);
    if (e->Number() > k && k > server.NumberFloor()) {
      // The service answers the oldest event it still keeps: those up to k are gone.
      ReportMissed(server, k);
      break;
    }
    // The service may answer another event than the one asked for (its log
    // restarted meanwhile): the walk ends at anything old or already held.
    if (e->Number() <= server.NewestEventNumber() || held(e->Key())) break;
    kept.push_back(std::move(e));
  }
  for (auto& e : kept) pending_.push_back(std::move(e));
  return ok;
}

void REventDictionary::ReportMissed(RSystemElement& server, uint32_t last_gone) {
  // The events the console never had, in its numbering: after the newest it had of
  // this log (an earlier log's numbers are not this one's), up to the gap.
  uint32_t had = std::max(server.NewestEventNumber(), server.NumberFloor());
  // Nor below an event the console holds.
  const int32_t n = server.Key().System();
  auto above = elements_.lower_bound(RElementKey(n, static_cast<int32_t>(last_gone)));
  if (above != elements_.begin()) {
    const RElementKey& below = std::prev(above)->first;
    if (below.System() == n && below.Element() > 0) {
      had = std::max(had, static_cast<uint32_t>(below.Element()));
    }
  }
  const uint32_t first_gone = had + 1;
  // Nothing up to the gap is asked for again.
  server.SetNewestEventNumber(last_gone);
  // Of a log the console has had nothing of, the service's numbers show nothing
  // missing: a log begun anew (a restarted service) may start above 1.
  if (first_gone > last_gone || had <= server.NumberFloor()) return;
  // Said in the service's numbers, which the administrator finds in the server's own
  // log, not the console's.
  const uint32_t first = first_gone - server.NumberOffset();
  const uint32_t last = last_gone - server.NumberOffset();
  const uint32_t count = last_gone - first_gone + 1;
  const std::string which =
      count == 1 ? "Event " + std::to_string(last) + " of server " + server.Name() + " was"
                 : "Events " + std::to_string(first) + " to " + std::to_string(last) +
                       " of server " + server.Name() + " were";
  platform::ReportEvent({}, platform::EventType::kWarning,
                        which + " missed: the server no longer keeps them (" +
                            std::to_string(count) + (count == 1 ? " event" : " events") +
                            " went from its log before they were read).");
}

int REventDictionary::FetchMissedAndCheckStamp(RSystemElement& server) {
  if (!server.HasSession()) return 0;
  uint32_t stamp = 0;
  if (server.Execute(CMD_GET_TIMESTAMP, stamp) != kStatusOk) return 0;
  if (stamp != server.ConfigStamp() && stamp > server.ConfigStamp())
    server.Flags().config_stale = 1;
  int64_t newest = server.StartEvents();
  if (newest > 0) {
    uint32_t cursor = static_cast<uint32_t>(newest - 1);
    api::ApiEvent record{};
    EventRequest req{&cursor, record.data()};
    uint32_t status = server.Execute(CMD_GET_NEXT_EVENT, req);
    if (status != kStatusOk) return status == kStatusNoEvents ? 1 : 0;
    auto e = std::make_unique<REventElement>();
    e->SetEvent(record.data());
    e->SetServerKey(server.Key());
    e->SetServerName(server.Name());
    e->SetKey(RElementKey(server.Key().System(), static_cast<int32_t>(e->Number())));
    QueueEvent(server, std::move(e), true);
  }
  return newest >= 0 ? 1 : 0;
}

void REventDictionary::DeliverConnectionEvent(RSystemElement& server, bool lost) {
  REventElement event;
  platform::StoreU32(event.MutableEvent().data() + api::kEvTime,
                     static_cast<uint32_t>(std::time(nullptr)));
  event.MutableEvent()[api::kEvSeverity] = api::kSevWarning;
  event.SetServerKey(server.Key());
  event.SetServerName(server.Name());
  event.SetState(lost ? kEventStateLost : kEventStateRestored);
  server.CountUnread(api::kSevWarning);
  if (lost) {
    server.MarkConnectionLost();
  } else {
    server.EvaluateCehedState(CMD_OPEN_SESSION);
  }
  // The console's own events have no service number: each takes a fresh key below
  // zero, where no number of the service can land.
  int32_t i = -1;
  while (Contains(RElementKey(server.Key().System(), i)) && i > INT32_MIN + 1) --i;
  event.SetKey(RElementKey(server.Key().System(), i));
  DeliverConnection(event);
}

}  // namespace vmr::console
