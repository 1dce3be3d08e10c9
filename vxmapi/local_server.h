// Which server a session of the API library reaches. A session to this machine runs
// the array-service client library; the session record carries the transport text,
// the server's name and an identity word that marks it as local (a session to
// another server holds the command relay's handle there instead).
#pragma once

#include <cstdint>
#include <string>

#include "vxmapi/vxmapi.h"

namespace vmr::vxmapi {

inline constexpr size_t kSessTransport = 0;
inline constexpr size_t kSessName = 8;
inline constexpr size_t kSessNameSize = 56;
inline constexpr size_t kSessIdentity = 64;
inline constexpr uint32_t kLocalIdentity = 0x4c4f4341;  // "ACOL": this machine
inline constexpr size_t kBlockSession = 8;               // the session record in a request block
inline constexpr size_t kOpenTransportSize = 8;
inline constexpr size_t kOpenName = 8;
inline constexpr size_t kOpenNameSize = VXM_SESSION_OPEN_SIZE - kOpenName;

// True for this machine's own names: its host name (without regard to case),
// "localhost", 127.0.0.1 and ::1.
bool IsLocalName(const std::string& name);

void FillLocalSession(VxmSessionRecord& record, const std::string& transport,
                      const std::string& name);
bool IsLocalSession(const uint8_t* record);

}  // namespace vmr::vxmapi
