// The API library's functions for a server that is not this machine: each fills the
// command relay's block (relay_link.h) and sends the relay's message. A service
// function puts the request packet that the client library would send into the
// block's command buffer, with the access level the command needs, and reads its
// outputs back from the reply; a session function sends the matching management
// command. Statuses are the relay's, the command server's or the service's, and
// outputs are written only on status 0, as for the local server.
//
// A remote session record holds the relay's client handle as its identity word; a
// request block carries that record at byte 8 and the login handle (the session
// key) at byte 76. Used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "vxmapi/vxmapi.h"

namespace vmr::vxmapi::remote {

// True for a session record (or a request block's copy of it) opened through the relay.
bool IsRemoteSession(const uint8_t* record);
bool IsRemoteBlock(const uint8_t* block);

// ---- Sessions ----
uint32_t OpenSession(const std::string& transport, const std::string& name,
                     VxmSessionRecord* session);
uint32_t CloseSession(const VxmSessionRecord& session);
uint32_t ChangeTimeout(const VxmSessionRecord& session, uint32_t seconds);
uint32_t ChangeRetryTimeout(const VxmSessionRecord& session, uint32_t seconds);
uint32_t ServerLogin(const VxmSessionRecord& session, uint32_t* handle, const uint8_t* login);
uint32_t ServerLogout(const VxmSessionRecord& session, uint32_t handle);
uint32_t NotifyActive(const VxmSessionRecord& session, uint32_t handle, const uint8_t* address,
                      uint32_t* last_event);
uint32_t NotifyRemoveActive(const VxmSessionRecord& session, uint32_t handle,
                            const uint8_t* address);
uint32_t NotifyAddEntry(const VxmSessionRecord& session, uint32_t handle, const uint8_t* address);
uint32_t NotifyRemoveEntry(const VxmSessionRecord& session, uint32_t handle,
                           const uint8_t* address);
uint32_t GetNextNotifyEntry(const VxmSessionRecord& session, uint32_t handle, int32_t* index,
                            uint8_t* address);
uint32_t SetReadOnlyPrivilege(const VxmSessionRecord& session, uint32_t handle);
uint32_t SetReadWritePrivilege(const VxmSessionRecord& session, uint32_t handle,
                               const char* password);
uint32_t ChangePassword(const VxmSessionRecord& session, uint32_t handle, const char* old_password,
                        const char* new_password);
uint32_t GuestManagement(const VxmSessionRecord& session, uint32_t handle, uint16_t operation,
                         uint32_t* value);

// ---- Service functions (the exported functions' arguments, the block first) ----
// Table records by cursor or index, for the command `code` of each kind.
uint32_t NextComponent(uint8_t* block, uint32_t code, uint32_t* cursor, uint8_t* record,
                       uint32_t* size);
uint32_t ComponentAt(uint8_t* block, uint32_t code, uint32_t index, uint8_t* record,
                     uint32_t* size);
uint32_t NextConnection(uint8_t* block, uint32_t code, uint32_t* cursor, uint8_t* connection);
uint32_t ConnectionAt(uint8_t* block, uint32_t code, uint32_t index, uint8_t* connection);
uint32_t EventCommand(uint8_t* block, uint32_t code, uint32_t* cursor, uint8_t* event);
// A command that carries one record at the start of the payload: `request` bytes of
// it are sent, `reply` bytes of the answer written back (0: none).
uint32_t RecordCommand(uint8_t* block, uint32_t code, uint8_t* record, size_t request,
                       size_t reply);
// A command that carries one word at the start of the payload (a job number).
uint32_t WordCommand(uint8_t* block, uint32_t code, uint32_t word);
// A command without payload.
uint32_t PlainCommand(uint8_t* block, uint32_t code);
uint32_t ValidateCreateArrayDevices(uint8_t* block, uint8_t* definition, uint8_t* result);
uint32_t EnableDisableCache(uint8_t* block, uint8_t* request, uint32_t mode);
uint32_t GetTimeStamp(uint8_t* block, uint32_t* stamp);
uint32_t CheckPartition(uint8_t* block, uint8_t* request);
uint32_t GetNextServerLogEntry(uint8_t* block, uint32_t mode, uint32_t* cursor, uint8_t* entry);
uint32_t GetServerLogEntry(uint8_t* block, uint32_t word0, uint32_t word1, uint8_t* entry);
uint32_t GetNumberOfRecordsInServerLog(uint8_t* block, uint32_t* count);

// Unmaps the relay's block (at termination).
void Close();

}  // namespace vmr::vxmapi::remote
