// The text of one e-mail message: argument checks, the recipient list, the header
// lines and the transformation for the SMTP DATA phase. Pure functions, no I/O.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::notify {

// Header labels of the message.
inline constexpr std::string_view kDateLabel = "Date:";
inline constexpr std::string_view kFromLabel = "From:";
inline constexpr std::string_view kToLabel = "To:";
inline constexpr std::string_view kSubjectLabel = "Subject:";
inline constexpr std::string_view kOrganizationLabel = "Organization:";

// Removes blanks from both ends.
std::string TrimBlanks(std::string_view text);

// True when the text holds a byte below 0x20 or DEL: such a text must never reach
// an SMTP command or a header line, where CR or LF would start a new one.
bool HasControlCharacters(std::string_view text);

// True when the text is usable as an address in "<...>": no control characters and
// no angle brackets.
bool IsSafeAddress(std::string_view address);

// The addresses of a comma-separated list, each trimmed of blanks; empty ones are
// skipped.
std::vector<std::string> SplitRecipients(std::string_view list);

// "%d %b %y %H:%M:%S" in local time with English month names, whatever the
// process's locale (09 Dec 26 14:05:09).
std::string FormatMailDate(std::time_t when);

struct MailHeader {
  std::string date;                     // FormatMailDate
  std::string sender;
  std::vector<std::string> recipients;  // as SplitRecipients gives them
  std::string subject;                  // left out when empty
  std::string organization;             // left out when empty
};

// The header lines (each ended by a line feed), an empty line and the body. The To
// line joins the recipients with ", " and, when there are several, ends with a comma.
std::string ComposeMessage(const MailHeader& header, std::string_view body);

// The text as sent after DATA: every line ends with CR LF (a lone LF or CR becomes
// CR LF, an existing CR LF stays) and a full stop that starts a line is doubled. The
// end marker is not included.
std::string ToDataLines(std::string_view text);

}  // namespace vmr::notify
