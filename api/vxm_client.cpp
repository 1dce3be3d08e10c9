#include "api/vxm_client.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>

#include "api/client_transport.h"
#include "api/event_thread.h"
#include "platform/bytes.h"
#include "platform/clock.h"

namespace vmr::api {

namespace {

// ---- Building a command ----

enum class Dir { kIn, kOut, kInOut };

// One field of a command's payload: a u32 of the caller's, or a run of caller bytes.
struct Field {
  size_t offset;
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

static_assert(kPlComponent + kComponentSize <= kRequestSize);
static_assert(kPlEvent + kEventSize <= kRequestSize);
static_assert(kPlRecord + kSpanJobRecord <= kRequestSize);
static_assert(kPlLogEntry + kSpanLogEntry <= kRequestSize);
static_assert(kPlRecord + kSpanProfilerStatistics <= kRequestSize);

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
  for (const Field& f : fields) {
    if (f.dir == Dir::kOut) continue;
    if (f.word) {
      platform::StoreU32(packet.data() + f.offset, *f.word);
    } else {
      std::memcpy(packet.data() + f.offset, f.bytes ? f.bytes : f.in_bytes, f.size);
    }
  }
}

void CopyBack(const ApiRequest& packet, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    if (f.dir == Dir::kIn) continue;
    if (f.word) {
      *f.word = platform::LoadU32(packet.data() + f.offset);
    } else {
      std::memcpy(f.bytes, packet.data() + f.offset, f.size);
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
  const std::string text = platform::LoadText(packet.data() + kPlPath, kSpanPath);
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(path, text.data(), n);
  path[n] = '\0';
}

// ---- The event registration of this process ----

struct Events {
  std::mutex mutex;
  std::unique_ptr<EventThread> thread;   // the registered thread
  std::unique_ptr<EventThread> retired;  // stopped from its own callback, joined later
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

uint32_t StartEvents(EventCallback callback, bool from_first) {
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
  uint32_t cursor = 0;
  if (!from_first) {
    ApiEvent newest{};
    vxmGetLastEvent(0, &cursor, &newest);  // its status does not matter: the cursor stays 0
  }
  auto fetch = [](uint32_t* at, ApiEvent* event) { return vxmGetNextEvent(0, at, event); };
  std::unique_ptr<EventThread> thread =
      EventThread::Start(std::move(new_event), cursor, fetch, std::move(callback));
  if (!thread) return kStatusEventRegistration;

  std::lock_guard lock(events.mutex);
  if (events.thread && events.thread->Running()) return kStatusEventRegistration;  // raced
  std::swap(events.thread, thread);
  return kStatusOk;  // `thread` now holds a replaced, ended thread and joins it here
}

uint32_t StopEvents() {
  Events& events = ProcessEvents();
  std::unique_ptr<EventThread> thread, retired;
  {
    std::lock_guard lock(events.mutex);
    retired = TakeRetired(events);
    if (!events.thread) return kStatusEventRegistration;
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
  for (int i = 0; i < tries && !connected; ++i) {
    connected = transport.ConnectOnce();
    if (!connected) platform::CurrentClock().Sleep(ClientTransport::kConnectPause);
  }
  if (!connected || vxmRegisterClient() != kStatusOk) {
    transport.Disconnect();
    return kStatusNotConnected;
  }
  transport.SetConnected(true);
  return kStatusOk;
}

uint32_t vxmApiTerminate() {
  ClientTransport& transport = Transport();
  if (!transport.HasState()) return kStatusNotConnected;
  StopEvents();
  Events& events = ProcessEvents();
  std::unique_ptr<EventThread> retired;
  {
    std::lock_guard lock(events.mutex);
    retired = TakeRetired(events);
  }
  retired.reset();  // joined
  const uint32_t sent = StateCommand(kCmdUnregisterClient);
  const bool closed = transport.Disconnect();
  return (sent == kStatusOk && closed) ? kStatusOk : kStatusNotConnected;
}

uint32_t vxmRegisterClient() { return StateCommand(kCmdRegisterClient); }

void vxmSetBusyHook(BusyHook hook) { Transport().SetBusyHook(hook); }

uint32_t vxmSubmitRequest(uint32_t, ApiRequest* packet) {
  if (!packet) return kStatusNotConnected;
  return Transport().Transact(*packet);
}

// ---- Events ----

uint32_t vxmRegisterEventCallback(uint32_t, uint32_t, EventCallback callback) {
  return StartEvents(std::move(callback), false);
}

uint32_t vxmRegisterEventCallbackAll(uint32_t, uint32_t, EventCallback callback) {
  return StartEvents(std::move(callback), true);
}

uint32_t vxmUnregisterEventCallback(uint32_t, uint32_t, uint32_t) { return StopEvents(); }

// ---- Components and connections ----

uint32_t vxmGetNextLogicalComponent(Session, uint32_t* cursor, ApiComponent* component,
                                    uint32_t* buffer_size) {
  return Command(kCmdGetNextLogicalComponent,
                 {InOutWord(kPlCompBufferSize, buffer_size), InOutWord(kPlCompCursor, cursor),
                  InOutBytes(kPlComponent, component)});
}

uint32_t vxmGetNextPhysicalComponent(Session, uint32_t* cursor, ApiComponent* component,
                                     uint32_t* buffer_size) {
  return Command(kCmdGetNextPhysicalComponent,
                 {InOutWord(kPlCompBufferSize, buffer_size), InOutWord(kPlCompCursor, cursor),
                  InOutBytes(kPlComponent, component)});
}

uint32_t vxmGetLogicalComponent(Session, uint32_t index, ApiComponent* component,
                                uint32_t* buffer_size) {
  return Command(kCmdGetLogicalComponent,
                 {InOutWord(kPlCompBufferSize, buffer_size), InWord(kPlCompIndex, &index),
                  InOutBytes(kPlComponent, component)});
}

uint32_t vxmGetPhysicalComponent(Session, uint32_t index, ApiComponent* component,
                                 uint32_t* buffer_size) {
  return Command(kCmdGetPhysicalComponent,
                 {InOutWord(kPlCompBufferSize, buffer_size), InWord(kPlCompIndex, &index),
                  InOutBytes(kPlComponent, component)});
}

uint32_t vxmGetNextLogicalConnection(Session, uint32_t* cursor, ApiConnection* connection) {
  return Command(kCmdGetNextLogicalConnection,
                 {InOutWord(kPlConnCursor, cursor), InOutBytes(kPlConnection, connection)});
}

uint32_t vxmGetNextPhysicalConnection(Session, uint32_t* cursor, ApiConnection* connection) {
  return Command(kCmdGetNextPhysicalConnection,
                 {InOutWord(kPlConnCursor, cursor), InOutBytes(kPlConnection, connection)});
}

uint32_t vxmGetNextPhysLogConnection(Session, uint32_t* cursor, ApiConnection* connection) {
  return Command(kCmdGetNextPhysLogConnection,
                 {InOutWord(kPlConnCursor, cursor), InOutBytes(kPlConnection, connection)});
}

uint32_t vxmGetLogicalConnection(Session, uint32_t index, ApiConnection* connection) {
  return Command(kCmdGetLogicalConnection,
                 {InWord(kPlConnIndex, &index), InOutBytes(kPlConnection, connection)});
}

uint32_t vxmGetPhysicalConnection(Session, uint32_t index, ApiConnection* connection) {
  return Command(kCmdGetPhysicalConnection,
                 {InWord(kPlConnIndex, &index), InOutBytes(kPlConnection, connection)});
}

uint32_t vxmGetPhysLogConnection(Session, uint32_t index, ApiConnection* connection) {
  return Command(kCmdGetPhysLogConnection,
                 {InWord(kPlConnIndex, &index), InOutBytes(kPlConnection, connection)});
}

// ---- Events by command ----

uint32_t vxmGetNextEvent(Session, uint32_t* cursor, ApiEvent* event) {
  return Command(kCmdGetNextEvent,
                 {InOutWord(kPlEventCursor, cursor), InOutBytes(kPlEvent, event)});
}

uint32_t vxmGetLastEvent(Session, uint32_t* cursor, ApiEvent* event) {
  return Command(kCmdGetLastEvent,
                 {InOutWord(kPlEventCursor, cursor), InOutBytes(kPlEvent, event)});
}

// ---- Jobs ----

uint32_t vxmSubmitJob(Session, Bytes<kSpanJobRequest> job_request) {
  return Command(kCmdSubmitJob, {InOutBytes(kPlRecord, job_request)});
}

uint32_t vxmModifySched(Session, Bytes<kSpanSchedule> schedule) {
  return Command(kCmdModifySched, {InOutBytes(kPlRecord, schedule)});
}

uint32_t vxmChangePriority(Session, Bytes<kSpanPriority> request) {
  return Command(kCmdChangePriority, {InOutBytes(kPlRecord, request)});
}

uint32_t vxmDeleteJob(Session, uint32_t job) {
  return Command(kCmdDeleteJob, {InWord(kPlJob, &job)});
}

uint32_t vxmAbortJob(Session, uint32_t job) {
  return Command(kCmdAbortJob, {InWord(kPlJob, &job)});
}

uint32_t vxmGetJob(Session, Bytes<kSpanJobRecord> job_record) {
  return Command(kCmdGetJob, {InOutBytes(kPlRecord, job_record)});
}

uint32_t vxmGetNextJob(Session, Bytes<kSpanJobRecord> job_record) {
  return Command(kCmdGetNextJob, {InOutBytes(kPlRecord, job_record)});
}

uint32_t vxmPauseChannelIO(Session, Bytes<kSpanPauseChannel> request) {
  return Command(kCmdPauseChannelIO, {InOutBytes(kPlRecord, request)});
}

uint32_t vxmPercentComplete(Session, Bytes<kSpanPercentComplete> request) {
  return Command(kCmdPercentComplete, {InOutBytes(kPlRecord, request)});
}

// ---- Arrays and spares ----

uint32_t amBlinkLight(Session, Bytes<kSpanTriple> request) {
  return Command(kCmdBlinkLight, {InOutBytes(kPlRecord, request)});
}

uint32_t amCreateArray(Session, Bytes<kSpanArrayDefinition> definition) {
  return Command(kCmdCreateArray, {InOutBytes(kPlRecord, definition)});
}

uint32_t amChangeAlias(Session, Bytes<kSpanAlias> request) {
  return Command(kCmdChangeAlias, {InOutBytes(kPlRecord, request)});
}

uint32_t amDeleteArray(Session, ConstBytes<kSpanPair> request) {
  return Command(kCmdDeleteArray, {InBytes(kPlRecord, request)});
}

uint32_t amReactivateArray(Session, ConstBytes<kSpanPair> request) {
  return Command(kCmdReactivateArray, {InBytes(kPlRecord, request)});
}

uint32_t amCreateSpare(Session, Bytes<kSpanTriple> request) {
  return Command(kCmdCreateSpare, {InOutBytes(kPlRecord, request)});
}

uint32_t amDeleteSpare(Session, Bytes<kSpanTriple> request) {
  return Command(kCmdDeleteSpare, {InOutBytes(kPlRecord, request)});
}

uint32_t amAddPoolSpare(Session, ConstBytes<kSpanTriple> request) {
  return Command(kCmdAddPoolSpare, {InBytes(kPlRecord, request)});
}

uint32_t amDelPoolSpare(Session, Bytes<kSpanTriple> request) {
  return Command(kCmdDelPoolSpare, {InOutBytes(kPlRecord, request)});
}

uint32_t amChangeUnitNum(Session, Bytes<kSpanUnitNumber> request) {
  return Command(kCmdChangeUnitNum, {InOutBytes(kPlRecord, request)});
}

uint32_t amDownADrive(Session, ConstBytes<kSpanPair> request) {
  return Command(kCmdDownADrive, {InBytes(kPlRecord, request)});
}

uint32_t amValidateCreateArrayDevices(Session, ConstBytes<kSpanArrayDefinition> definition,
                                      Bytes<kSpanValidateResult> result) {
  return Command(kCmdValidateCreateArrayDevices,
                 {InBytes(kPlRecord, definition), OutBytes(kPlRecord, result)});
}

uint32_t vxmRescanSCSI(Session) { return Command(kCmdRescanSCSI); }

// ---- Server state, log and paths ----

uint32_t vxmGetTimeStamp(Session, uint32_t* stamp) {
  return Command(kCmdGetTimeStamp, {OutWord(kPlTimeStamp, stamp)});
}

uint32_t vxmGetNextServerLogEntry(Session, uint32_t selector, uint32_t* cursor,
                                  Bytes<kSpanLogEntry> entry) {
  return Command(kCmdGetNextServerLogEntry,
                 {InWord(kPlLogSelector, &selector), InOutWord(kPlLogCursor, cursor),
                  OutBytes(kPlLogEntry, entry)});
}

uint32_t vxmGetServerLogEntry(Session, uint32_t selector, uint32_t index,
                              Bytes<kSpanLogEntry> entry) {
  return Command(kCmdGetServerLogEntry,
                 {InWord(kPlLogSelector, &selector), InWord(kPlLogCursor, &index),
                  OutBytes(kPlLogEntry, entry)});
}

uint32_t vxmClearServerLog(Session) { return Command(kCmdClearServerLog); }

uint32_t vxmGetNumberOfRecordsInServerLog(Session, uint32_t* count) {
  return Command(kCmdGetNumberOfRecordsInServerLog, {InOutWord(kPlLogCount, count)});
}

uint32_t vxmCheckPartition(Session, Bytes<kSpanCheckPartition> request) {
  // Words at 32, 36 and 44 go to the service; the answer comes back at 40.
  constexpr size_t kWord = 4;
  auto before = request.first<kPlPartitionResult - kPlRecord>();
  auto result = request.subspan<kPlPartitionResult - kPlRecord, kWord>();
  auto after = request.last<kSpanCheckPartition - (kPlPartitionResult - kPlRecord) - kWord>();
  return Command(kCmdCheckPartition, {InBytes(kPlRecord, before), OutBytes(kPlPartitionResult, result),
                                      InBytes(kPlPartitionResult + kWord, after)});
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

uint32_t vxmGetCacheInfo(Session, Bytes<kSpanCacheInfo> settings) {
  return Command(kCmdGetCacheInfo, {InOutBytes(kPlRecord, settings)});
}

uint32_t vxmSetCacheInfo(Session, Bytes<kSpanCacheInfo> settings) {
  return Command(kCmdSetCacheInfo, {InOutBytes(kPlRecord, settings)});
}

uint32_t vxmEnableDisableCache(Session, ConstBytes<kSpanTriple> request, uint32_t mode) {
  return Command(kCmdEnableDisableCache,
                 {InBytes(kPlRecord, request), InWord(kPlCacheSwitch, &mode)});
}

uint32_t vxmGetCacheStatistics(Session, Bytes<kSpanCacheStatistics> statistics) {
  return Command(kCmdGetCacheStatistics, {InOutBytes(kPlRecord, statistics)});
}

uint32_t vxmGetProfilerStatistics(Session, Bytes<kSpanProfilerStatistics> statistics) {
  return Command(kCmdGetProfilerStatistics, {InOutBytes(kPlRecord, statistics)});
}

uint32_t vxmGetServerInfo(Session, Bytes<kSpanServerInfo> info) {
  return Command(kCmdGetServerInfo, {InOutBytes(kPlRecord, info)});
}

uint32_t vxmSetCacheBias(Session, ConstBytes<kSpanTriple> request) {
  return Command(kCmdSetCacheBias, {InBytes(kPlRecord, request)});
}

// ---- Service commands without a session word ----

uint32_t vxmServiceCommand64() { return StateCommand(kCmdServiceCommand64); }
uint32_t vxmServiceCommand65() { return StateCommand(kCmdServiceCommand65); }
uint32_t vxmServiceCommand66() { return StateCommand(kCmdServiceCommand66); }

}  // namespace vmr::api
