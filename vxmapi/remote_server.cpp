/*
 * Carries the API's session and service calls to an array server on another machine through the
 * command relay. A session call builds a relay block from the session record and one key word,
 * sends it as a management message and reads its outputs from the same block once the relay has
 * answered. A service call builds the client library's request packet inside the block's command
 * buffer: a sequence number, the service code, a fixed length word, a pending status and the
 * caller's in-fields. It sends the packet as a client message and copies the out-fields back only
 * on status 0. Every call builds its own block on the stack. Besides the relay link, the only
 * state shared between calls is the request sequence counter.
 */
#include "vxmapi/remote_server.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "api/api_records.h"
#include "api/service_records.h"
#include "platform/bytes.h"
#include "rpc/server/password_file.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/wire/password_scrambler.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/command_levels.h"
#include "vxmapi/local_server.h"
#include "vxmapi/relay_link.h"

namespace vmr::vxmapi::remote {
namespace {

namespace relay = rpc::relay;
using platform::LoadText;
using platform::LoadU16;
using platform::LoadU32;
using platform::StoreText;
using platform::StoreU16;
using platform::StoreU32;

// The success status of the relay, the command server and the service alike; any other value
// reaches the caller unchanged, and no output is written.
constexpr uint32_t kStatusOk = 0;
constexpr size_t kBlockHandle = 76;  // the login handle in a request block

// ---- Service requests ----

enum class Dir { kIn, kOut, kInOut };

// One field of a request's payload: a caller's word or a run of a caller's bytes.
struct Field {
  // Counted from the start of the packet's payload, not from the start of the packet.
  size_t offset;  // in the payload
  // kIn fields are written into the packet before the send, kOut fields are read after a status 0,
  // and kInOut fields take both steps.
  Dir dir;
  // When set, the field is a word. When null, it is the run of `size` bytes at `bytes`. Request
  // tests `word` first.
  uint32_t* word = nullptr;
  uint8_t* bytes = nullptr;
  size_t size = 0;
};

// Each factory fills only the members its kind uses: word fields keep `bytes` null and `size` 0,
// and byte fields keep `word` null.
Field InWord(size_t offset, uint32_t* value) { return {offset, Dir::kIn, value}; }
Field OutWord(size_t offset, uint32_t* value) { return {offset, Dir::kOut, value}; }
Field InOutWord(size_t offset, uint32_t* value) { return {offset, Dir::kInOut, value}; }
Field InBytes(size_t offset, uint8_t* bytes, size_t size) {
  return {offset, Dir::kIn, nullptr, bytes, size};
}
Field OutBytes(size_t offset, uint8_t* bytes, size_t size) {
  return {offset, Dir::kOut, nullptr, bytes, size};
}
Field InOutBytes(size_t offset, uint8_t* bytes, size_t size) {
  return {offset, Dir::kInOut, nullptr, bytes, size};
}

// The counter is a function-local static with no lock, which is why calls must come from one
// thread at a time. Unsigned increment wraps, and the mask keeps each number inside
// api::kSequenceMask.
uint32_t NextSequence() {
  static uint32_t sequence = 0;
  return sequence++ & api::kSequenceMask;
}

// Every relay command starts from this zeroed block, so any field a command does not set reaches
// the relay as zero. The record's first kSessionSize bytes become the session, and `key` fills the
// key word.
RelayBlock SessionImage(const uint8_t* record, uint32_t key) {
  RelayBlock image{};
  std::memcpy(image.data() + relay::kSession, record, relay::kSessionSize);
  StoreU32(image.data() + relay::kKey, key);
  return image;
}

// Sends the request packet of command `code` through the relay, at the level the
// command needs; out-fields are written back on status 0.
uint32_t Request(const uint8_t* block, uint32_t code, std::initializer_list<Field> fields = {}) {
  // The session record kept in the request block and the login handle at byte 76 become the relay
  // block's session and key.
  RelayBlock image = SessionImage(block + kBlockSession, LoadU32(block + kBlockHandle));
  // The relay's command word carries the access level for `code`. The service code itself goes
  // inside the packet.
  StoreU32(image.data() + relay::kCommand, rpc::RequiredLevel(code));
  uint8_t* packet = image.data() + relay::kBuffer;
  StoreU32(packet + api::kReqSequence, NextSequence());
  StoreU32(packet + api::kReqCommand, code);
  // The length word is the same for every request, whatever fields follow.
  StoreU32(packet + api::kReqLength, api::kRequestLengthWord);
  StoreU32(packet + api::kReqStatus, api::kStatusRequestPending);
  uint8_t* payload = packet + api::kReqPayload;
  // kIn and kInOut fields are copied in list order, so if two fields overlapped, the later one
  // would win. CheckPartition's three fields are laid out side by side.
  for (const Field& f : fields) {
    if (f.dir == Dir::kOut) continue;
    if (f.word) {
      StoreU32(payload + f.offset, *f.word);
    } else {
      std::memcpy(payload + f.offset, f.bytes, f.size);
    }
  }
  // The relay writes its reply over the same image, so the loop below reads the answer from
  // `payload`.
  const uint32_t status = RelayLink::Process().Send(RelayLink::Message::kClient, image);
  // On any failure, the caller's words and buffers keep their previous contents.
  if (status != kStatusOk) return status;
  // kOut and kInOut fields are copied back. In RecordCommand, the in-field and the out-field share
  // an offset, so the reply overwrites the request bytes in the caller's record.
  for (const Field& f : fields) {
    if (f.dir == Dir::kIn) continue;
    if (f.word) {
      *f.word = LoadU32(payload + f.offset);
    } else {
      std::memcpy(f.bytes, payload + f.offset, f.size);
    }
  }
  return kStatusOk;
}

// ---- Passwords ----

// A password text is read no further than this: anything longer is no password.
constexpr size_t kPasswordReadLimit = 64;

// strnlen stops at kPasswordReadLimit, so at most 64 bytes are read even with no terminator. A
// 100-character text yields a 64-character view, which is longer than any password and is refused
// by the callers.
std::string_view Bounded(const char* text) { return {text, ::strnlen(text, kPasswordReadLimit)}; }

// Whether the text is no longer than a password may be, so that it goes whole.
bool FitsAsPassword(const char* text) { return Bounded(text).size() <= rpc::kPasswordMaxLength; }

// The passwords of a request do not stay on the stack after it.
void Wipe(RelayBlock& image) { std::fill(image.begin(), image.end(), 0); }

// ---- Management commands ----

uint32_t Manage(uint32_t command, RelayBlock& image) {
  // The send overwrites the image with the relay's reply, so callers read their outputs from the
  // same image afterwards.
  StoreU32(image.data() + relay::kCommand, command);
  return RelayLink::Process().Send(RelayLink::Message::kManagement, image);
}

// Serves commands whose only argument is the key word: closing sends 0, the timeouts send their
// seconds, and logout sends the login handle.
uint32_t Manage(uint32_t command, const VxmSessionRecord& session, uint32_t key) {
  RelayBlock image = SessionImage(session.bytes, key);
  return Manage(command, image);
}

// The null check comes before any send. The image is copied to `out` whatever the status, so
// callers must read it only on status 0.
uint32_t AddressCommand(uint32_t command, const VxmSessionRecord& session, uint32_t handle,
                        const uint8_t* address, RelayBlock* out = nullptr) {
  if (!address) return api::kStatusBadParameter;
  RelayBlock image = SessionImage(session.bytes, handle);
  std::memcpy(image.data() + relay::kAddress, address, VXM_CONSOLE_ADDRESS_SIZE);
  const uint32_t status = Manage(command, image);
  if (out) *out = image;
  return status;
}

}  // namespace

// OpenSession stores the relay's handle as the identity. A zeroed record, or a record holding
// kLocalIdentity, does not count as remote.
bool IsRemoteSession(const uint8_t* record) {
  if (!record) return false;
  const uint32_t identity = LoadU32(record + kSessIdentity);
  return identity != 0 && identity != kLocalIdentity;
}

// A null block is not remote, and neither is a block whose session record fails the test above.
bool IsRemoteBlock(const uint8_t* block) { return block && IsRemoteSession(block + kBlockSession); }

void Close() { RelayLink::Process().Close(); }

// ---- Sessions ----

uint32_t OpenSession(const std::string& transport, const std::string& name,
                     VxmSessionRecord* session) {
  // Built from zero, not from SessionImage, because no session record exists yet.
  RelayBlock image{};
  StoreText(image.data() + relay::kTransport, relay::kTransportSize, transport);
  StoreText(image.data() + relay::kServerName, relay::kServerNameSize, name);
  // On failure, `session` is left untouched.
  const uint32_t status = Manage(relay::kOpenSession, image);
  if (status != kStatusOk) return status;
  const uint32_t handle = LoadU32(image.data() + relay::kOpenHandle);
  // Cleared first, so that no byte of an earlier session stays in the record.
  std::memset(session->bytes, 0, sizeof session->bytes);
  // The name stored below is the one the relay answers with, not the caller's `name`. The
  // transport is cut to kOpenTransportSize.
  StoreText(session->bytes + kSessTransport, kOpenTransportSize, transport);
  StoreText(session->bytes + kSessName, kSessNameSize,
            LoadText(image.data() + relay::kOpenName, relay::kOpenNameSize));
  // With the relay's handle as its identity word, the record passes IsRemoteSession.
  StoreU32(session->bytes + kSessIdentity, handle);
  return kStatusOk;
}

uint32_t CloseSession(const VxmSessionRecord& session) {
  return Manage(relay::kCloseSession, session, 0);
}

// Only once the relay has accepted the new timeout does the link record it for its own waits. A
// refused change leaves the link's value as it was.
uint32_t ChangeTimeout(const VxmSessionRecord& session, uint32_t seconds) {
  const uint32_t status = Manage(relay::kSetCallTimeout, session, seconds);
  if (status == kStatusOk) RelayLink::Process().NoteCallTimeout(seconds);
  return status;
}

// Unlike ChangeTimeout, this change is only sent to the relay and nothing is noted locally.
uint32_t ChangeRetryTimeout(const VxmSessionRecord& session, uint32_t seconds) {
  return Manage(relay::kSetRetryTimeout, session, seconds);
}

uint32_t ServerLogin(const VxmSessionRecord& session, uint32_t* handle, const uint8_t* login) {
  if (!handle || !login) return api::kStatusBadParameter;
  // The key word goes out as 0; on success, the relay's reply puts the new login handle in that
  // same word.
  RelayBlock image = SessionImage(session.bytes, 0);
  std::memcpy(image.data() + relay::kLogin, login, VXM_LOGIN_RECORD_SIZE);
  const uint32_t status = Manage(relay::kLogon, image);
  if (status == kStatusOk) *handle = LoadU32(image.data() + relay::kKey);
  return status;
}

uint32_t ServerLogout(const VxmSessionRecord& session, uint32_t handle) {
  return Manage(relay::kLogoff, session, handle);
}

uint32_t NotifyActive(const VxmSessionRecord& session, uint32_t handle, const uint8_t* address,
                      uint32_t* last_event) {
  // Only `last_event` is checked here; AddressCommand rejects a null address.
  if (!last_event) return api::kStatusBadParameter;
  // Left uninitialised: AddressCommand fills it on every path that sends. A null address returns a
  // nonzero status before the block is written, so the load below is skipped.
  RelayBlock image;
  const uint32_t status = AddressCommand(relay::kNotifyActive, session, handle, address, &image);
  if (status == kStatusOk) *last_event = LoadU32(image.data() + relay::kLastEvent);
  return status;
}

uint32_t NotifyRemoveActive(const VxmSessionRecord& session, uint32_t handle,
                            const uint8_t* address) {
  return AddressCommand(relay::kNotifyRemoveActive, session, handle, address);
}

uint32_t NotifyAddEntry(const VxmSessionRecord& session, uint32_t handle, const uint8_t* address) {
  return AddressCommand(relay::kNotifyAddEntry, session, handle, address);
}

uint32_t NotifyRemoveEntry(const VxmSessionRecord& session, uint32_t handle,
                           const uint8_t* address) {
  return AddressCommand(relay::kNotifyRemoveEntry, session, handle, address);
}

uint32_t GetNextNotifyEntry(const VxmSessionRecord& session, uint32_t handle, int32_t* index,
                            uint8_t* address) {
  if (!index || !address) return api::kStatusBadParameter;
  RelayBlock image = SessionImage(session.bytes, handle);
  // The signed index goes out as its unsigned bit pattern and comes back through LoadI32, so
  // negative values survive the round trip.
  StoreU32(image.data() + relay::kIndex, static_cast<uint32_t>(*index));
  const uint32_t status = Manage(relay::kGetNextNotifyEntry, image);
  if (status == kStatusOk) {
    *index = platform::LoadI32(image.data() + relay::kIndex);
    // The console address is copied out only on success, and always as VXM_CONSOLE_ADDRESS_SIZE
    // bytes.
    std::memcpy(address, image.data() + relay::kIndexAddress, VXM_CONSOLE_ADDRESS_SIZE);
  }
  return status;
}

uint32_t SetReadOnlyPrivilege(const VxmSessionRecord& session, uint32_t handle) {
  return Manage(relay::kSetReadOnly, session, handle);
}

uint32_t SetReadWritePrivilege(const VxmSessionRecord& session, uint32_t handle,
                               const char* password) {
  if (!password) return api::kStatusBadParameter;
  // A text longer than any password is no server's password; it is never cut to one.
  if (!FitsAsPassword(password)) return rpc::kStatusWrongPassword;
  // FitsAsPassword has already bounded the text to a password's length before it is stored into
  // kPasswordSize bytes.
  RelayBlock image = SessionImage(session.bytes, handle);
  StoreText(image.data() + relay::kPassword, relay::kPasswordSize, password);
  const uint32_t status = Manage(relay::kSetReadWrite, image);
  // The block is wiped whatever the status, because the password stays in the reply image.
  Wipe(image);
  return status;
}

uint32_t ChangePassword(const VxmSessionRecord& session, uint32_t handle, const char* old_password,
                        const char* new_password) {
  if (!old_password || !new_password) return api::kStatusBadParameter;
  // Both go whole or not at all: an old password longer than any password is wrong,
  // and a new one is refused by the rule every writer of a password follows.
  if (!FitsAsPassword(old_password)) return rpc::kStatusWrongPassword;
  // The refusal is the status rpc::CheckNewPassword gives for the first 64 characters. No request
  // reaches the relay.
  if (!FitsAsPassword(new_password)) return rpc::CheckNewPassword(Bounded(new_password));
  RelayBlock image = SessionImage(session.bytes, handle);
  // An old password of 28 characters or more does not fit its field: the relay finds
  // it whole beside the new one.
  StoreText(image.data() + relay::kOldPassword, relay::kOldPasswordSize, old_password);
  // By this point `old_password` is known to be no longer than rpc::kPasswordMaxLength.
  if (std::strlen(old_password) >= relay::kOldPasswordSize) {
    StoreText(image.data() + relay::kOldPasswordWhole, relay::kOldPasswordWholeSize, old_password);
  }
  StoreText(image.data() + relay::kNewPassword, relay::kNewPasswordSize, new_password);
  const uint32_t status = Manage(relay::kChangePassword, image);
  // Both passwords, and any whole copy of the old one, are cleared even when the change fails.
  Wipe(image);
  return status;
}

uint32_t GuestManagement(const VxmSessionRecord& session, uint32_t handle, uint16_t operation,
                         uint32_t* value) {
  // The flag is read as 16 bits and widened into `value`, only on success.
  if (!value) return api::kStatusBadParameter;
  RelayBlock image = SessionImage(session.bytes, handle);
  StoreU16(image.data() + relay::kGuestOperation, operation);
  const uint32_t status = Manage(relay::kGuestManagement, image);
  // The server answers the cehed-access flag as it now stands.
  if (status == kStatusOk) *value = LoadU16(image.data() + relay::kGuestFlag);
  return status;
}

// ---- Service functions ----

uint32_t NextComponent(uint8_t* block, uint32_t code, uint32_t* cursor, uint8_t* record,
                       uint32_t* size) {
  // The size and cursor words go out and come back. The record always travels as
  // api::kComponentSize bytes, whatever `*size` holds.
  if (!cursor || !record || !size) return api::kStatusBadParameter;
  return Request(block, code,
                 {InOutWord(api::pl_component::kBufferSize, size),
                  InOutWord(api::pl_component::kCursor, cursor),
                  InOutBytes(api::pl_component::kRecord, record, api::kComponentSize)});
}

// The index fills the cursor slot as an in-word only, so the caller's copy never changes.
uint32_t ComponentAt(uint8_t* block, uint32_t code, uint32_t index, uint8_t* record,
                     uint32_t* size) {
  if (!record || !size) return api::kStatusBadParameter;
  return Request(block, code,
                 {InOutWord(api::pl_component::kBufferSize, size),
                  InWord(api::pl_component::kCursor, &index),
                  InOutBytes(api::pl_component::kRecord, record, api::kComponentSize)});
}

// The cursor goes out and comes back, and the record always travels as api::kConnectionSize bytes.
uint32_t NextConnection(uint8_t* block, uint32_t code, uint32_t* cursor, uint8_t* connection) {
  if (!cursor || !connection) return api::kStatusBadParameter;
  return Request(block, code,
                 {InOutWord(api::pl_connection::kCursor, cursor),
                  InOutBytes(api::pl_connection::kRecord, connection, api::kConnectionSize)});
}

// The index fills the cursor slot as an in-word, and the record comes back on success.
uint32_t ConnectionAt(uint8_t* block, uint32_t code, uint32_t index, uint8_t* connection) {
  if (!connection) return api::kStatusBadParameter;
  return Request(block, code,
                 {InWord(api::pl_connection::kCursor, &index),
                  InOutBytes(api::pl_connection::kRecord, connection, api::kConnectionSize)});
}

// Has the same shape as NextConnection, with api::kEventSize bytes of record.
uint32_t EventCommand(uint8_t* block, uint32_t code, uint32_t* cursor, uint8_t* event) {
  if (!cursor || !event) return api::kStatusBadParameter;
  return Request(block, code,
                 {InOutWord(api::pl_event::kCursor, cursor),
                  InOutBytes(api::pl_event::kRecord, event, api::kEventSize)});
}

// A `reply` of 0 makes a zero-byte out-field, so the record is sent but never written.
// amDeleteArray, for example, sends array_request::kWireSize bytes with reply 0.
uint32_t RecordCommand(uint8_t* block, uint32_t code, uint8_t* record, size_t request,
                       size_t reply) {
  if (!record) return api::kStatusBadParameter;
  return Request(block, code,
                 {InBytes(api::kPayloadRecord, record, request),
                  OutBytes(api::kPayloadRecord, record, reply)});
}

// The word is copied into the job-number slot; the caller's value is never written back.
uint32_t WordCommand(uint8_t* block, uint32_t code, uint32_t word) {
  return Request(block, code, {InWord(api::job_number_request::kJobNumber, &word)});
}

uint32_t PlainCommand(uint8_t* block, uint32_t code) { return Request(block, code); }

// The definition goes out and the result comes back, both at the payload's record offset, through
// two separate caller buffers.
uint32_t ValidateCreateArrayDevices(uint8_t* block, uint8_t* definition, uint8_t* result) {
  if (!definition || !result) return api::kStatusBadParameter;
  return Request(block, api::kCmdValidateCreateArrayDevices,
                 {InBytes(api::kPayloadRecord, definition, api::create_request::kSize),
                  OutBytes(api::kPayloadRecord, result, api::validation::kSize)});
}

// The mode word fills its own slot after the record. Neither the record nor the mode is answered.
uint32_t EnableDisableCache(uint8_t* block, uint8_t* request, uint32_t mode) {
  if (!request) return api::kStatusBadParameter;
  return Request(block, api::kCmdEnableDisableCache,
                 {InBytes(api::kPayloadRecord, request, api::cache_switch::kRecordSize),
                  InWord(api::cache_switch::kSwitch, &mode)});
}

uint32_t GetTimeStamp(uint8_t* block, uint32_t* stamp) {
  if (!stamp) return api::kStatusBadParameter;
  // Only an out-field: nothing from the caller goes to the service.
  return Request(block, api::kCmdGetTimeStamp, {OutWord(api::stamp_request::kStamp, stamp)});
}

uint32_t CheckPartition(uint8_t* block, uint8_t* request) {
  if (!request) return api::kStatusBadParameter;
  // Every word goes to the service but the result, which alone comes back.
  namespace p = api::partition_request;
  constexpr size_t kWord = 4;
  // With kResult = r, bytes 0 to r-1 are sent and bytes r to r+3 are answered. Bytes r+4 up to
  // kWireSize are sent again and are not overwritten.
  constexpr size_t kAfter = p::kResult + kWord;
  return Request(block, api::kCmdCheckPartition,
                 {InBytes(api::kPayloadRecord, request, p::kResult),
                  OutBytes(p::kResult, request + p::kResult, kWord),
                  InBytes(kAfter, request + kAfter, p::kWireSize - kAfter)});
}

uint32_t GetNextServerLogEntry(uint8_t* block, uint32_t mode, uint32_t* cursor, uint8_t* entry) {
  if (!cursor || !entry) return api::kStatusBadParameter;
  // The mode is sent, the cursor goes out and comes back, and the entry of log_entry::kSize bytes
  // is answered.
  return Request(block, api::kCmdGetNextServerLogEntry,
                 {InWord(api::log_request::kMode, &mode),
                  InOutWord(api::log_request::kCursor, cursor),
                  OutBytes(api::log_request::kEntry, entry, api::log_entry::kSize)});
}

uint32_t GetServerLogEntry(uint8_t* block, uint32_t word0, uint32_t word1, uint8_t* entry) {
  if (!entry) return api::kStatusBadParameter;
  // Both words fill the mode and cursor slots as in-words, so unlike GetNextServerLogEntry no
  // cursor comes back.
  return Request(block, api::kCmdGetServerLogEntry,
                 {InWord(api::log_request::kMode, &word0),
                  InWord(api::log_request::kCursor, &word1),
                  OutBytes(api::log_request::kEntry, entry, api::log_entry::kSize)});
}

uint32_t GetNumberOfRecordsInServerLog(uint8_t* block, uint32_t* count) {
  if (!count) return api::kStatusBadParameter;
  // The caller's count is sent as well, because the field is in-out.
  return Request(block, api::kCmdGetNumberOfRecordsInServerLog,
                 {InOutWord(api::log_request::kCount, count)});
}

}  // namespace vmr::vxmapi::remote
