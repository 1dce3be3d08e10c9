// Delivering one queued event: storing it in the event dictionary (whose observers
// are told with 0x20001), counting it unread for its server, re-reading a
// configuration that is older than the event, and handing it to the element it
// concerns by its category.
#include <array>

#include "api/service_records.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/model/job_element.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

// Event statuses that pick the target within a category.
constexpr uint16_t kStatusChannelPaused = 45;
constexpr uint16_t kStatusChannelResumed = 46;
// Category 12 statuses 141 and 142 route to the adapter, the ones in kStatusInterfaceDevice route
// to the device and onward upward, and any other category 12 status gets no route.
constexpr uint16_t kStatusInterfaceAdapter = 141;
constexpr uint16_t kStatusInterfaceAdapterChanged = 142;
constexpr uint16_t kStatusInterfaceDevice[] = {145, 147, 160};

// Reads from the event record the number a route's key needs; a server route always uses 1, and no
// route gives 0.
uint32_t IndexOf(const REventElement& e, EventIndex which) {
  switch (which) {
    case EventIndex::kLogical:
      return platform::LoadU32(e.Event().data() + api::kEvLogicalIndex);
    case EventIndex::kPhysical:
      return platform::LoadU32(e.Event().data() + api::kEvPhysicalIndex);
    case EventIndex::kJob:
      return platform::LoadU32(e.Event().data() + api::kEvJobNumber);
    case EventIndex::kServer:
      return 1;
    case EventIndex::kNone:
      break;
  }
  return 0;
}

}  // namespace

// Maps a category and status to the target element type, the index that keys it, whether the event
// propagates upward, and a job step. Categories 0 and 1 target the array and also start or end a
// job. Category 8 with kEvsJobCreated has no element target and only the created job step. An
// unlisted category, or an unmatched category 12 status, gives an empty route.
DeliveryRoute RouteOf(uint16_t category, uint16_t status) {
  using E = EventIndex;
  switch (category) {
    case 0:
      return {kTypeArray, E::kLogical, false, JobStep::kStarted};
    case 1:
      return {kTypeArray, E::kLogical, false, JobStep::kEnded};
    case 2:
    case 7:
      return {kTypeDevice, E::kPhysical, true, JobStep::kNone};
    case 3:
    case 9:
      return {kTypeArray, E::kLogical, true, JobStep::kNone};
    case 4:
      return {kTypeSpare, E::kLogical, true, JobStep::kNone};
    case 5:
      return {kTypeSystem, E::kServer, false, JobStep::kNone};
    case 6:
      if (status == kStatusChannelPaused || status == kStatusChannelResumed) {
        return {kTypeChannel, E::kPhysical, false, JobStep::kNone};
      }
      return {kTypeSystem, E::kServer, true, JobStep::kNone};
    case 8:
      if (status == api::kEvsJobCreated) return {kTypeNone, E::kNone, false, JobStep::kCreated};
      return {kTypeJob, E::kJob, true, JobStep::kNone};
    case 12:
      if (status == kStatusInterfaceAdapter || status == kStatusInterfaceAdapterChanged) {
        return {kTypeAdapter, E::kPhysical, false, JobStep::kNone};
      }
      for (uint16_t s : kStatusInterfaceDevice) {
        if (status == s) return {kTypeDevice, E::kPhysical, true, JobStep::kNone};
      }
      return {};
    case 13:
      return {kTypeEnclosure, E::kPhysical, true, JobStep::kNone};
    default:
      return {};
  }
}

// Connection events are stored and linked only while their server is still known; the answer is
// true either way.
bool REventDictionary::DeliverConnection(REventElement& event) {
  RSystemDictionary* systems = theDataStore ? theDataStore->Systems() : nullptr;
  RSystemElement* server = systems ? systems->FindServer(event.ServerKey()) : nullptr;
  if (!server) return true;
  Perform(kOpInsertEvent, &event);
  server->AddLink(kTypeEvent, event.Key());
  return true;
}

// Answers false only when the store is busy during a recheck or service event; every other outcome
// answers true.
bool REventDictionary::Deliver(REventElement& event) {
  RDataStore* store = theDataStore;
  if (!store) return true;
  RSystemDictionary* systems = store->Systems();
  const RElementKey server_key = event.ServerKey();
  // The server is looked up again after each step that calls out, instead of keeping one pointer
  // across those steps.
  auto server_now = [&]() -> RSystemElement* {
    return systems ? systems->FindServer(server_key) : nullptr;
  };
  switch (event.State()) {
    case kEventStateRestored:
    case kEventStateLost:
      return DeliverConnection(event);
    case kEventStateRecheck:
      if (store->Busy()) return false;
      if (server_now()) RSystemElement::CheckConnection(server_key);
      return true;
    case kEventStateService:
      break;
    default:
      return true;
  }
  if (store->Busy()) return false;
  // An event delivered before (pushed and fetched both) is dropped.
  if (RElementDictionary::Find(event.Key())) return true;
  // The unread count uses the event's severity byte and is updated before the event is inserted.
  if (RSystemElement* server = server_now()) server->CountUnread(event.Event()[api::kEvSeverity]);
  Perform(kOpInsertEvent, &event);
  // The dictionary remembers a bounded number of each server's events (enough to
  // tell one arriving twice); the event list and the server's log keep the rest.
  if (RSystemElement* server = server_now(); server && Count() > kMaxHeldEvents) {
    ForgetHeldEvents(*server, kMaxHeldEvents);
  }

  RSystemElement* server = server_now();
  // On a locked server the event stays stored but is neither handed to elements nor linked.
  if (!server || server->IsLocked()) return true;
  const uint32_t stamp = platform::LoadU32(event.Event().data() + api::kEvConfigStamp);
  if (server->ConfigStamp() < stamp) {
    // The configuration changed with the event: read it again first.
    if (!RSystemElement::CheckConnection(server_key)) return true;
    server = server_now();
    if (!server) return true;
  }
  // After any re-read the stamps must match exactly. With server stamp 5 and event stamp 7, a
  // re-read that still shows 5 skips delivery, and so does a server already at 8.
  if (server->ConfigStamp() != stamp) return true;
  DeliverByCategory(*server, event);
  if ((server = server_now())) server->AddLink(kTypeEvent, event.Key());
  return true;
}

void REventDictionary::DeliverByCategory(RSystemElement& server, REventElement& event) {
  const uint8_t* record = event.Event().data();
  const DeliveryRoute route = RouteOf(platform::LoadU16(record + api::kEvCategory),
                                      platform::LoadU16(record + api::kEvStatusCode));
  // A reaction may take elements (a finished job) out of their dictionaries: they
  // stay alive until the event has been handed on.
  ElementRetirementScope scope;
  // Target keys combine the server's system number with the index read from the event.
  const int32_t n = server.Key().System();
  const RElementKey server_key = server.Key();
  if (route.type != kTypeNone) {
    const RElementKey key(n, static_cast<int32_t>(IndexOf(event, route.index)));
    if (RElement* target = FindStored(route.type, key)) {
      target->PropagateEvent(kServiceEvent, record, route.upward);
    }
  }
  // The server is found again for the job step because a reaction above may have taken elements
  // out of their dictionaries.
  if (route.job != JobStep::kNone) {
    if (auto* s = theDataStore->Systems()->FindServer(server_key)) StepJob(*s, event, route.job);
  }
}

void REventDictionary::StepJob(RSystemElement& server, REventElement& event, JobStep step) {
  RElementDictionary* jobs = theDataStore->Dictionary(kTypeJob);
  if (!jobs) return;
  const uint8_t* record = event.Event().data();
  const RElementKey key(server.Key().System(),
                        static_cast<int32_t>(IndexOf(event, EventIndex::kJob)));
  auto* job = dynamic_cast<RJobElement*>(jobs->Find(key));

  // Inserts a placeholder job with one pending link and its number written into its job record,
  // links it to the server, then refreshes it. Observers get kNoteJobAppeared only if the
  // refreshed job has a non-zero kind.
  auto create = [&] {
    RJobElement fresh;
    fresh.SetKey(key);
    fresh.SetLinksPending(1);
    // The job's number goes into its record, so that it can be read (command 33).
    std::array<uint8_t, kJobBufferSize> buffer{};
    std::copy(fresh.Job().begin(), fresh.Job().end(), buffer.begin());
    platform::StoreU32(buffer.data() + api::job::kNumber, static_cast<uint32_t>(key.Element()));
    fresh.SetJob(buffer.data());
    jobs->Insert(fresh);
    server.AddLink(kTypeJob, key);
    auto* stored = dynamic_cast<RJobElement*>(jobs->Find(key));
    if (!stored) return;
    // Read the new job so that its kind is known.
    stored->Refresh();
    if ((stored = dynamic_cast<RJobElement*>(jobs->Find(key))) && stored->JobKind() != 0) {
      jobs->Notify(kNoteJobAppeared, stored);
    }
  };

  switch (step) {
    // A known job is refreshed and found again before it takes the event; an unknown job is
    // created instead and does not itself take this event.
    case JobStep::kStarted:
      if (job) {
        job->Refresh();
        if ((job = dynamic_cast<RJobElement*>(jobs->Find(key))))
          job->OnEvent(kServiceEvent, record);
      } else {
        create();
      }
      break;
    case JobStep::kCreated:
      // A known job propagates the event upward; otherwise the job is created.
      if (job) {
        job->PropagateEvent(kServiceEvent, record, true);
      } else {
        create();
      }
      break;
    // Observers are told and the server's child link is removed only if the job still exists after
    // taking the event and still has links pending. A completed end gets kNoteJobEndedStatus3.
    case JobStep::kEnded: {
      if (!job) break;
      job->OnEvent(kServiceEvent, record);
      job = dynamic_cast<RJobElement*>(jobs->Find(key));
      if (!job || job->LinksPending() == 0) break;
      const uint16_t status = platform::LoadU16(record + api::kEvStatusCode);
      jobs->Notify(status == api::kJobEndCompleted ? kNoteJobEndedStatus3 : kNoteJobEnded, job);
      if (RSystemElement* s = theDataStore->Systems()->FindServer(server.Key())) {
        s->RemoveChildLink(kTypeJob, key);
      }
      break;
    }
    case JobStep::kNone:
      break;
  }
}

}  // namespace vmr::console
