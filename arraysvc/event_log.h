// The service's event log: events numbered upward from 1, a bounded history that
// commands 8 and 9 read, and the event-log identity word that changes whenever the
// log starts afresh.
//
// Not thread-safe; the Controller serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "api/api_records.h"
#include "arraysvc/model.h"

namespace vmr::arraysvc {

// Readers take a string argument of an event of at most this many characters; a
// longer text is cut to it.
inline constexpr size_t kEventTextMax = 32;

class EventLog {
 public:
  static constexpr size_t kHistory = 1000;

  EventLog(uint32_t identity, uint32_t next_number)
      : identity_(identity ? identity : 1), next_number_(next_number ? next_number : 1) {}

  // Numbers and records one event; returns its number.
  uint32_t Append(const EventSpec& spec, uint32_t time, uint32_t stamp);

  // Command 8: the first event after `cursor`. A cursor beyond the newest number can
  // only come from a log that has since restarted: the oldest event held answers it.
  // 0 with the event, or kStatusNoNewerEvent.
  uint32_t Next(uint32_t cursor, api::ApiEvent* out) const;
  // Command 9: the newest event, or kStatusNoEvents.
  uint32_t Last(api::ApiEvent* out) const;

  // Starts a new log: the history is emptied, numbering starts at 1 again, and the
  // identity word changes.
  void Restart();

  uint32_t identity() const { return identity_; }
  uint32_t next_number() const { return next_number_; }
  const std::deque<api::ApiEvent>& history() const { return history_; }

 private:
  uint32_t identity_;
  uint32_t next_number_ = 1;
  std::deque<api::ApiEvent> history_;
};

// The 256-byte event record of an event. Strings that do not fit in the string area
// (and texts longer than 32 characters) are cut so that every reader stays inside it.
api::ApiEvent EncodeEvent(const EventSpec& spec, uint32_t number, uint32_t time,
                          uint32_t stamp, uint32_t identity);

// Writes the message part (catalogue, number, arguments, strings) at `message`, the
// position of the event's message part (16 unread bytes, then the file name).
void EncodeMessage(const EventSpec& spec, uint8_t* message);

}  // namespace vmr::arraysvc
