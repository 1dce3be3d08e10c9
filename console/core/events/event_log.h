// One entry of the console's event list (REvent) and a filtered cursor over a list
// of entries (REventLog): the event-list model filters through one, and each event
// view through its own.
//
// What a caller may rely on: an REventLog never owns the list it reads; the list
// must outlive it. Single-threaded (the console's user-interface thread).
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace vmr::console {

// The console's severity codes (one bit each) and the severity byte of an event.
inline constexpr uint32_t kSeverityInfo = 1;
inline constexpr uint32_t kSeverityRecovery = 2;
inline constexpr uint32_t kSeverityWarning = 4;
inline constexpr uint32_t kSeverityCritical = 8;
inline constexpr uint16_t kAllSeverities = 15;

// 1 critical -> 8, 2 warning -> 4, 3 informational -> 1; anything else 0.
uint32_t SeverityCodeOf(uint8_t severity_byte);
// "Info", "Recovery", "Warning", "Critical"; empty for any other code.
std::string SeverityCaption(uint32_t code);

// Seconds since 1970 moved by the local time-zone bias in force at that moment, so
// that formatting it as UTC reads as local time.
int64_t LocalTimeOf(int64_t utc_seconds);

struct REvent {
  uint32_t number = 0;
  uint32_t read = 0;      // 0 unread
  int64_t time = 0;       // local-shifted seconds (LocalTimeOf)
  std::string server;     // the server's name
  uint32_t severity = 0;  // one of the severity codes, or 0
  std::string text;
  std::string date_text;    // the time formatted "%x"
  std::string time_text;    // and "%X"
  std::string description;  // the description the administrator gave the server

  // Sets the time and its two texts.
  void SetTime(int64_t local_seconds);
};

using REventSequence = std::deque<std::unique_ptr<REvent>>;

inline constexpr int kHistoricBatch = 20;
inline constexpr int32_t kLogKindCurrent = 1;
inline constexpr int32_t kLogKindHistoric = 2;

class REventLog {
 public:
  explicit REventLog(const REventSequence* list = nullptr, uint16_t severity_mask = kAllSeverities,
                     int32_t kind = kLogKindCurrent);
  REventLog(const REventLog& other) { *this = other; }
  // Copies list, mask, filters, time range and kind; the cursor starts afresh.
  REventLog& operator=(const REventLog& other);

  // True when the entry's severity has no bit in the mask, or the server filter is
  // set and differs from its server's name, or the text filter is set and does not
  // occur in its text (ignoring case).
  bool IsFilteredOut(const REvent& entry) const;
  // The n-th entry that passes; with a negative n the one after the last returned.
  // An n not beyond what was returned before scans again from the start. nullptr
  // past the end.
  const REvent* GetAt(int n);

  // Writes every passing entry to `path` as one line of fixed-width fields (date
  // 11, time 9, server 16, severity 10, text 100, then 2 blanks; each field cut or
  // padded to its width less one and followed by a blank) ending in CR LF. The file
  // is replaced whole: a failed export leaves the old file as it was. False on
  // failure.
  bool SaveAs(const std::string& path);
  // One export line of `entry`, its end included.
  static std::string ExportLine(const REvent& entry);

  // Reads the next batch of a historic log from the server that the server filter
  // names, newest record first, into the front of `list`, until kHistoricBatch
  // passing entries were added or no record remains; `on_passing` sees each added
  // entry that passes the filter. Historic entries arrive read. Keeps the number of
  // records still on the server. Answers the number of passing entries added.
  int FetchHistoric(REventSequence& list, const std::function<void(const REvent&)>& on_passing);

  const REventSequence* List() const { return list_; }
  void SetList(const REventSequence* list) {
    list_ = list;
    Rewind();
  }
  uint16_t SeverityMask() const { return mask_; }
  void SetSeverityMask(uint16_t mask) { mask_ = mask; }
  const std::string& TextFilter() const { return text_filter_; }
  void SetTextFilter(std::string text) { text_filter_ = std::move(text); }
  const std::string& ServerFilter() const { return server_filter_; }
  void SetServerFilter(std::string name) { server_filter_ = std::move(name); }
  bool Changed() const { return changed_ != 0; }
  void SetChanged(bool changed) { changed_ = changed ? 1 : 0; }
  int32_t Kind() const { return kind_; }
  uint32_t RecordsOnServer() const { return records_on_server_; }
  void SetRecordsOnServer(uint32_t n) { records_on_server_ = n; }
  time_t CreationTime() const { return created_; }
  time_t From() const { return from_; }
  time_t To() const { return to_; }
  void SetTimeRange(time_t from, time_t to) {
    from_ = from;
    to_ = to;
  }

 private:
  void Rewind() {
    position_ = 0;
    returned_ = 0;
  }

  const REventSequence* list_ = nullptr;
  size_t position_ = 0;
  int returned_ = 0;
  uint32_t changed_ = 0;
  uint32_t records_on_server_ = 0;
  time_t created_ = 0;
  uint16_t mask_ = kAllSeverities;
  std::string text_filter_;
  std::string server_filter_;
  time_t from_ = 0;
  time_t to_ = 0;
  int32_t kind_ = kLogKindCurrent;
};

}  // namespace vmr::console
