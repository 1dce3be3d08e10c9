// SMTP reply codes and the mail sender's statuses for them.
#pragma once

#include <cstdint>
#include <string_view>

namespace vmr::notify {

// The code of a reply line: the decimal value of its first three characters, 0 when
// they are not three digits.
int ReplyCode(std::string_view line);

// True when the line continues a multi-line reply ("250-..."): a reply ends with the
// first line whose fourth character is not '-'.
bool ReplyContinues(std::string_view line);

// The class of a reply: its first digit (2 done, 3 go on, 4 try later, 5 refused for
// good), 0 for a code that is not one.
int ReplyClass(int code);

// 0 for the positive codes 211, 220, 221, 250, 251 and 354, the reply status of
// courier.h for the others: a code's own status, else by its class (kReplyTemporary
// for 4xx, kReplyPermanent for 5xx), and kReplyUnexpected for anything else.
uint32_t ReplyStatus(int code);

// The status for a reply that was not the expected one at a step of the session:
// the code's own status, and kReplyUnexpected for a positive code that does not fit
// the step (a positive reply in the wrong place is never success).
uint32_t UnexpectedReplyStatus(int code);

}  // namespace vmr::notify
