// The API library's exported functions. A session to this machine runs the
// array-service client library; a session to another server goes through the
// command relay (remote_server.h).
#include <cstring>
#include <string>

#include "api/api_records.h"
#include "api/service_records.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "rpc/wire/tconf_protocol.h"
#include "vxmapi/local_logins.h"
#include "vxmapi/local_server.h"
#include "vxmapi/own_command_server.h"
#include "vxmapi/own_password.h"
#include "vxmapi/remote_server.h"
#include "vxmapi/service_functions.h"

#include "vxmapi/vxmapi.h"

namespace {

using namespace vmr;
using vmr::vxmapi::IsLocalSession;
using vmr::vxmapi::kBlockSession;
namespace remote = vmr::vxmapi::remote;

// Success, both for this library's answers and for the client library's. EnsureConnected and
// vxmApiInitialize compare the client library's answer against it.
constexpr uint32_t kStatusOk = 0;
// The lost-connection status the header documents. Local paths also answer it when a block or
// session record does not name this machine.
constexpr uint32_t kStatusConnectionLost = 0xa0008;
// What a local session answers for the command server's own lists.
constexpr uint32_t kStatusNotOnLocalServer = api::kStatusUnknownCommand;
// Byte offset of the 32-bit login handle that rmServerLogin answered. LocalCall reads it from the
// block to look up what that login may run.
constexpr size_t kBlockHandle = 76;  // the login handle in a request block

// Set by a successful vxmApiInitialize or lazily by EnsureConnected, and cleared by
// vxmApiTerminate. It decides whether terminate calls the client library at all.
bool g_connected = false;

// The client library's "not connected" means the service has gone: the console's
// "connection lost".
uint32_t Local(uint32_t status) {
  // Only that one status is rewritten. For example, bad-parameter or end-of-table answers pass
  // through unchanged.
  return status == api::kStatusNotConnected ? kStatusConnectionLost : status;
}

// A null block counts as not local, so LocalCall answers connection lost for it rather than bad
// parameter.
bool LocalBlock(const uint8_t* block) { return block && IsLocalSession(block + kBlockSession); }
// Session functions take the record by value, so only its bytes are tested.
bool LocalRecord(const VxmSessionRecord& s) { return IsLocalSession(s.bytes); }

// The local half of a function of the service command `code`: the block must name
// this machine, its login must hold the privilege the command needs (a change needs
// the read-write privilege, as on every other server), and every pointer the
// function uses must be given (`given`); the client library's status comes back with
// "not connected" read as "connection lost".
template <typename Call>
uint32_t LocalCall(const uint8_t* block, uint32_t code, bool given, Call call) {
  // The checks run in a fixed order: wrong server, then the login's privilege, then missing
  // pointers. A refused login therefore gets its refusal even when pointers are null.
  if (!LocalBlock(block)) return kStatusConnectionLost;
  // MayRun answers 0 when the block's login may run `code`. Any nonzero answer, such as the
  // privilege refusal for a change under a read-only login, is returned as is without the Local
  // mapping.
  if (uint32_t refused = vxmapi::local_logins::MayRun(platform::LoadU32(block + kBlockHandle), code)) {
    return refused;
  }
  // Reached only after the privilege check passes, so `call` never runs with a missing pointer.
  if (!given) return api::kStatusBadParameter;
  // The client library's status goes through Local, so its "not connected" reaches the caller as
  // 0xa0008.
  return Local(call());
}

// A function on a component, connection or event record, copied through the library's
// record type; `given`: the function's other pointers are there.
template <typename Record, typename Call>
uint32_t CopyCall(const uint8_t* block, uint32_t code, uint8_t* record, bool given, Call call) {
  // A null record is folded into `given`, so it answers bad parameter only after the session and
  // privilege checks. The callable receives a record of the library's type, not the caller's
  // bytes.
  return LocalCall(block, code, record && given,
                   [&] { return vxmapi::ThroughCopy<Record>(record, call); });
}

// A function on the caller's record of `Request` bytes, in place.
template <size_t Request, size_t Reply, typename Call>
uint32_t InPlaceCall(const uint8_t* block, uint32_t code, uint8_t* record, Call call) {
  // Request and Reply are the byte counts OnRecord works with on the caller's buffer. A null
  // record answers bad parameter after the session and privilege checks.
  return LocalCall(block, code, record != nullptr,
                   [&] { return vxmapi::OnRecord<Request, Reply>(record, call); });
}

// A function of the record list: through the relay for a remote server, else the
// client library on the caller's buffer in place.
template <uint32_t Code, size_t Request, size_t Reply, typename Call>
uint32_t RecordFunction(uint8_t* block, uint8_t* record, Call call) {
  // The remote test comes first, so a remote block never reaches the local privilege table. The
  // relay receives the command code and both sizes along with the record.
  if (remote::IsRemoteBlock(block)) return remote::RecordCommand(block, Code, record, Request, Reply);
  // Locally the same sizes drive OnRecord, so a record function behaves alike on both paths apart
  // from where the command runs.
  return InPlaceCall<Request, Reply>(block, Code, record, call);
}

// Connects the client library on first need with a single try, and the version numbers it reports
// are discarded. A failure leaves g_connected false, so the next local open tries again. It
// answers connection lost rather than the library's own status.
uint32_t EnsureConnected() {
  if (g_connected) return kStatusOk;
  uint16_t major = 0, minor = 0;
  if (api::vxmApiInitialize(api::kInitSingleTry, &major, &minor) != kStatusOk) {
    return kStatusConnectionLost;
  }
  g_connected = true;
  return kStatusOk;
}

}  // namespace

extern "C" {

uint32_t vxmApiInitialize(uint32_t flags, uint16_t* major, uint16_t* minor, void*, void*) {
  // The library's own version seeds the in-out arguments of the client library call. The caller's
  // pointers may be null and are written only when given. The two reserved pointers are ignored.
  uint16_t mj = api::kLibraryMajor, mn = api::kLibraryMinor;
  uint32_t status = api::vxmApiInitialize(flags, &mj, &mn);
  if (major) *major = mj;
  if (minor) *minor = mn;
  // The flag follows the last initialize. A failed one clears it even after an earlier success, so
  // a later local rmOpenSession reconnects through EnsureConnected.
  g_connected = status == kStatusOk;
  return status;
}

uint32_t vxmApiTerminate(void) {
  // Relay sessions, the own password and every local login are dropped before the connection test,
  // so they are cleared even when the client library was never connected.
  remote::Close();
  vxmapi::ForgetOwnPassword();
  vxmapi::local_logins::ForgetAll();
  // A second terminate answers not connected and does not call the client library again.
  if (!g_connected) return api::kStatusNotConnected;
  g_connected = false;
  return api::vxmApiTerminate();
}

// Each record function forwards to the client library's function of the same name with a first
// argument of 0, on the caller's buffer, using the request and reply sizes from the list.
#define VMR_EXPORT_RECORD_FUNCTION(name, code, request, reply)                   \
  uint32_t name(uint8_t* block, uint8_t* record) {                                \
    return RecordFunction<code, request, reply>(block, record,                    \
                                                [](auto r) { return api::name(0, r); }); \
  }
// Expands the macro once per entry of the record-function list, so an entry added to that list
// becomes an exported function here.
VMR_VXM_RECORD_FUNCTIONS(VMR_EXPORT_RECORD_FUNCTION)
#undef VMR_EXPORT_RECORD_FUNCTION

#define VMR_EXPORT_WORD_FUNCTION(name, code)                                     \
  uint32_t name(uint8_t* block, uint32_t word) {                                 \
    if (remote::IsRemoteBlock(block)) return remote::WordCommand(block, code, word); \
    return LocalCall(block, code, true, [word] { return api::name(0, word); });         \
  }
VMR_VXM_WORD_FUNCTIONS(VMR_EXPORT_WORD_FUNCTION)
#undef VMR_EXPORT_WORD_FUNCTION

#define VMR_EXPORT_PLAIN_FUNCTION(name, code)                                  \
  uint32_t name(uint8_t* block) {                                              \
    if (remote::IsRemoteBlock(block)) return remote::PlainCommand(block, code); \
    return LocalCall(block, code, true, [] { return api::name(0); });                 \
  }
VMR_VXM_PLAIN_FUNCTIONS(VMR_EXPORT_PLAIN_FUNCTION)
#undef VMR_EXPORT_PLAIN_FUNCTION

// ---- Components, connections and events: a cursor or an index beside the record. ----

#define VMR_EXPORT_NEXT_COMPONENT(name, code)                                               \
  uint32_t name(uint8_t* block, uint32_t* cursor, uint8_t* record, uint32_t* size) {           \
    if (remote::IsRemoteBlock(block)) return remote::NextComponent(block, code, cursor, record, size); \
    if (!cursor) return api::kStatusBadParameter;                                              \
    return CopyCall<api::ApiComponent>(block, code, record, size != nullptr, [&](api::ApiComponent* c) { \
      return api::name(0, cursor, c, size);                                                    \
    });                                                                                        \
  }
VMR_VXM_NEXT_COMPONENT_FUNCTIONS(VMR_EXPORT_NEXT_COMPONENT)
#undef VMR_EXPORT_NEXT_COMPONENT

#define VMR_EXPORT_COMPONENT_AT(name, code)                                                  \
  uint32_t name(uint8_t* block, uint32_t index, uint8_t* record, uint32_t* size) {            \
    if (remote::IsRemoteBlock(block)) return remote::ComponentAt(block, code, index, record, size); \
    return CopyCall<api::ApiComponent>(block, code, record, size != nullptr, [&](api::ApiComponent* c) { \
      return api::name(0, index, c, size);                                                    \
    });                                                                                       \
  }
VMR_VXM_COMPONENT_AT_FUNCTIONS(VMR_EXPORT_COMPONENT_AT)
#undef VMR_EXPORT_COMPONENT_AT

#define VMR_EXPORT_NEXT_CONNECTION(name, code)                                                \
  uint32_t name(uint8_t* block, uint32_t* cursor, uint8_t* connection) {                      \
    if (remote::IsRemoteBlock(block)) return remote::NextConnection(block, code, cursor, connection); \
    if (!cursor) return api::kStatusBadParameter;                                             \
    return CopyCall<api::ApiConnection>(block, code, connection, true,                              \
                                        [&](api::ApiConnection* c) { return api::name(0, cursor, c); }); \
  }
VMR_VXM_NEXT_CONNECTION_FUNCTIONS(VMR_EXPORT_NEXT_CONNECTION)
#undef VMR_EXPORT_NEXT_CONNECTION

#define VMR_EXPORT_CONNECTION_AT(name, code)                                                 \
  uint32_t name(uint8_t* block, uint32_t index, uint8_t* connection) {                        \
    if (remote::IsRemoteBlock(block)) return remote::ConnectionAt(block, code, index, connection); \
    return CopyCall<api::ApiConnection>(block, code, connection, true,                              \
                                        [&](api::ApiConnection* c) { return api::name(0, index, c); }); \
  }
VMR_VXM_CONNECTION_AT_FUNCTIONS(VMR_EXPORT_CONNECTION_AT)
#undef VMR_EXPORT_CONNECTION_AT

#define VMR_EXPORT_EVENT_FUNCTION(name, code)                                                \
  uint32_t name(uint8_t* block, uint32_t* cursor, uint8_t* event) {                           \
    if (remote::IsRemoteBlock(block)) return remote::EventCommand(block, code, cursor, event); \
    if (!cursor) return api::kStatusBadParameter;                                            \
    return CopyCall<api::ApiEvent>(block, code, event, true,                                       \
                                   [&](api::ApiEvent* e) { return api::name(0, cursor, e); }); \
  }
VMR_VXM_EVENT_FUNCTIONS(VMR_EXPORT_EVENT_FUNCTION)
#undef VMR_EXPORT_EVENT_FUNCTION

// ---- Functions of their own shape. ----

uint32_t amValidateCreateArrayDevices(uint8_t* block, uint8_t* definition, uint8_t* result) {
  // Both the definition and the result must be given. They reach the client library as fixed-size
  // byte views sized by the create-request and validation record sizes.
  if (remote::IsRemoteBlock(block)) return remote::ValidateCreateArrayDevices(block, definition, result);
  return LocalCall(block, api::kCmdValidateCreateArrayDevices, definition && result, [&] {
    return api::amValidateCreateArrayDevices(
        0, api::ConstBytes<api::create_request::kSize>(definition, api::create_request::kSize),
        api::Bytes<api::validation::kSize>(result, api::validation::kSize));
  });
}

uint32_t vxmGetTimeStamp(uint8_t* block, uint32_t* stamp) {
  // Locally a null stamp answers bad parameter, and only after the session and privilege checks.
  if (remote::IsRemoteBlock(block)) return remote::GetTimeStamp(block, stamp);
  return LocalCall(block, api::kCmdGetTimeStamp, stamp != nullptr,
                   [&] { return api::vxmGetTimeStamp(0, stamp); });
}
uint32_t vxmCheckPartition(uint8_t* block, uint8_t* request) {
  if (remote::IsRemoteBlock(block)) return remote::CheckPartition(block, request);
  // The partition record is read and written in place at the same wire size in both directions.
  constexpr size_t kSize = api::partition_request::kWireSize;
  return InPlaceCall<kSize, kSize>(block, api::kCmdCheckPartition, request,
                                   [](auto r) { return api::vxmCheckPartition(0, r); });
}
uint32_t vxmEnableDisableCache(uint8_t* block, uint8_t* request, uint32_t mode) {
  if (remote::IsRemoteBlock(block)) return remote::EnableDisableCache(block, request, mode);
  // The cache switch passes a reply size of 0. `mode` travels beside the record and is captured by
  // value.
  return InPlaceCall<api::cache_switch::kRecordSize, 0>(
      block, api::kCmdEnableDisableCache, request,
      [mode](auto r) { return api::vxmEnableDisableCache(0, r, mode); });
}

uint32_t vxmGetNextServerLogEntry(uint8_t* block, uint32_t mode, uint32_t* cursor, uint8_t* entry) {
  if (remote::IsRemoteBlock(block)) return remote::GetNextServerLogEntry(block, mode, cursor, entry);
  // The cursor is tested before LocalCall, so a null cursor answers bad parameter even for a block
  // that does not name this machine. Remote blocks still reach the relay first.
  if (!cursor) return api::kStatusBadParameter;
  return InPlaceCall<api::log_entry::kSize, api::log_entry::kSize>(
      block, api::kCmdGetNextServerLogEntry, entry,
      [&](auto r) { return api::vxmGetNextServerLogEntry(0, mode, cursor, r); });
}
uint32_t vxmGetServerLogEntry(uint8_t* block, uint32_t word0, uint32_t word1, uint8_t* entry) {
  if (remote::IsRemoteBlock(block)) return remote::GetServerLogEntry(block, word0, word1, entry);
  // Both words pass unchanged to the client library, and the entry is read and written in place at
  // the log entry size.
  return InPlaceCall<api::log_entry::kSize, api::log_entry::kSize>(
      block, api::kCmdGetServerLogEntry, entry,
      [&](auto r) { return api::vxmGetServerLogEntry(0, word0, word1, r); });
}
uint32_t vxmGetNumberOfRecordsInServerLog(uint8_t* block, uint32_t* count) {
  if (remote::IsRemoteBlock(block)) return remote::GetNumberOfRecordsInServerLog(block, count);
  // A null count answers bad parameter after the session and privilege checks.
  return LocalCall(block, api::kCmdGetNumberOfRecordsInServerLog, count != nullptr,
                   [&] { return api::vxmGetNumberOfRecordsInServerLog(0, count); });
}

// ---- Sessions. ----

uint32_t rmOpenSession(const uint8_t* open_argument, VxmSessionRecord* session) {
  // Both pointers are tested before the open argument is read.
  if (!open_argument || !session) return api::kStatusBadParameter;
  // The transport text sits at the start and the server name at kOpenName. Each is read as text
  // bounded by its field size.
  const std::string transport = platform::LoadText(open_argument, vxmapi::kOpenTransportSize);
  const std::string name = platform::LoadText(open_argument + vxmapi::kOpenName, vxmapi::kOpenNameSize);
  // Servers on other machines are reached over TCP through the command relay.
  if (transport != "TCP") return kStatusConnectionLost;
  // Only an exact "TCP" passes the line above, for local and remote names alike. A name that is
  // not this machine's goes to the relay without connecting the local client library.
  if (!vxmapi::IsLocalName(name)) return remote::OpenSession(transport, name, session);
  // A local open connects the client library on first use. A failure answers connection lost and
  // leaves the session record unfilled.
  if (uint32_t status = EnsureConnected(); status != kStatusOk) return status;
  // The filled record is what LocalRecord, and LocalBlock on a request block's session bytes,
  // later recognize as this machine.
  vxmapi::FillLocalSession(*session, transport, name);
  return kStatusOk;
}

uint32_t rmCloseSession(VxmSessionRecord session) {
  if (remote::IsRemoteSession(session.bytes)) return remote::CloseSession(session);
  // A local session holds nothing to release, so closing one answers success. A record naming
  // neither a relay session nor this machine answers connection lost.
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmChangeTimeout(VxmSessionRecord session, uint32_t seconds) {
  if (remote::IsRemoteSession(session.bytes)) return remote::ChangeTimeout(session, seconds);
  // The timeout is accepted and not used on a local session; the retry timeout below is handled
  // the same way.
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmChangeRetryTimeout(VxmSessionRecord session, uint32_t seconds) {
  if (remote::IsRemoteSession(session.bytes)) return remote::ChangeRetryTimeout(session, seconds);
  return LocalRecord(session) ? kStatusOk : kStatusConnectionLost;
}
uint32_t rmServerLogin(VxmSessionRecord session, uint32_t* handle, const uint8_t* login) {
  if (remote::IsRemoteSession(session.bytes)) return remote::ServerLogin(session, handle, login);
  // The session test comes before the pointer test, so a foreign record answers connection lost
  // even with null arguments.
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!handle || !login) return api::kStatusBadParameter;
  // The handle written here is the one callers put at byte 76 of their request blocks.
  return vxmapi::local_logins::Login(login, handle);
}
uint32_t rmServerLogout(VxmSessionRecord session, uint32_t handle) {
  if (remote::IsRemoteSession(session.bytes)) return remote::ServerLogout(session, handle);
  if (!LocalRecord(session)) return kStatusConnectionLost;
  // Logout's result is not looked at, so any handle, known or not, answers success.
  vxmapi::local_logins::Logout(handle);
  return kStatusOk;
}
uint32_t rmNotifyActive(VxmSessionRecord session, uint32_t handle, const uint8_t* console_address,
                        uint32_t* last_event) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::NotifyActive(session, handle, console_address, last_event);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!console_address || !last_event) return api::kStatusBadParameter;
  uint32_t cursor = 0;
  api::ApiEvent event{};
  // Asks the service for its newest event from a cursor of 0, and only the cursor it returns is
  // used. For example, if the service answers no events (0x40012), *last_event becomes 0 and the
  // call still succeeds.
  uint32_t status = api::vxmGetLastEvent(0, &cursor, &event);
  // Only "not connected" stops here. Any other failure still announces the console and answers
  // success.
  if (status == api::kStatusNotConnected) return kStatusConnectionLost;
  // This machine's events reach the full console the way every server's do: its
  // event sender pushes them to the consoles its command server lists as active.
  vxmapi::own::Announce(session, console_address, true);
  // The answer is the service's own newest number.
  *last_event = status == kStatusOk ? cursor : 0;
  return kStatusOk;
}
uint32_t rmNotifyRemoveActive(VxmSessionRecord session, uint32_t handle, const uint8_t* console_address) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::NotifyRemoveActive(session, handle, console_address);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!console_address) return api::kStatusBadParameter;
  // Removal goes through the same announcement path with the active flag false.
  vxmapi::own::Announce(session, console_address, false);
  return kStatusOk;
}
uint32_t rmNotifyAddEntry(VxmSessionRecord session, uint32_t handle, const uint8_t* address) {
  if (remote::IsRemoteSession(session.bytes)) return remote::NotifyAddEntry(session, handle, address);
  // A local session has no notify list of its own, so it answers the unknown-command status that
  // kStatusNotOnLocalServer names.
  return LocalRecord(session) ? kStatusNotOnLocalServer : kStatusConnectionLost;
}
uint32_t rmNotifyRemoveEntry(VxmSessionRecord session, uint32_t handle, const uint8_t* address) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::NotifyRemoveEntry(session, handle, address);
  }
  return LocalRecord(session) ? kStatusNotOnLocalServer : kStatusConnectionLost;
}
uint32_t rmGetNextNotifyEntry(VxmSessionRecord session, uint32_t handle, int32_t* index,
                              uint8_t* address) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::GetNextNotifyEntry(session, handle, index, address);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  // The local list is always empty: the index is set to -1 when given, and the address buffer is
  // left untouched.
  if (index) *index = -1;
  return api::kStatusEndOfEnumeration;
}
uint32_t rmSetReadOnlyPrivilege(VxmSessionRecord session, uint32_t handle) {
  if (remote::IsRemoteSession(session.bytes)) return remote::SetReadOnlyPrivilege(session, handle);
  if (!LocalRecord(session)) return kStatusConnectionLost;
  // DropPrivilege's status is the answer, so local_logins decides what an unknown handle gets.
  return vxmapi::local_logins::DropPrivilege(handle);
}
uint32_t rmSetReadWritePrivilege(VxmSessionRecord session, uint32_t handle, const char* password) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::SetReadWritePrivilege(session, handle, password);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  // This machine's own server is guarded by the password its command server checks.
  const uint32_t status = vxmapi::CheckOwnPassword(password);
  // The password is checked before the handle is looked up, and Grant receives the check's status.
  // If Grant answers false, the session-unknown status replaces the password result. Otherwise the
  // password status is returned: 0, a wrong password, or no password to check. A null password
  // goes to CheckOwnPassword as is.
  if (!vxmapi::local_logins::Grant(handle, status)) return rpc::kStatusSessionUnknown;
  return status;
}
uint32_t rmChangePassword(VxmSessionRecord session, uint32_t handle, const char* old_password,
                          const char* new_password) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::ChangePassword(session, handle, old_password, new_password);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!old_password || !new_password) return api::kStatusBadParameter;
  // Both passwords must be given. The change goes to the password this machine's command server
  // keeps, so it also changes what rmSetReadWritePrivilege checks.
  return vxmapi::ChangeOwnPassword(old_password, new_password);
}
uint32_t rmGuestManagement(VxmSessionRecord session, uint32_t handle, uint16_t operation,
                           uint32_t* value) {
  if (remote::IsRemoteSession(session.bytes)) {
    return remote::GuestManagement(session, handle, operation, value);
  }
  if (!LocalRecord(session)) return kStatusConnectionLost;
  if (!value) return api::kStatusBadParameter;
  // A query (kGuestQuery) is open to any login. Every other operation needs the handle to hold the
  // read-write privilege, else it answers privilege too low before the command server is reached.
  if (operation != rpc::kGuestQuery && !vxmapi::local_logins::Privileged(handle)) {
    return rpc::kStatusPrivilegeTooLow;
  }
  // The cehed-access flag of this machine is its command server's.
  return vxmapi::own::GuestManagement(session, operation, value);
}

}  // extern "C"
