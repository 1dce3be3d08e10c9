// The proxy request block: how a management tool hands the console a server to add.
// The launcher writes the 130-byte named shared block below and posts the registered
// add-server message (both parameters 0) to the console's main window, found by its
// title; the console reads the block when the message arrives.
//
// After the request the block holds its outcome, which the console writes once it
// has added the server (or could not), so that the launcher can say which it was:
// the launcher puts its request's id there with the state "pending", and the
// console answers only the request whose id it took.
//
// What a reader may rely on: both text fields are NUL-terminated within their 64
// bytes (the launcher refuses longer words); an all-zero block asks for nothing.
// The reason is NUL-terminated within its field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vmr::proxy {

inline constexpr const char* kProxyBlockName = "CORVANE_VMR_PROXY_SHARED_MEMORY";
inline constexpr const char* kAddServerMessage = "PROXY CORVANE ADD SERVER";
// The console's main window has a title that begins with this text.
inline constexpr const char* kConsoleTitle = "Corvane VMR Management Software";

inline constexpr size_t kProxyBlockSize = 130;
inline constexpr size_t kTransport = 0;     // u8: 1 for a TCP/IP server, else 0
inline constexpr size_t kServerName = 1;    // 64 bytes, NUL-terminated
inline constexpr size_t kFourthWord = 65;   // 64 bytes, NUL-terminated
inline constexpr size_t kFieldSize = 64;
inline constexpr size_t kFlag = 129;        // u8: 1 when the flag word is absent or "1"
inline constexpr size_t kMaxWord = kFieldSize - 1;
static_assert(kFlag + 1 == kProxyBlockSize && kFourthWord + kFieldSize == kFlag &&
              kServerName + kFieldSize == kFourthWord);

inline constexpr uint8_t kTransportTcpip = 1;

// The outcome, after the request (the request's 130 bytes are what is copied).
inline constexpr size_t kOutcomeId = 132;      // u32: the id of the request put, 0 for none
inline constexpr size_t kOutcomeState = 136;   // u32: one of the states below
inline constexpr size_t kOutcomeReason = 140;  // 256 bytes: why the server was not added
inline constexpr size_t kOutcomeReasonSize = 256;
inline constexpr size_t kProxyMappedSize = kOutcomeReason + kOutcomeReasonSize;
static_assert(kOutcomeId >= kProxyBlockSize && kOutcomeId % 4 == 0);

inline constexpr uint32_t kOutcomePending = 0;
inline constexpr uint32_t kOutcomeAdded = 1;     // added, or listed already
inline constexpr uint32_t kOutcomeNotAdded = 2;  // the reason says why

}  // namespace vmr::proxy
