#include "api/vxm_client.h"

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <new>

#include "api/client_transport.h"
#include "api/event_thread.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/stop_request.h"

namespace vmr::api {

namespace {

// ---- Building a command ----

enum class Dir { kIn, kOut, kInOut };

// One field of a command's payload: a u32 of the caller's, or a run of caller bytes.
struct Field {
  size_t offset;  // in the payload
  Dir dir;
  uint32_t* word = nullptr;        // a u32 field
  uint8_t* bytes = nullptr;        // a byte run; `in_bytes` when it is only sent
  const uint8_t* in_bytes = nullptr;
  size_t size = 0;
};

Field InWord(size_t offset, uint32_t* value) { return {offset, Dir::kIn, value}; }
Field OutWord(size_t offset, uint32_t* value) { return {offset, Dir::kOut, value}; }
Field InOutWord(size_t offset, uint32_t* value) { return {offset, Dir::kInOut, value}; }
template <size_t N>
Field InOutBytes(size_t offset, std::span<uint8_t, N> bytes) {
  return {offset, Dir::kInOut, nullptr, bytes.data(), nullptr, N};
}
template <size_t N>
Field InOutBytes(size_t offset, std::array<uint8_t, N>* record) {
  return {offset, Dir::kInOut, nullptr, record->data(), nullptr, N};
}
template <size_t N>
Field InBytes(size_t offset, std::span<const uint8_t, N> bytes) {
  return {offset, Dir::kIn, nullptr, nullptr, bytes.data(), N};
}
template <size_t N>
Field InBytes(size_t offset, std::span<uint8_t, N> bytes) {
  return {offset, Dir::kIn, nullptr, nullptr, bytes.data(), N};
}
template <size_t N>
Field OutBytes(size_t offset, std::span<uint8_t, N> bytes) {
  return {offset, Dir::kOut, nullptr, bytes.data(), nullptr, N};
}

ClientTransport& Transport() { return ClientTransport::Process(); }

// A fresh packet: zero payload, sequence, command, length word and status 1.
std::unique_ptr<ApiRequest> NewPacket(ApiCommandCode code) {
  std::unique_ptr<ApiRequest> packet(new (std::nothrow) ApiRequest{});
  if (!packet) return nullptr;
  uint8_t* p = packet->data();
  platform::StoreU32(p + kReqSequence, Transport().TakeSequence());
  platform::StoreU32(p + kReqCommand, code);
  platform::StoreU32(p + kReqLength, kRequestLengthWord);
  platform::StoreU32(p + kReqStatus, kStatusRequestPending);
  return packet;
}

void SendFields(ApiRequest& packet, std::initializer_list<Field> fields) {
  uint8_t* payload = packet.data() + kReqPayload;
  for (const Field& f : fields) {
    if (f.dir == Dir::kOut) continue;
    if (f.word) {
      platform::StoreU32(payload + f.offset, *f.word);
    } else {
      std::memcpy(payload + f.offset, f.bytes ? f.bytes : f.in_bytes, f.size);
    }
  }
}

void CopyBack(const ApiRequest& packet, std::initializer_list<Field> fields) {
  const uint8_t* payload = packet.data() + kReqPayload;
  for (const Field& f : fields) {
    if (f.dir == Dir::kIn) continue;
    if (f.word) {
      *f.word = platform::LoadU32(payload + f.offset);
    } else {
      std::memcpy(f.bytes, payload + f.offset, f.size);
    }
  }
}

// A command with a session word: refused unless connected; out-fields are copied back
// only when the reply status is 0.
uint32_t Command(ApiCommandCode code, std::initializer_list<Field> fields = {}) {
  if (!Transport().Connected()) return kStatusNotConnected;
  std::unique_ptr<ApiRequest> packet = NewPacket(code);
  if (!packet) return kStatusNoMemory;
  SendFields(*packet, fields);
  const uint32_t status = Transport().Transact(*packet);
  if (status == kStatusOk) CopyBack(*packet, fields);
  return status;
}

// Commands 10, 11 and 63 to 66 need only a state, not the connected word.
uint32_t StateCommand(ApiCommandCode code, ApiRequest* reply = nullptr) {
  if (!Transport().HasState()) return kStatusNotConnected;
  ApiRequest local;
  ApiRequest& packet = reply ? *reply : local;
  packet.fill(0);
  platform::StoreU32(packet.data() + kReqSequence, Transport().TakeSequence());
  platform::StoreU32(packet.data() + kReqCommand, code);
  platform::StoreU32(packet.data() + kReqLength, kRequestLengthWord);
  platform::StoreU32(packet.data() + kReqStatus, kStatusRequestPending);
  return Transport().Transact(packet);
}

// Copies a NUL-terminated path of the reply into the caller's buffer, cut to fit.
void CopyPath(const ApiRequest& packet, char* path, size_t capacity) {
  if (!path || capacity == 0) return;
  const std::string text =
      platform::LoadText(packet.data() + kReqPayload + path_request::kPath, kPathReplyMax);
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(path, text.data(), n);
  path[n] = '\0';
}

// ---- The event registration of this process ----

struct Events {
  std::mutex mutex;
  std::unique_ptr<EventThread> thread;   // the registered thread
  std::unique_ptr<EventThread> retired;  // stopped from its own callback, joined later
  // A thread was started on this connection: stopping it again finds it ended, which
  // is no failure.
  bool started = false;
};

Events& ProcessEvents() {
  static Events* const events = new Events();  // outlives a thread finishing at exit
  return *events;
}

// Takes out a thread that was stopped from its own callback, for the caller to join
// once it has let go of the lock; nothing when we are that thread.
std::unique_ptr<EventThread> TakeRetired(Events& events) {
  if (events.retired && !events.retired->OnThisThread()) return std::move(events.retired);
  return nullptr;
}

// Delivers the events after `after` (none: after the newest one now held).
uint32_t StartEvents(EventCallback callback, std::optional<uint32_t> after) {
  Events& events = ProcessEvents();
  std::unique_ptr<EventThread> ended, retired;
  {
    std::lock_guard lock(events.mutex);
    retired = TakeRetired(events);
    if (!Transport().Connected() || !callback) return kStatusEventRegistration;
    // One registration per process: a running thread is not replaced.
    if (events.thread && events.thread->Running()) return kStatusEventRegistration;
    ended = std::move(events.thread);
  }
  ended.reset();
  retired.reset();

  std::unique_ptr<platform::Event> new_event = platform::Event::Open(Transport().NewEventName());
  if (!new_event) return kStatusEventRegistration;
  uint32_t cursor = after.value_or(0);
  if (!after) {
    ApiEvent newest{};
    vxmGetLastEvent(0, &cursor, &newest);  // its status does not matter: the cursor stays 0
  }
  auto fetch = [](uint32_t* at, ApiEvent* event) { return vxmGetNextEvent(0, at, event); };
  // Held until the new thread is recorded: its first callback may unregister at once,
  // and must find the thread it runs on.
  std::unique_lock lock(events.mutex);
  if (events.thread && events.thread->Running()) return kStatusEventRegistration;  // raced
  std::unique_ptr<EventThread> thread =
      EventThread::Start(std::move(new_event), cursor, fetch, std::move(callback));
  if (!thread) return kStatusEventRegistration;
  std::swap(events.thread, thread);
  events.started = true;
  lock.unlock();
  return kStatusOk;  // `thread` now holds a replaced, ended thread and joins it here
}

// While it lives, the waits on the service end: after `grace`, or never when none is
// given. They are taken up again afterwards unless they had been cut before.
class CutWaitsWhile {
 public:
  explicit CutWaitsWhile(std::optional<std::chrono::milliseconds> grace)
      : resume_(grace.has_value() && !Transport().WaitsCut()) {
    if (grace) Transport().CutWaits(*grace);
  }
  ~CutWaitsWhile() {
    if (resume_) Transport().ResumeWaits();
  }
  CutWaitsWhile(const CutWaitsWhile&) = delete;
  CutWaitsWhile& operator=(const CutWaitsWhile&) = delete;

 private:
  const bool resume_;
};

// How long a program that ends without being stopped says goodbye to the service.
constexpr std::chrono::milliseconds kGoodbyeBound{1000};

uint32_t StopEvents() {
  // A program being stopped does not wait for a fetch the service never answers (it
  // is hung or stopped): the event thread's exchange ends, and the thread with it.
  CutWaitsWhile stopping(platform::StopRequested() ? std::optional(std::chrono::milliseconds(0))
                                                   : std::nullopt);
  Events& events = ProcessEvents();
  std::unique_ptr<EventThread> thread, retired;
  {
    std::lock_guard lock(events.mutex);
    retired = TakeRetired(events);
    if (!events.thread) return events.started ? kStatusOk : kStatusEventRegistration;
    thread = std::move(events.thread);
  }
  // Joined outside the lock: the callback in progress may itself call into the library.
  thread->Stop();
  if (thread->OnThisThread()) {
    std::lock_guard lock(events.mutex);
    events.retired = std::move(thread);
  }
  return kStatusOk;
}

}  // namespace

// ---- Connection ----

uint32_t vxmApiInitialize(uint32_t flags, uint16_t* major, uint16_t* minor, uint32_t, uint32_t) {
  static std::mutex initialize_mutex;
  std::lock_guard lock(initialize_mutex);
  if (major) *major = kLibraryMajor;
  if (minor) *minor = kLibraryMinor;
  ClientTransport& transport = Transport();
  if (transport.Connected()) return kStatusOk;

  const int tries = (flags & kInitSingleTry) ? 1 : ClientTransport::kConnectTries;
  bool connected = false;
  // What a killed service left (its registry value, its block, the objects it names)
  // is found at once while nothing serves its pipe: only a registration the service
  // took counts, and the waits go on until then. A program asked to stop while it
  // waits for the service stops waiting.
  auto stopped = [&transport] { return platform::StopRequested() || transport.WaitsCut(); };
  for (int i = 0; i < tries && !connected && !stopped(); ++i) {
    connected = transport.ConnectOnce() && vxmRegisterClient() == kStatusOk;
    if (!connected) {
      transport.Disconnect();
      // A cut that came during the try ends the waiting before the pause.
      if (!transport.WaitsCut()) platform::CurrentClock().Sleep(ClientTransport::kConnectPause);
    }
  }
  if (!connected) return kStatusNotConnected;
  transport.SetConnected(true);
  return kStatusOk;
}

uint32_t vxmApiTerminate() {
  ClientTransport& transport = Transport();
  // The goodbye is bounded, so that a hung service holds no program at its end; a
  // program being stopped says none and waits for nothing (the service finds a
  // client gone by its reply pipe).
  const bool stopping = platform::StopRequested();
  CutWaitsWhile bounded(stopping ? std::chrono::milliseconds(0) : kGoodbyeBound);
  if (!transport.HasState()) return kStatusNotConnected;
  StopEvents();
  Events& events = ProcessEvents();
  std::unique_ptr<EventThread> retired;
  {
    std::lock_guard lock(events.mutex);
    retired = TakeRetired(events);
    events.started = false;  // the registration ends with the connection
  }
  retired.reset();  // joined
  const uint32_t sent = stopping ? kStatusOk : StateCommand(kCmdUnregisterClient);
  const bool closed = transport.Disconnect();
  return (sent == kStatusOk && closed) ? kStatusOk : kStatusNotConnected;
}

uint32_t vxmRegisterClient() { return StateCommand(kCmdRegisterClient); }

void vxmSetBusyHook(BusyHook hook) { Transport().SetBusyHook(hook); }

void vxmCutWaits(uint32_t grace_ms) {
  Transport().CutWaits(std::chrono::milliseconds(grace_ms));
}

void vxmResumeWaits() { Transport().ResumeWaits(); }

uint32_t vxmSubmitRequest(uint32_t, ApiRequest* packet) {
  if (!packet) return kStatusNotConnected;
  // A packet the service would not take as a request fails at once, as the service
  // answers it, instead of being written.
  if (platform::LoadU32(packet->data() + kReqLength) != kRequestLengthWord) {
    platform::StoreU32(packet->data() + kReqStatus, kStatusMalformedRequest);
    return kStatusMalformedRequest;
  }
  return Transport().Transact(*packet);
}

// ---- Events ----

uint32_t vxmRegisterEventCallback(uint32_t, uint32_t, EventCallback callback) {
  return StartEvents(std::move(callback), std::nullopt);
}

uint32_t vxmRegisterEventCallbackAll(uint32_t, uint32_t, EventCallback callback) {
  return StartEvents(std::move(callback), 0);
}

uint32_t vxmRegisterEventCallbackAfter(uint32_t cursor, EventCallback callback) {
  return StartEvents(std::move(callback), cursor);
}

uint32_t vxmUnregisterEventCallback(uint32_t, uint32_t, uint32_t) { return StopEvents(); }

// ---- Components and connections ----

uint32_t vxmGetNextLogicalComponent(Session, uint32_t* cursor, ApiComponent* component,
                                    uint32_t* buffer_size) {
  return Command(kCmdGetNextLogicalComponent,
                 {InOutWord(pl_component::kBufferSize, buffer_size),
                  InOutWord(pl_component::kCursor, cursor),
                  InOutBytes(pl_component::kRecord, component)});
}

uint32_t vxmGetNextPhysicalComponent(Session, uint32_t* cursor, ApiComponent* component,
                                     uint32_t* buffer_size) {
  return Command(kCmdGetNextPhysicalComponent,
                 {InOutWord(pl_component::kBufferSize, buffer_size),
                  InOutWord(pl_component::kCursor, cursor),
                  InOutBytes(pl_component::kRecord, component)});
}

uint32_t vxmGetLogicalComponent(Session, uint32_t index, ApiComponent* component,
                                uint32_t* buffer_size) {
  return Command(kCmdGetLogicalComponent,
                 {InOutWord(pl_component::kBufferSize, buffer_size),
                  InWord(pl_component::kCursor, &index),
                  InOutBytes(pl_component::kRecord, component)});
}

uint32_t vxmGetPhysicalComponent(Session, uint32_t index, ApiComponent* component,
                                 uint32_t* buffer_size) {
  return Command(kCmdGetPhysicalComponent,
                 {InOutWord(pl_component::kBufferSize, buffer_size),
                  InWord(pl_component::kCursor, &index),
                  InOutBytes(pl_component::kRecord, component)});
}

uint32_t vxmGetNextLogicalConnection(Session, uint32_t* cursor, ApiConnection* connection) {
  return Command(kCmdGetNextLogicalConnection,
                 {InOutWord(pl_connection::kCursor, cursor),
                  InOutBytes(pl_connection::kRecord, connection)});
}

uint32_t vxmGetNextPhysicalConnection(Session, uint32_t* cursor, ApiConnection* connection) {
  return Command(kCmdGetNextPhysicalConnection,
                 {InOutWord(pl_connection::kCursor, cursor),
                  InOutBytes(pl_connection::kRecord, connection)});
}

uint32_t vxmGetNextPhysLogConnection(Session, uint32_t* cursor, ApiConnection* connection) {
  return Command(kCmdGetNextPhysLogConnection,
                 {InOutWord(pl_connection::kCursor, cursor),
                  InOutBytes(pl_connection::kRecord, connection)});
}

uint32_t vxmGetLogicalConnection(Session, uint32_t index, ApiConnection* connection) {
  return Command(kCmdGetLogicalConnection,
                 {InWord(pl_connection::kCursor, &index),
                  InOutBytes(pl_connection::kRecord, connection)});
}

uint32_t vxmGetPhysicalConnection(Session, uint32_t index, ApiConnection* connection) {
  return Command(kCmdGetPhysicalConnection,
                 {InWord(pl_connection::kCursor, &index),
                  InOutBytes(pl_connection::kRecord, connection)});
}

uint32_t vxmGetPhysLogConnection(Session, uint32_t index, ApiConnection* connection) {
  return Command(kCmdGetPhysLogConnection,
                 {InWord(pl_connection::kCursor, &index),
                  InOutBytes(pl_connection::kRecord, connection)});
}

// ---- Events by command ----

uint32_t vxmGetNextEvent(Session, uint32_t* cursor, ApiEvent* event) {
  return Command(kCmdGetNextEvent,
                 {InOutWord(pl_event::kCursor, cursor), InOutBytes(pl_event::kRecord, event)});
}

uint32_t vxmGetLastEvent(Session, uint32_t* cursor, ApiEvent* event) {
  return Command(kCmdGetLastEvent,
                 {InOutWord(pl_event::kCursor, cursor), InOutBytes(pl_event::kRecord, event)});
}

// ---- Jobs ----

uint32_t vxmSubmitJob(Session, Bytes<job_request::kWireSize> request) {
  return Command(kCmdSubmitJob, {InOutBytes(kPayloadRecord, request)});
}

uint32_t vxmModifySched(Session, Bytes<schedule_request::kWireSize> schedule) {
  return Command(kCmdModifySched, {InOutBytes(kPayloadRecord, schedule)});
}

uint32_t vxmChangePriority(Session, Bytes<priority_request::kWireSize> request) {
  return Command(kCmdChangePriority, {InOutBytes(kPayloadRecord, request)});
}

uint32_t vxmDeleteJob(Session, uint32_t job) {
  return Command(kCmdDeleteJob, {InWord(job_number_request::kJobNumber, &job)});
}

uint32_t vxmAbortJob(Session, uint32_t job) {
  return Command(kCmdAbortJob, {InWord(job_number_request::kJobNumber, &job)});
}

uint32_t vxmGetJob(Session, Bytes<job::kWireSize> job_record) {
  return Command(kCmdGetJob, {InOutBytes(kPayloadRecord, job_record)});
}

uint32_t vxmGetNextJob(Session, Bytes<job::kWireSize> job_record) {
  return Command(kCmdGetNextJob, {InOutBytes(kPayloadRecord, job_record)});
}

uint32_t vxmPauseChannelIO(Session, Bytes<pause_request::kWireSize> request) {
  return Command(kCmdPauseChannelIO, {InOutBytes(kPayloadRecord, request)});
}

uint32_t vxmPercentComplete(Session, Bytes<percent_request::kWireSize> request) {
  return Command(kCmdPercentComplete, {InOutBytes(kPayloadRecord, request)});
}

// ---- Arrays and spares ----

uint32_t amBlinkLight(Session, Bytes<blink_request::kWireSize> request) {
  return Command(kCmdBlinkLight, {InOutBytes(kPayloadRecord, request)});
}

uint32_t amCreateArray(Session, Bytes<create_request::kSize> definition) {
  return Command(kCmdCreateArray, {InOutBytes(kPayloadRecord, definition)});
}

uint32_t amChangeAlias(Session, Bytes<alias_request::kWireSize> request) {
  return Command(kCmdChangeAlias, {InOutBytes(kPayloadRecord, request)});
}

uint32_t amDeleteArray(Session, ConstBytes<array_request::kWireSize> request) {
  return Command(kCmdDeleteArray, {InBytes(kPayloadRecord, request)});
}

uint32_t amReactivateArray(Session, ConstBytes<array_request::kWireSize> request) {
  return Command(kCmdReactivateArray, {InBytes(kPayloadRecord, request)});
}

uint32_t amCreateSpare(Session, Bytes<spare_request::kWireSize> request) {
  return Command(kCmdCreateSpare, {InOutBytes(kPayloadRecord, request)});
}

uint32_t amDeleteSpare(Session, Bytes<spare_request::kWireSize> request) {
  return Command(kCmdDeleteSpare, {InOutBytes(kPayloadRecord, request)});
}

uint32_t amAddPoolSpare(Session, ConstBytes<spare_request::kWireSize> request) {
  return Command(kCmdAddPoolSpare, {InBytes(kPayloadRecord, request)});
}

uint32_t amDelPoolSpare(Session, Bytes<spare_request::kWireSize> request) {
  return Command(kCmdDelPoolSpare, {InOutBytes(kPayloadRecord, request)});
}

uint32_t amChangeUnitNum(Session, Bytes<lun_request::kWireSize> request) {
  return Command(kCmdChangeUnitNum, {InOutBytes(kPayloadRecord, request)});
}

uint32_t amDownADrive(Session, ConstBytes<down_request::kWireSize> request) {
  return Command(kCmdDownADrive, {InBytes(kPayloadRecord, request)});
}

uint32_t amValidateCreateArrayDevices(Session, ConstBytes<create_request::kSize> definition,
                                      Bytes<validation::kSize> result) {
  return Command(kCmdValidateCreateArrayDevices,
                 {InBytes(kPayloadRecord, definition), OutBytes(kPayloadRecord, result)});
}

uint32_t vxmRescanSCSI(Session) { return Command(kCmdRescanSCSI); }

// ---- Server state, log and paths ----

uint32_t vxmGetTimeStamp(Session, uint32_t* stamp) {
  return Command(kCmdGetTimeStamp, {OutWord(stamp_request::kStamp, stamp)});
}

uint32_t vxmGetNextServerLogEntry(Session, uint32_t selector, uint32_t* cursor,
                                  Bytes<log_entry::kSize> entry) {
  return Command(kCmdGetNextServerLogEntry,
                 {InWord(log_request::kMode, &selector), InOutWord(log_request::kCursor, cursor),
                  OutBytes(log_request::kEntry, entry)});
}

uint32_t vxmGetServerLogEntry(Session, uint32_t selector, uint32_t index,
                              Bytes<log_entry::kSize> entry) {
  return Command(kCmdGetServerLogEntry,
                 {InWord(log_request::kMode, &selector), InWord(log_request::kCursor, &index),
                  OutBytes(log_request::kEntry, entry)});
}

uint32_t vxmClearServerLog(Session) { return Command(kCmdClearServerLog); }

uint32_t vxmGetNumberOfRecordsInServerLog(Session, uint32_t* count) {
  return Command(kCmdGetNumberOfRecordsInServerLog, {InOutWord(log_request::kCount, count)});
}

uint32_t vxmCheckPartition(Session, Bytes<partition_request::kWireSize> request) {
  // Every word goes to the service but the result, which alone comes back.
  namespace p = partition_request;
  constexpr size_t kWord = 4;
  constexpr size_t kAfter = p::kResult + kWord;
  return Command(kCmdCheckPartition,
                 {InBytes(kPayloadRecord, request.first<p::kResult>()),
                  OutBytes(p::kResult, request.subspan<p::kResult, kWord>()),
                  InBytes(kAfter, request.subspan<kAfter, p::kWireSize - kAfter>())});
}

uint32_t vxmGetServicePath(Session, char* path, size_t capacity) {
  if (!Transport().Connected()) return kStatusNotConnected;
  std::unique_ptr<ApiRequest> packet = NewPacket(kCmdGetServicePath);
  if (!packet) return kStatusNoMemory;
  const uint32_t status = Transport().Transact(*packet);
  if (status == kStatusOk) CopyPath(*packet, path, capacity);
  return status;
}

uint32_t vxmGetGlobalPath(char* path, size_t capacity) {
  ApiRequest packet;
  const uint32_t status = StateCommand(kCmdGetGlobalPath, &packet);
  if (status == kStatusOk) CopyPath(packet, path, capacity);
  return status;
}

// ---- Cache and statistics ----

uint32_t vxmGetCacheInfo(Session, Bytes<cache_settings::kWireSize> settings) {
  return Command(kCmdGetCacheInfo, {InOutBytes(kPayloadRecord, settings)});
}

uint32_t vxmSetCacheInfo(Session, Bytes<cache_settings::kWireSize> settings) {
  return Command(kCmdSetCacheInfo, {InOutBytes(kPayloadRecord, settings)});
}

uint32_t vxmEnableDisableCache(Session, ConstBytes<cache_switch::kRecordSize> request,
                               uint32_t mode) {
  return Command(kCmdEnableDisableCache,
                 {InBytes(kPayloadRecord, request), InWord(cache_switch::kSwitch, &mode)});
}

uint32_t vxmGetCacheStatistics(Session, Bytes<cache_statistics::kSize> statistics) {
  return Command(kCmdGetCacheStatistics, {InOutBytes(kPayloadRecord, statistics)});
}

uint32_t vxmGetProfilerStatistics(Session, Bytes<profiler::kSize> statistics) {
  return Command(kCmdGetProfilerStatistics, {InOutBytes(kPayloadRecord, statistics)});
}

uint32_t vxmGetServerInfo(Session, Bytes<server_info::kSize> info) {
  return Command(kCmdGetServerInfo, {InOutBytes(kPayloadRecord, info)});
}

uint32_t vxmSetCacheBias(Session, ConstBytes<cache_bias::kWireSize> request) {
  return Command(kCmdSetCacheBias, {InBytes(kPayloadRecord, request)});
}

// ---- Service commands without a session word ----

uint32_t vxmServiceCommand64() { return StateCommand(kCmdServiceCommand64); }
uint32_t vxmServiceCommand65() { return StateCommand(kCmdServiceCommand65); }
uint32_t vxmServiceCommand66() { return StateCommand(kCmdServiceCommand66); }

}  // namespace vmr::api
