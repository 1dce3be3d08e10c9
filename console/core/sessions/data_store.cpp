/*
 * Keeps the console's data: one dictionary per element type, the server list file, the API entry
 * points and the tick scheduler. The constructor registers the single store as theDataStore, so
 * Open makes it at most once and Close deletes it. Open fills any empty dictionary slots and then
 * reads the server list. Queries, Perform and commands are routed by type to the dictionaries and
 * by key to a server. BeginServerCall and EndServerCall bracket server calls with notifications to
 * the systems dictionary and set busy_. The scheduler is built with a callback that reports
 * Busy(). Teardown runs in a fixed order in the destructor.
 */
#include "console/core/sessions/data_store.h"

#include <chrono>
#include <filesystem>

#include "console/core/events/event_block.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/files/server_list_file.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/job_dictionary.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/api_binding.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/lost_server_check.h"
#include "console/core/sessions/server_probe.h"
#include "console/core/sessions/remote_start.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"

namespace vmr::console {

RDataStore* theDataStore = nullptr;

namespace {
int64_t NowMs() { return platform::MonotonicMs().count(); }
}  // namespace

// Calling Open again reuses the store and fills only slots that are still empty, so a dictionary
// installed earlier is kept. The list is read on every call.
uint32_t RDataStore::Open(const std::string& file_name, const StoreOptions& options) {
  if (!theDataStore) new RDataStore(file_name, options);  // registers itself as theDataStore
  RDataStore* store = theDataStore;
  // Dictionaries in the order the console has always made them.
  for (int32_t type : {11, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 12, 13}) {
    if (store->slots_[type]) continue;
    switch (type) {
      // Three types are built with their own classes; all other types come from NewDictionary.
      case kTypeSystem: store->slots_[type] = std::make_unique<RSystemDictionary>(); break;
      case kTypeEvent: {
        auto events = std::make_unique<REventDictionary>();
        // The local-only console has no event slots: its poll fetches the events.
        events->SetPullEvents(options.local_only);
        store->slots_[type] = std::move(events);
        break;
      }
      case kTypeJob: store->slots_[type] = std::make_unique<RJobDictionary>(); break;
      default: store->slots_[type] = NewDictionary(type); break;
    }
  }
  uint32_t status = store->ReadServerList();
  // The read time is set even when reading failed.
  store->file_read_time_ = std::time(nullptr);
  // An unreadable list is kept aside; one that could not be opened at all is left be.
  if (status == kStatusBadServerList) store->KeepUnreadableList();
  if (status == kStatusServerListNotOpened) store->list_unwritable_ = true;
  return status;
}

void RDataStore::Close() { delete theDataStore; }

// If the path is an existing empty regular file, it is left alone. A symbolic link is not a
// regular file under symlink_status, so it goes on to be set aside.
void RDataStore::KeepUnreadableList() {
  // The servers of a list the console cannot read must not be written over with
  // what it has now: the file goes aside, and stays in place if it cannot.
  // A kept copy of an earlier damaged list is never replaced.
  const std::string path = FilePath(file_name_);
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, ec) == 0 && !ec) {
    return;
  }
  // If the file cannot be set aside, list_unwritable_ is set and the list is not written over.
  if (!platform::KeepDamagedAside(path)) list_unwritable_ = true;
}

RDataStore::RDataStore(const std::string& file_name, const StoreOptions& options)
    : options_(options), stubs_(StubEntryPoints()), api_(&stubs_) {
  theDataStore = this;
  clock_origin_ms_ = NowMs();
  // An empty name selects the fallback list for local-only or full mode.
  if (!file_name.empty()) {
    file_name_ = file_name;
  } else {
    file_name_ = options.local_only ? kLocalServerListFallback : kServerListFallback;
  }
  stubs_.local_only = options.local_only;
  ReadDefaultsFile(FilePath(kDefaultsFile), defaults_);
  // theTimerList is set here, so CommandRelayWatch and other users must be built after the store
  // to register their ticks.
  scheduler_ = std::make_unique<RTimerList>(100, [] { return theDataStore && theDataStore->Busy(); });
  theTimerList = scheduler_.get();
  settings_.severity_mask = defaults_.severity_mask;
  settings_.notification = defaults_.notification;
  settings_.password_cache_minutes = defaults_.password_cache_minutes;
  settings_.start_hidden = defaults_.start_hidden;
  ping_minutes_ = defaults_.ping_minutes;
  remote_started_ = 0;
  // clock_word_ advances by one every kStoreClockMs.
  scheduler_->Add(this, kStoreClockMs, &RDataStore::ClockTick, false);
  // The lost-server check exists only in the full console, so the destructor removes it only when
  // present.
  if (!options.local_only) {
    lost_check_ = std::make_unique<LostServerCheck>(
        [](const std::string& name) { return ServerHostAnswers(name); });
    scheduler_->Add(lost_check_.get(), LostServerCheck::kLookPeriod.count(), &LostServerCheck::Tick,
                    false);
  }
}

// Stops polling and removes this store's timers before anything they touch is destroyed. It writes
// the list and shuts the systems down, clears and then resets the dictionaries, drops the
// scheduler, and ends the API.
RDataStore::~RDataStore() {
  StopPoll();
  scheduler_->Remove(this);
  if (lost_check_) scheduler_->Remove(lost_check_.get());
  WriteServerList();
  if (auto* systems = Systems()) systems->Shutdown();
  // Events and jobs hang below the servers; drop them after the servers' links.
  for (int32_t type = kLastType; type >= kFirstType; --type) {
    if (slots_[type]) slots_[type]->Clear();
  }
  // Resetting starts only after every dictionary was cleared, so no element refers into a
  // dictionary that is already gone.
  for (int32_t type = kLastType; type >= kFirstType; --type) slots_[type].reset();
  if (theTimerList == scheduler_.get()) theTimerList = nullptr;
  scheduler_.reset();
  if (binding_ && binding_->IsLoaded()) binding_->Entries().vxmApiTerminate();
  // The local-only console's linked client library goes the same way: unregistered
  // from the service, its event thread stopped.
  else if (api_ != &stubs_ && api_->local_only) api_->vxmApiTerminate();
  binding_.reset();
  // Relays are closed only when remote_started_ is non-zero; the constructor sets it to 0.
  if (remote_started_) CloseRelays();
  if (theDataStore == this) theDataStore = nullptr;
}

void RDataStore::ClockTick(void* object, RTimerList*) {
  ++static_cast<RDataStore*>(object)->clock_word_;
}

// Whole seconds since construction, plus one. At 0 ms the value is 1; at 2500 ms it is 2 + 1 = 3.
int32_t RDataStore::StoreClock() const {
  return static_cast<int32_t>((NowMs() - clock_origin_ms_) / 1000) + 1;
}

// A name that starts with '/' is kept as it is. Otherwise it is prefixed with the folder: folder
// "/var/c" and "list" give "/var/c/list". With no folder, the name is returned unchanged.
std::string RDataStore::FilePath(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  return options_.folder.empty() ? name : options_.folder + "/" + name;
}

// Returns null for non-element types. Systems, Events and Jobs index directly and assume the slot
// holds the class Open put there.
RElementDictionary* RDataStore::Dictionary(int32_t type) const {
  return IsElementType(type) ? slots_[type].get() : nullptr;
}
RSystemDictionary* RDataStore::Systems() const {
  return static_cast<RSystemDictionary*>(slots_[kTypeSystem].get());
}
REventDictionary* RDataStore::Events() const {
  return static_cast<REventDictionary*>(slots_[kTypeEvent].get());
}
RJobDictionary* RDataStore::Jobs() const {
  return static_cast<RJobDictionary*>(slots_[kTypeJob].get());
}

// A dictionary whose Type() differs from the slot is ignored. The dictionary it replaces is
// cleared before it is destroyed.
void RDataStore::InstallDictionary(int32_t type, std::unique_ptr<RElementDictionary> dictionary) {
  if (!IsElementType(type) || !dictionary || dictionary->Type() != type) return;
  if (slots_[type]) slots_[type]->Clear();
  slots_[type] = std::move(dictionary);
}

// Passing null goes back to the built-in stubs.
void RDataStore::SetApi(const VxmEntryPoints* api) { api_ = api ? api : &stubs_; }

// If binding fails, api_ is left as it was. If it succeeds, api_ switches first, and the status
// returned is InitializeApi's.
uint32_t RDataStore::BindApi(const std::string& library_name) {
  binding_ = std::make_unique<VxmApiBinding>();
  if (binding_->Bind(library_name) != VxmApiBinding::kBound) {
    binding_.reset();
    return kStatusApiNotLoadable;
  }
  api_ = &binding_->Entries();
  return InitializeApi(*api_);
}

// Returns 0 for an unknown type. A non-zero result copies the dictionary's current element into
// the caller's element. Any element in state 101 makes the result 0.
int RDataStore::Perform(int32_t type, uint32_t op, RElement* element) {
  RElementDictionary* dict = Dictionary(type);
  if (!dict) return 0;
  int result = dict->Perform(op, element);
  if (result != 0 && element && element->State() != 101 && element != &dict->Current()) {
    element->CopyFrom(dict->Current());
  }
  if (element && element->State() == 101) return 0;
  return result;
}

std::unique_ptr<RElement> RDataStore::Query(int32_t type, uint32_t op, const RElementKey& key,
                                            int copy, int32_t* cursor, int32_t other_type) {
  RElementDictionary* dict = Dictionary(type);
  if (!dict) return nullptr;
  std::unique_ptr<RElement> result;
  // The low 16 bits choose the kind of query.
  const uint32_t low = op & 0xFFFF;
  if (low == kOpWalkChildren || low == kOpWalkParents) {
    RElement* from = dict->Find(key);
    if (!from) return nullptr;
    // A null, zero or negative cursor starts the walk at the beginning; the position reached is
    // written back so the next call resumes there.
    size_t at = cursor && *cursor > 0 ? static_cast<size_t>(*cursor) : 0;
    RElement* linked = from->NextLinked(&at, other_type, low == kOpWalkChildren);
    if (cursor) *cursor = static_cast<int32_t>(at);
    if (!linked) return nullptr;
    result = linked->Copy();
  } else if (low == kOpScanUpward || low == kOpScanDownward) {
    RElementDictionary* scan = Dictionary(other_type);
    if (!scan) return nullptr;
    const bool downward = low == kOpScanDownward;
    // Descendants are searched between the two types' levels, whichever type is higher.
    const int32_t lo = std::min(LevelOf(type), LevelOf(other_type));
    const int32_t hi = std::max(LevelOf(type), LevelOf(other_type));
    const int32_t after = cursor ? *cursor : 0;
    RElement* found = nullptr;
    scan->ForEach([&](RElement& e) {
      if (found) return;
      // A non-zero cursor skips elements whose key does not sort after (system, cursor), so
      // repeated calls return successive matches.
      if (after != 0 && !(RElementKey(key.System(), after) < e.Key())) return;
      if (e.FindDescendant(type, key, downward, lo, hi)) found = &e;
    });
    if (!found) return nullptr;
    if (cursor) *cursor = found->Key().Element();
    result = found->Copy();
  } else {
    result = dict->CreateElement();
    result->SetKey(key);
    Perform(type, op, result.get());
    // A null key after Perform means the element was not found.
    if (result->Key().IsNull()) return nullptr;
  }
  // A non-zero copy gives a further copy of the result.
  if (copy && result) result = result->Copy();
  return result;
}

// Searches types in ascending order and returns the first match, never events. The system
// dictionary is searched whatever the filter says.
RElement* RDataStore::FindElement(const RElementKey& key, int32_t type_filter) const {
  for (int32_t type = kFirstType; type <= kLastType; ++type) {
    if (type == kTypeEvent) continue;
    if (type != kTypeSystem && type_filter != 0 && type_filter != type) continue;
    if (RElementDictionary* dict = Dictionary(type)) {
      if (RElement* e = dict->Find(key)) return e;
    }
  }
  return nullptr;
}

// False both when the server is unknown and when Execute returns any status other than kStatusOk;
// a caller cannot tell which.
bool RDataStore::SubmitCommand(const RElementKey& server, uint32_t code, void* request,
                               size_t size) {
  RSystemDictionary* systems = Systems();
  RSystemElement* s = systems ? systems->FindServer(server) : nullptr;
  if (!s) return false;
  return s->Execute(code, request, size) == kStatusOk;
}

void RDataStore::BeginServerCall() {
  if (auto* s = Systems()) s->Notify(kNoteServerCallBegins, nullptr);
  // busy_ is set after the notification and cleared before the closing one.
  busy_ = 1;
}

void RDataStore::EndServerCall() {
  busy_ = 0;
  if (auto* s = Systems()) s->Notify(kNoteServerCallEnds, nullptr);
}

// Sends the same notifications without touching busy_.
void RDataStore::BeginQuietServerCall() {
  if (auto* s = Systems()) s->Notify(kNoteServerCallBegins, nullptr);
}

void RDataStore::EndQuietServerCall() {
  if (auto* s = Systems()) s->Notify(kNoteServerCallEnds, nullptr);
}

// Called by CommandRelayWatch::Restart before the new relay starts.
void RDataStore::ForgetCommandRelaySessions() {
  if (RSystemDictionary* systems = Systems()) {
    for (RSystemElement* server : systems->Servers()) server->DropRelaySession();
  }
}

int64_t RDataStore::RegisterWithEventRelay(uint64_t main_window) {
  // The relay answers at once; a relay that hangs must not hold up start-up.
  constexpr long kRegisterTimeoutMs = 5000;
  const platform::WindowHandle relay =
      platform::FindWindow(std::string(kEventRelayClass), std::string(kEventRelayTitle));
  const uint32_t message = platform::RegisterWindowMessage(kEventRegisterMessageName);
  int64_t answer = 0;
  // The answer stays 0 when the relay window or the message is missing. Polling starts in either
  // case.
  if (relay != platform::kNoWindow && message != 0) {
    platform::SendMessage(relay, message, 0, static_cast<int64_t>(main_window), kRegisterTimeoutMs,
                          &answer);
  }
  if (REventDictionary* events = Events()) events->StartPolling();
  return answer;
}

void RDataStore::StopPoll() {
  if (REventDictionary* events = Events()) events->StopPolling();
}

void RDataStore::SetPingMinutes(int32_t m) {
  ping_minutes_ = m;
  if (RSystemDictionary* systems = Systems()) systems->SetPingMinutes(m);
}

// Every server's cached password is expired, so the new duration takes effect at the next logon.
void RDataStore::SetPasswordCacheMinutes(int32_t minutes) {
  settings_.password_cache_minutes = minutes;
  if (auto* systems = Systems()) {
    for (RSystemElement* s : systems->Servers()) s->ExpirePassword();
  }
}

namespace {
bool SameName(const std::string& a, const std::string& b) { return a == b; }
}  // namespace

// Marks every server with this name, whereas the calls below stop at the first match. Names are
// compared exactly, including case.
void RDataStore::ReconnectByName(const std::string& name) {
  if (auto* systems = Systems()) {
    for (RSystemElement* s : systems->Servers()) {
      if (SameName(s->Name(), name)) s->Flags().config_stale = 1;
    }
  }
}

void RDataStore::ClearSystemUnreadAlerts(const std::string& name) {
  if (auto* systems = Systems()) {
    for (RSystemElement* s : systems->Servers()) {
      if (SameName(s->Name(), name)) {
        s->ClearUnreadAlerts();
        return;
      }
    }
  }
}

void RDataStore::ClearUnreadAlerts() {
  if (auto* systems = Systems()) {
    for (RSystemElement* s : systems->Servers()) s->ClearUnreadAlerts();
  }
}

void RDataStore::CountEventRead(const std::string& name, int kind) {
  if (auto* systems = Systems()) {
    for (RSystemElement* s : systems->Servers()) {
      if (SameName(s->Name(), name)) {
        s->CountEventRead(kind);
        return;
      }
    }
  }
}

void RDataStore::SetProxyFlag(const std::string& name, uint16_t value) {
  if (auto* systems = Systems()) {
    for (RSystemElement* s : systems->Servers()) {
      if (SameName(s->Name(), name)) {
        // An unchanged value writes nothing.
        if (s->ProxyFlag() == value) return;
        s->SetProxyFlag(value);
        // Kept at once, as the servers themselves are.
        if (!LocalOnly()) WriteServerList();
        return;
      }
    }
  }
}

}  // namespace vmr::console
