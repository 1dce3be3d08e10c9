/*
 * Answers the activity model from the global data store for the one server key given at
 * construction. Jobs are filtered to that server's system and copied into ActivityJob values,
 * target names come from the dictionary of the requested type, and commands run on the store's
 * server element. Each method returns an empty result or false when the store, its dictionary or
 * the element is absent.
 */
#include "console/monitor/settings/activity/store_activity_port.h"

#include "console/core/model/element_classes.h"
#include "console/core/model/element_types.h"
#include "console/core/model/job_dictionary.h"
#include "console/core/model/job_element.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console {

namespace {
// Copies the key, state and record, so the model keeps no pointer into the store.
ActivityJob ViewOf(const RJobElement& e) {
  ActivityJob j;
  j.key = e.Key();
  j.state = e.State();
  j.record = e.Job();
  return j;
}
}  // namespace

std::vector<ActivityJob> StoreActivityPort::ServerJobs() {
  std::vector<ActivityJob> out;
  if (!theDataStore || !theDataStore->Jobs()) return out;
  const int32_t system = server_.System();
  for (RElement* e : theDataStore->Jobs()->Select(
           [system](const RElement& x) { return x.Key().System() == system; })) {
    out.push_back(ViewOf(static_cast<const RJobElement&>(*e)));
  }
  return out;
}

bool StoreActivityPort::FindJob(const RElementKey& key, ActivityJob* job) {
  if (!theDataStore || !theDataStore->Jobs()) return false;
  RElement* e = theDataStore->Jobs()->Find(key);
  if (!e) return false;
  *job = ViewOf(static_cast<const RJobElement&>(*e));
  return true;
}

bool StoreActivityPort::TargetName(int32_t type, uint32_t index, std::string* name) {
  if (!theDataStore) return false;
  RElementDictionary* d = theDataStore->Dictionary(type);
  if (!d) return false;
  // The target is looked up under this port's server system, not under the job key's system.
  RElement* e = d->Find(RElementKey(server_.System(), static_cast<int32_t>(index)));
  if (!e) return false;
  if (type == kTypeArray) *name = static_cast<const RArrayElement&>(*e).Name();
  else if (type == kTypeSpare) *name = static_cast<const RSpareElement&>(*e).Name();
  else if (type == kTypeAdapter) *name = static_cast<const RHAdapterElement&>(*e).ModelName();
  else return false;
  // An empty name counts as a failure, so the model falls back to its own text.
  return !name->empty();
}

bool StoreActivityPort::Command(uint32_t code, uint8_t* request, size_t size) {
  if (!theDataStore || !theDataStore->Systems()) return false;
  RSystemElement* server = theDataStore->Systems()->FindServer(server_);
  // Success needs both the server element and an Execute result of 0.
  return server && server->Execute(code, request, size) == 0;
}

}  // namespace vmr::console
