// The dial-up library (libringup.so): whether dial-up networking is installed,
// its phonebook entries, dialling an entry and hanging up again, the state of that
// connection, and whether a connection that is already up reaches a mail server.
// It drives the machine's dial-up backend (dialup_backend.h).
//
// What a caller may rely on: at most one connection dialled by this library at a
// time; a connection it did not dial is never hung up; the autodial parameters it
// switches off for a dial are restored when it hangs up; the entry array returned by
// dialGetRASEntries is the caller's, released with free(). Calls are serialised
// inside the library and may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "notify/export.h"

extern "C" {

// Filled by dialGetRASEntries: `count` names of `entry_size` bytes each,
// NUL-terminated, in one array (nullptr when there are none).
struct DialEntryList {
  uint32_t count;
  char* entries;
  uint32_t entry_size;
};

// 1 when dial-up networking is installed and bound (binding it first if needed), else 0.
VMR_NOTIFY_EXPORT uint32_t dialIsRASInstalled(void);
// 0 when the entry is connected afterwards, else a status.
VMR_NOTIFY_EXPORT uint32_t dialConnect(const char* entry, const char* user, const char* password);
// 0 when no connection of this library is up or it was hung up, else a status.
VMR_NOTIFY_EXPORT uint32_t dialDisconnect(void);
// 0 and the state of this library's connection (kDialPoll* values), or a status.
VMR_NOTIFY_EXPORT uint32_t dialPollConnectionStatus(uint32_t* state);
VMR_NOTIFY_EXPORT uint32_t dialGetRASEntries(DialEntryList* list);
VMR_NOTIFY_EXPORT uint32_t dialEditRASEntry(const char* entry);
VMR_NOTIFY_EXPORT uint32_t dialCreateRASEntry(void);
// Nonzero when a dial-up connection is up and a session with the mail server can be
// opened over it (greeting, HELO, QUIT: no mail is sent).
VMR_NOTIFY_EXPORT int dialIsThereADialupTcpIpConnectionOnNow(const char* server);
// Releases the dial-up service; 0.
VMR_NOTIFY_EXPORT uint32_t dialClose(void);

}  // extern "C"

namespace vmr::notify {

inline constexpr uint32_t kDialOk = 0;
inline constexpr uint32_t kDialNoMemory = 0xfff10001;
inline constexpr uint32_t kDialMissingArgument = 0xfff10002;
inline constexpr uint32_t kDialCannotLoad = 0xfff10003;
inline constexpr uint32_t kDialStillConnected = 0xfff10005;  // a connection of ours is up
inline constexpr uint32_t kDialNotLoaded = 0xfff10006;
inline constexpr uint32_t kDialAutodialNotSet = 0xfff10008;
inline constexpr uint32_t kDialAutodialNotRestored = 0xfff10009;
// Plus the dial-up service's own error number.
inline constexpr uint32_t kDialServiceError = 0xfff17000;

// Size of one name in a DialEntryList.
inline constexpr uint32_t kDialEntrySize = 257;
// Entries and connections the library looks at; more are reported as the
// service's "buffer too small".
inline constexpr size_t kDialMaxEntries = 60;
inline constexpr size_t kDialMaxConnections = 10;
inline constexpr uint32_t kDialErrorBufferTooSmall = 603;

// States reported by dialPollConnectionStatus: the service's states 0 to 18 as they
// are, its paused states 4096..4099 as 21..24, connected or disconnected as 25, no
// connection of this library as 27, any other as 28.
inline constexpr uint32_t kDialPollPausedBase = 21;
inline constexpr uint32_t kDialPollDone = 25;
inline constexpr uint32_t kDialPollNoConnection = 27;
inline constexpr uint32_t kDialPollUnknown = 28;

// Time-out of the trial session with the mail server, in seconds.
inline constexpr uint32_t kDialProbeTimeoutSeconds = 4;

}  // namespace vmr::notify
