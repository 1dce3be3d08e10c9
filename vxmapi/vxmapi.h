/* The API library's exported functions, as the console binds them by name.
 *
 * Service functions take the console's 520-byte request block first (the block
 * names the session: the server and the login handle), then the arguments of the
 * matching client-library command; byte records are the caller's buffers of the
 * sizes given beside each function, read and written in place. They answer a
 * 32-bit status: 0 success, 0x40006 end of a table, 0x40011 no newer event,
 * 0x40012 no events, 0xa0008 the connection to the server was lost.
 *
 * Session functions take the 68-byte session record by value (rmOpenSession fills
 * it). Status 0 is success; 0x1xxxx to 0x3xxxx are session errors.
 *
 * For the local server every service function runs the array-service client
 * library; for a server on another host (any name but this machine's host name,
 * "localhost", 127.0.0.1 and ::1) the functions go through the command relay
 * (cmdrelay), which must run on this machine, and from there over TCONF to the
 * server's command server; without a relay they answer 0xa0008. Only TCP servers
 * are reached. Functions may be called from one thread at a time.
 *
 * This machine's own server is guarded like every other: rmSetReadWritePrivilege
 * and rmChangePassword on a local session check the access password that this
 * machine's command server keeps ("vxmgr.scn" in the service's directory), with
 * the command server's own check, whether it runs or not. They answer 0x30003 for
 * a wrong password (an empty one included) and 0x30014 when no password can be
 * checked (no file, a damaged one, one this process may not read): nothing is
 * granted then. Its cehed-access flag is this machine's command server's, reached
 * through the command relay (rmGuestManagement).
 *
 * A local session means what a remote one means: a login as "CEHED" may read, and
 * every function that changes something (the service commands a command server
 * checks at level 4, the cehed-access changes) answers 0x30012 until that login
 * holds the read-write privilege (rmSetReadWritePrivilege with the password, or a
 * login as "SUPERUSER" with it). The privilege belongs to the login handle that
 * rmServerLogin answered, which the request block carries at byte 76. */
#ifndef VMR_VXMAPI_VXMAPI_H
#define VMR_VXMAPI_VXMAPI_H

#include <stdint.h>

/* Every function of the API is exported whatever the build's default visibility. */
#define VXM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VXM_REQUEST_BLOCK_SIZE = 520,
  VXM_SESSION_RECORD_SIZE = 68,
  VXM_LOGIN_RECORD_SIZE = 68,
  VXM_CONSOLE_ADDRESS_SIZE = 136,
  VXM_SESSION_OPEN_SIZE = 8 + 64, /* transport text (8), server name (64) */
  VXM_PASSWORD_SIZE = 33
};

typedef struct VxmSessionRecord {
  uint8_t bytes[VXM_SESSION_RECORD_SIZE];
} VxmSessionRecord;

VXM_API uint32_t vxmApiInitialize(uint32_t flags, uint16_t* major, uint16_t* minor, void* reserved1,
                          void* reserved2);
VXM_API uint32_t vxmApiTerminate(void);
VXM_API uint32_t vxmGetServerInfo(uint8_t* block, uint8_t* info /* 136 */);

/* Tables. Component records are 636 bytes; *size carries the buffer size in and out. */
VXM_API uint32_t vxmGetNextPhysicalComponent(uint8_t* block, uint32_t* cursor, uint8_t* record,
                                     uint32_t* size);
VXM_API uint32_t vxmGetNextLogicalComponent(uint8_t* block, uint32_t* cursor, uint8_t* record,
                                    uint32_t* size);
VXM_API uint32_t vxmGetPhysicalComponent(uint8_t* block, uint32_t index, uint8_t* record, uint32_t* size);
VXM_API uint32_t vxmGetLogicalComponent(uint8_t* block, uint32_t index, uint8_t* record, uint32_t* size);
VXM_API uint32_t vxmGetNextPhysicalConnection(uint8_t* block, uint32_t* cursor, uint8_t* connection /* 12 */);
VXM_API uint32_t vxmGetNextLogicalConnection(uint8_t* block, uint32_t* cursor, uint8_t* connection);
VXM_API uint32_t vxmGetPhysicalConnection(uint8_t* block, uint32_t index, uint8_t* connection);
VXM_API uint32_t vxmGetLogicalConnection(uint8_t* block, uint32_t index, uint8_t* connection);

/* Arrays and spares. */
VXM_API uint32_t amCreateArray(uint8_t* block, uint8_t* definition /* 280 */);
VXM_API uint32_t amDeleteArray(uint8_t* block, uint8_t* request /* 8 */);
VXM_API uint32_t amCreateSpare(uint8_t* block, uint8_t* request /* 12 */);
VXM_API uint32_t amDeleteSpare(uint8_t* block, uint8_t* request /* 12 */);
VXM_API uint32_t amReactivateArray(uint8_t* block, uint8_t* request /* 8 */);
VXM_API uint32_t amChangeAlias(uint8_t* block, uint8_t* request /* 41 */);
VXM_API uint32_t amBlinkLight(uint8_t* block, uint8_t* request /* 12 */);
VXM_API uint32_t amAddPoolSpare(uint8_t* block, uint8_t* request /* 12 */);
VXM_API uint32_t amDelPoolSpare(uint8_t* block, uint8_t* request /* 12 */);
VXM_API uint32_t amChangeUnitNum(uint8_t* block, uint8_t* request /* 9 */);
VXM_API uint32_t amDownADrive(uint8_t* block, uint8_t* request /* 8 */);
VXM_API uint32_t amValidateCreateArrayDevices(uint8_t* block, uint8_t* definition /* 280 */,
                                      uint8_t* result /* 144 */);

/* Jobs. */
VXM_API uint32_t vxmSubmitJob(uint8_t* block, uint8_t* request /* 584 */);
VXM_API uint32_t vxmModifySched(uint8_t* block, uint8_t* schedule /* 64 */);
VXM_API uint32_t vxmChangePriority(uint8_t* block, uint8_t* request /* 6 */);
VXM_API uint32_t vxmDeleteJob(uint8_t* block, uint32_t job);
VXM_API uint32_t vxmAbortJob(uint8_t* block, uint32_t job);
VXM_API uint32_t vxmGetJob(uint8_t* block, uint8_t* job /* 592 */);
VXM_API uint32_t vxmGetNextJob(uint8_t* block, uint8_t* job /* 592 */);
VXM_API uint32_t vxmPercentComplete(uint8_t* block, uint8_t* request /* 9 */);

/* Devices, channels, cache. */
VXM_API uint32_t vxmPauseChannelIO(uint8_t* block, uint8_t* request /* 11 */);
VXM_API uint32_t vxmRescanSCSI(uint8_t* block);
VXM_API uint32_t vxmGetTimeStamp(uint8_t* block, uint32_t* stamp);
VXM_API uint32_t vxmCheckPartition(uint8_t* block, uint8_t* request /* 16 */);
VXM_API uint32_t vxmGetCacheInfo(uint8_t* block, uint8_t* settings /* 44 */);
VXM_API uint32_t vxmSetCacheInfo(uint8_t* block, uint8_t* settings /* 44 */);
VXM_API uint32_t vxmEnableDisableCache(uint8_t* block, uint8_t* request /* 12 */, uint32_t mode);
VXM_API uint32_t vxmGetCacheStatistics(uint8_t* block, uint8_t* statistics /* 56 */);
VXM_API uint32_t vxmGetProfilerStatistics(uint8_t* block, uint8_t* statistics /* 480 */);
VXM_API uint32_t vxmSetCacheBias(uint8_t* block, uint8_t* request /* 12 */);

/* Server log and events. */
VXM_API uint32_t vxmGetNextServerLogEntry(uint8_t* block, uint32_t mode, uint32_t* cursor,
                                  uint8_t* entry /* 324 */);
VXM_API uint32_t vxmGetServerLogEntry(uint8_t* block, uint32_t word0, uint32_t word1,
                              uint8_t* entry /* 324 */);
VXM_API uint32_t vxmClearServerLog(uint8_t* block);
VXM_API uint32_t vxmGetNumberOfRecordsInServerLog(uint8_t* block, uint32_t* count);
VXM_API uint32_t vxmGetNextEvent(uint8_t* block, uint32_t* cursor, uint8_t* event /* 256 */);
VXM_API uint32_t vxmGetLastEvent(uint8_t* block, uint32_t* cursor, uint8_t* event /* 256 */);

/* Sessions. */
VXM_API uint32_t rmOpenSession(const uint8_t* open_argument /* VXM_SESSION_OPEN_SIZE */,
                       VxmSessionRecord* session);
VXM_API uint32_t rmCloseSession(VxmSessionRecord session);
VXM_API uint32_t rmChangeTimeout(VxmSessionRecord session, uint32_t seconds);
VXM_API uint32_t rmChangeRetryTimeout(VxmSessionRecord session, uint32_t seconds);
VXM_API uint32_t rmServerLogin(VxmSessionRecord session, uint32_t* handle,
                       const uint8_t* login /* VXM_LOGIN_RECORD_SIZE */);
VXM_API uint32_t rmServerLogout(VxmSessionRecord session, uint32_t handle);
VXM_API uint32_t rmNotifyActive(VxmSessionRecord session, uint32_t handle,
                        const uint8_t* console_address /* 136 */, uint32_t* last_event);
VXM_API uint32_t rmNotifyRemoveActive(VxmSessionRecord session, uint32_t handle,
                              const uint8_t* console_address);
VXM_API uint32_t rmNotifyAddEntry(VxmSessionRecord session, uint32_t handle, const uint8_t* address);
VXM_API uint32_t rmNotifyRemoveEntry(VxmSessionRecord session, uint32_t handle, const uint8_t* address);
VXM_API uint32_t rmGetNextNotifyEntry(VxmSessionRecord session, uint32_t handle, int32_t* index,
                              uint8_t* address /* 136 */);
VXM_API uint32_t rmSetReadOnlyPrivilege(VxmSessionRecord session, uint32_t handle);
VXM_API uint32_t rmSetReadWritePrivilege(VxmSessionRecord session, uint32_t handle, const char* password);
VXM_API uint32_t rmChangePassword(VxmSessionRecord session, uint32_t handle, const char* old_password,
                          const char* new_password);
/* Operation 1 answers 1 in the low 16 bits of *value when guests are allowed; other
 * operations read their argument from *value. */
VXM_API uint32_t rmGuestManagement(VxmSessionRecord session, uint32_t handle, uint16_t operation,
                           uint32_t* value);

#ifdef __cplusplus
}
#endif

#endif
