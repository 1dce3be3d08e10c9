// Status codes of the console's session and start-up layers. 0 is success; other
// statuses come from the API library, the command relay and server, or the service,
// and pass through unchanged.
#pragma once

#include <cstdint>

namespace vmr::console {

inline constexpr uint32_t kStatusOk = 0;
inline constexpr uint32_t kStatusBadTransport = 0x10000001;  // neither TCP nor SPX
// The caller's request record is smaller than the command's record.
inline constexpr uint32_t kStatusBadRequest = 0x10000002;
inline constexpr uint32_t kStatusBusy = 0x10000003;          // store busy, or the session vanished
inline constexpr uint32_t kStatusNeverCalled = 0x10000004;   // last status of a new server
// The console's command relay has ended and waits to be started again: no server was
// asked, so none is taken for lost.
inline constexpr uint32_t kStatusCommandRelayDown = 0x10000005;
inline constexpr uint32_t kStatusNotConnected = 0x20001;
// The command server no longer knows the session: it gave the slot of a session left
// unused past its time-out to another logon.
inline constexpr uint32_t kStatusSessionUnknown = 0x30002;
// This machine's command server was not reached through the command relay (what the
// API library answers for this machine's cehed-access flag).
inline constexpr uint32_t kStatusCommandServerNotReached = 0x20007;
inline constexpr uint32_t kStatusWrongPassword = 0x30003;
inline constexpr uint32_t kStatusPasswordRequired = 0x30013;
inline constexpr uint32_t kStatusUnknownCommand = 0x40000;
inline constexpr uint32_t kStatusPasswordRefused = 0x40003;
inline constexpr uint32_t kStatusEndOfTable = 0x40006;
inline constexpr uint32_t kStatusNoNewerEvent = 0x40011;
inline constexpr uint32_t kStatusNoEvents = 0x40012;
inline constexpr uint32_t kStatusNoMemory = 0x70001;
inline constexpr uint32_t kStatusLogEnd = 0x90008;
inline constexpr uint32_t kStatusConnectionLost = 0xa0008;
inline constexpr uint32_t kStatusWrongApiVersion = 0xa000d;

// Start-up.
inline constexpr uint32_t kStatusApiNotLoadable = 0x10001001;
inline constexpr uint32_t kStatusApiInitFailed = 0x10001003;
inline constexpr uint32_t kStatusBadServerList = 0x10001004;
// The server list file could not be read or made (RDataStore::ListOpenError says why).
inline constexpr uint32_t kStatusServerListNotOpened = 0x10001008;

// True for the statuses of the command relay's and the command server's families
// that end the session (a wrong password, a password that cannot be checked or too
// low a privilege does not).
bool IsSessionError(uint32_t status);

}  // namespace vmr::console
