// Building a server's element tree from the service's component and connection
// tables, and its job list.
#include <cstring>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/model/job_dictionary.h"
#include "console/core/model/job_element.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

// The element type of a component kind; 0 for the server itself, -1 to skip.
int32_t ElementTypeOfKind(uint16_t kind) {
  constexpr int32_t kTypes[] = {-1, 0, kTypeAdapter, kTypeChannel, kTypeDevice, kTypeDrive,
                                kTypeArray, kTypeDrive, kTypeSparePool, kTypeArrayGroup,
                                kTypeSpare, kTypeEnclosure};
  return kind < std::size(kTypes) ? kTypes[kind] : -1;
}

// Runs the command again while the store answers busy, a bounded number of times.
template <typename T>
uint32_t ExecuteWhileBusy(RSystemElement& server, uint32_t code, T& request) {
  uint32_t status = kStatusBusy;
  for (int i = 0; i < kBusyRetries && status == kStatusBusy; ++i) {
    status = server.Execute(code, request);
  }
  return status;
}

// The element (n, index) in the system dictionary or a dictionary of `kind`.
RElement* FindForConnection(int32_t kind, const RElementKey& key) {
  if (RElement* e = FindStored(kTypeSystem, key)) return e;
  for (int32_t type = kFirstType; type <= kLastType; ++type) {
    if (type == kTypeEvent || KindOf(type) != kind) continue;
    if (RElement* e = FindStored(type, key)) return e;
  }
  return nullptr;
}

}  // namespace

void RSystemElement::RemoveTreeLinks() {
  // Walk a snapshot from the end: each removal may cascade through other elements.
  std::vector<RLink> links = ChildLinks();
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if (it->Type() == kTypeEvent) continue;
    RemoveChildLink(it->Type(), it->Key());
  }
}

bool RSystemElement::BuildTree() {
  if (OpenSession() != kStatusOk) return false;
  const int32_t n = Key().System();

  // Components: the physical table, then the logical one.
  for (uint32_t code : {CMD_GET_NEXT_PHYSICAL_COMPONENT, CMD_GET_NEXT_LOGICAL_COMPONENT}) {
    uint32_t cursor = 0;
    for (uint32_t calls = 0;; ++calls) {
      if (calls >= kMaxTableCalls) {
        ReleaseSession();
        return false;
      }
      api::ApiComponent record{};
      uint32_t size = api::kComponentSize;
      ComponentRequest req{&cursor, record.data(), &size};
      uint32_t status = ExecuteWhileBusy(*this, code, req);
      if (status == kStatusEndOfTable) break;
      if (status == kStatusPasswordRequired) {
        ReleaseSession();
        return true;
      }
      if (status == kStatusConnectionLost) {
        // The call has left the session as it was: the use taken here goes back.
        ReleaseSession();
        return true;
      }
      if (status != kStatusOk) {
        ReleaseSession();
        return false;
      }
      const int32_t type = ElementTypeOfKind(api::comp::KindOf(record.data()));
      if (type == 0) {
        system_byte_ = record[api::comp::server::kSystemByte];
      } else if (type > 0) {
        RElementDictionary* dict = theDataStore->Dictionary(type);
        if (!dict) continue;
        auto element = dict->CreateElement();
        element->SetKey(RElementKey(n, static_cast<int32_t>(cursor)));
        element->SetRecord(record.data(), kElementRecordSize);
        dict->Insert(*element);
      }
    }
  }

  // Connections: physical, then logical. Each becomes a child link of the upper element.
  for (uint32_t code : {CMD_GET_NEXT_PHYSICAL_CONNECTION, CMD_GET_NEXT_LOGICAL_CONNECTION}) {
    const int32_t kind = code == CMD_GET_NEXT_PHYSICAL_CONNECTION ? kKindPhysical : kKindLogical;
    uint32_t cursor = 0;
    for (uint32_t calls = 0;; ++calls) {
      if (calls >= kMaxTableCalls) {
        ReleaseSession();
        return false;
      }
      api::ApiConnection connection{};
      ConnectionRequest req{&cursor, connection.data()};
      uint32_t status = ExecuteWhileBusy(*this, code, req);
      if (status == kStatusEndOfTable) break;
      if (status == kStatusConnectionLost) {
        // The call has left the session as it was: the use taken here goes back.
        ReleaseSession();
        return true;
      }
      if (status != kStatusOk) {
        ReleaseSession();
        return false;
      }
      const RElementKey upper_key(n, static_cast<int32_t>(
                                         platform::LoadU32(connection.data() + api::kConnUpper)));
      const RElementKey lower_key(n, static_cast<int32_t>(
                                         platform::LoadU32(connection.data() + api::kConnLower)));
      RElement* upper = FindForConnection(kind, upper_key);
      RElement* lower = FindForConnection(kind, lower_key);
      if (upper && lower) upper->AddLink(lower->Type(), lower->Key());
    }
  }

  // The time stamp the tree was read under.
  uint32_t stamp = 0;
  if (ExecuteWhileBusy(*this, CMD_GET_TIMESTAMP, stamp) != kStatusOk) {
    ReleaseSession();
    return false;
  }
  config_stamp_ = stamp;
  flags_.config_stale = 0;
  ReleaseSession();

  // The newest event starts the event queue of this server.
  uint32_t event_cursor = 0;
  api::ApiEvent event{};
  EventRequest req{&event_cursor, event.data()};
  if (Execute(CMD_GET_LAST_EVENT, req) != kStatusOk) return true;
  const uint32_t number = platform::LoadU32(event.data() + api::kEvNumber);
  REventDictionary* events = theDataStore->Events();
  const RElementKey event_key(n, static_cast<int32_t>(number));
  if (events && !events->Contains(event_key)) {
    auto element = std::make_unique<REventElement>();
    element->SetEvent(event.data());
    element->SetServerKey(Key());
    element->SetServerName(name_);
    element->SetKey(event_key);
    events->QueueEvent(*this, std::move(element), true);
  }
  return true;
}

bool RSystemElement::BuildJobs() {
  if (State() == kServerLocked) return false;
  if (OpenSession() != kStatusOk) return false;
  const int32_t n = Key().System();
  RJobDictionary* jobs = theDataStore->Jobs();
  std::array<uint8_t, kJobBufferSize> job{};
  job[api::job::kEnumFlag] = 0;
  uint32_t status = kStatusOk;
  for (uint32_t calls = 0; calls < kMaxTableCalls; ++calls) {
    status = ExecuteWhileBusy(*this, CMD_GET_NEXT_JOB, job);
    if (status != kStatusOk) break;
    const RElementKey key(n, static_cast<int32_t>(platform::LoadU32(job.data() + api::job::kNumber)));
    RJobElement element;
    element.SetKey(key);
    element.SetJob(job.data());
    if (jobs) {
      jobs->Insert(element);
      AddLink(kTypeJob, key);
      if (RElement* stored = jobs->Find(key)) jobs->Notify(kNoteJobAppeared, stored);
    }
  }
  ReleaseSession();
  return status == kStatusEndOfTable;
}

}  // namespace vmr::console
