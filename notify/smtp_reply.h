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

// 0 for the positive codes 211, 220, 221, 250, 251 and 354, the reply status of
// courier.h for the others (kReplyUnexpected for codes without a status of their own).
uint32_t ReplyStatus(int code);

// The status for a reply that was not the expected one at a step of the session:
// the code's own status, and kReplyUnexpected for a positive code that does not fit
// the step (a positive reply in the wrong place is never success).
uint32_t UnexpectedReplyStatus(int code);

}  // namespace vmr::notify
