/*
 * Builds the text of one outgoing message. The stored comma list is split and trimmed into
 * addresses, and values are screened for anything that could break an SMTP command or header.
 * ComposeMessage's result then goes through ToDataLines before it is sent after DATA.
 */
#include "notify/mail_message.h"

#include <cstdio>

namespace vmr::notify {

std::string TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

bool HasControlCharacters(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool IsSafeAddress(std::string_view address) {
  return !HasControlCharacters(address) && address.find_first_of("<>") == std::string_view::npos;
}

std::vector<std::string> SplitRecipients(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  // Running while start <= size also takes the piece after the last comma: "a, ,b," yields "a",
  // "", "b" and "", which are kept as ["a", "b"].
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string address = TrimBlanks(list.substr(start, comma - start));
    if (!address.empty()) out.push_back(std::move(address));
    start = comma + 1;
  }
  return out;
}

std::string FormatMailDate(std::time_t when) {
  // A fixed table instead of strftime keeps the locale out of the month names; tm_year 126 prints
  // as 26.
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d %02d:%02d:%02d", local.tm_mday,
                kMonths[local.tm_mon % 12], local.tm_year % 100, local.tm_hour, local.tm_min,
                local.tm_sec);
  return text;
}

std::string ComposeMessage(const MailHeader& header, std::string_view body) {
  std::string text;
  text.reserve(256 + body.size());
  text.append(kDateLabel).append(" ").append(header.date).append("\n");
  text.append(kFromLabel).append(" ").append(header.sender).append("\n");
  text.append(kToLabel);
  // The label has no trailing blank, so two recipients give "To:a, b,".
  for (size_t i = 0; i < header.recipients.size(); ++i) {
    if (i > 0) text.append(", ");
    text.append(header.recipients[i]);
  }
  if (header.recipients.size() > 1) text.append(",");
  text.append("\n");
  if (!header.subject.empty()) {
    text.append(kSubjectLabel).append(" ").append(header.subject).append("\n");
  }
  if (!header.organization.empty()) {
    text.append(kOrganizationLabel).append(" ").append(header.organization).append("\n");
  }
  text.append("\n");
  text.append(body);
  return text;
}

std::string ToDataLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 8);
  bool line_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR followed by LF is consumed as one break, so CR LF is not doubled.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.append("\r\n");
      line_start = true;
      continue;
    }
    // The extra dot keeps a body line holding just "." from reading as the end of the data.
    if (line_start && c == '.') out.push_back('.');
    out.push_back(c);
    line_start = false;
  }
  return out;
}

}  // namespace vmr::notify
