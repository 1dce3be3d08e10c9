/*
 * Maps severity bytes to severity codes and captions, shifts UTC seconds into local-shifted
 * seconds that REvent::SetTime then formats as if they were UTC, and implements REventLog's
 * filtering cursor. GetAt walks the shared list from position_, skips filtered entries and counts
 * the passing ones in returned_, so ascending requests go on where the last one stopped. Rewind,
 * called by assignment and by a request for an earlier entry, starts the scan over.
 */
#include "console/core/events/event_log.h"

#include <algorithm>
#include <cctype>

#include "console/core/files/string_table.h"

namespace vmr::console {

namespace {

time_t LocalMidnight(int year, int month, int day, int h, int m, int s) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  // A value of -1 lets mktime decide whether daylight saving applies on that date.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

bool ContainsNoCase(const std::string& haystack, const std::string& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) {
                          // The cast to unsigned char keeps tolower defined for bytes above 127.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it != haystack.end();
}

}  // namespace

uint32_t SeverityCodeOf(uint8_t severity_byte) {
  switch (severity_byte) {
    case 1:
      return kSeverityCritical;
    case 2:
      return kSeverityWarning;
    case 3:
      return kSeverityInfo;
    default:
      return 0;
  }
}

std::string SeverityCaption(uint32_t code) {
  switch (code) {
    case kSeverityInfo:
      return std::string(ConsoleString(kStrSeverityInfo));
    case kSeverityRecovery:
      return std::string(ConsoleString(kStrSeverityRecovery));
    case kSeverityWarning:
      return std::string(ConsoleString(kStrSeverityWarning));
    case kSeverityCritical:
      return std::string(ConsoleString(kStrSeverityCritical));
    default:
      return {};
  }
}

int64_t LocalTimeOf(int64_t utc_seconds) {
  const time_t t = static_cast<time_t>(utc_seconds);
  std::tm local{};
  // When the conversion fails the time is returned unshifted.
  if (!localtime_r(&t, &local)) return utc_seconds;
  // tm_gmtoff already holds the daylight bias when daylight saving is in force.
  return utc_seconds + local.tm_gmtoff;
}

void REvent::SetTime(int64_t local_seconds) {
  time = local_seconds;
  const time_t t = static_cast<time_t>(local_seconds);
  std::tm tm{};
  char buffer[64];
  // The time is already shifted to local, so it is broken down as UTC; a time that cannot be
  // broken down leaves both texts empty.
  if (!gmtime_r(&t, &tm)) {
    date_text.clear();
    time_text.clear();
    return;
  }
  date_text = std::strftime(buffer, sizeof buffer, "%x", &tm) ? buffer : "";
  time_text = std::strftime(buffer, sizeof buffer, "%X", &tm) ? buffer : "";
}

REventLog::REventLog(const REventSequence* list, uint16_t severity_mask, int32_t kind)
    : list_(list),
      created_(std::time(nullptr)),
      mask_(severity_mask),
      from_(LocalMidnight(1990, 1, 1, 0, 0, 0)),
      to_(LocalMidnight(2040, 12, 31, 23, 59, 59)),
      kind_(kind) {}

// position_ and returned_ are not copied, so the copy's cursor starts at the list's front.
REventLog& REventLog::operator=(const REventLog& other) {
  if (this == &other) return *this;
  list_ = other.list_;
  mask_ = other.mask_;
  text_filter_ = other.text_filter_;
  server_filter_ = other.server_filter_;
  from_ = other.from_;
  to_ = other.to_;
  kind_ = other.kind_;
  created_ = other.created_;
  changed_ = other.changed_;
  records_on_server_ = other.records_on_server_;
  Rewind();
  return *this;
}

bool REventLog::IsFilteredOut(const REvent& entry) const {
  // For example, a warning (4) under mask 9 (critical and info) gives 4 & 9 == 0 and is filtered
  // out.
  if ((entry.severity & mask_) == 0) return true;
  // The server name must match exactly, case included.
  if (!server_filter_.empty() && server_filter_ != entry.server) return true;
  if (!text_filter_.empty() && !ContainsNoCase(entry.text, text_filter_)) return true;
  return false;
}

const REvent* REventLog::GetAt(int n) {
  if (!list_) return nullptr;
  int target = n;
  // returned_ counts every passing entry scanned so far, so a negative n asks for the next one.
  if (n < 0) {
    target = returned_;
  } else if (n < returned_) {
    Rewind();
  }
  for (; position_ < list_->size(); ++position_) {
    const REvent& e = *(*list_)[position_];
    if (IsFilteredOut(e)) continue;
    if (returned_++ == target) {
      // Moves past the returned entry so that the next scan does not count it again.
      ++position_;
      return &e;
    }
  }
  return nullptr;
}

}  // namespace vmr::console
