// What a failed e-mail means to the notification worker: the words for its log, and
// whether trying again can help.
#pragma once

#include <cstdint>
#include <string>

namespace vmr::notify {

// The statuses of the notification worker's own steps before the sender is called.
inline constexpr uint32_t kMailNoSettings = 0xab1e0001;  // the mail settings cannot be read
inline constexpr uint32_t kMailNoDialUp = 0xab1e0002;    // dial-up asked, no dial-up library
inline constexpr uint32_t kMailDialFailed = 0xab1e0003;  // the dial-up connection failed

// "the server answered 550", "no connection to the server", ... for a status of the
// sender (courier.h) or of the worker (above); `reply_code`, when the sender gave one,
// names the server's reply that every reply status stands for.
std::string DescribeMailFailure(uint32_t status, int reply_code = 0);

// A 5xx reply (any code of that class): the server refuses this message for good;
// sending it again is refused again. A 4xx reply is worth another try.
bool PermanentMailFailure(uint32_t status);

// The server (or the way to it) cannot be reached at all: every other message to it
// would wait out the same failure.
bool MailServerUnreachable(uint32_t status);

}  // namespace vmr::notify
