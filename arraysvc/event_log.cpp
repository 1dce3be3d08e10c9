/*
 * Append numbers each event, encodes it with EncodeEvent into a fixed record and keeps the newest
 * kHistory; because the numbers in the history run consecutively, Next finds an event by
 * subtracting the oldest number.
 */
#include "arraysvc/event_log.h"

#include <algorithm>
#include <cstring>

#include "api/service_records.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;
using platform::StoreU8;

namespace {
// The message part's offsets relative to its start (event byte 53).
constexpr size_t kMsgStart = api::kEvMessageFile - 16;
constexpr size_t kRelFile = api::kEvMessageFile - kMsgStart;
constexpr size_t kRelNumber = api::kEvMessageNumber - kMsgStart;
constexpr size_t kRelArgCount = api::kEvArgCount - kMsgStart;
constexpr size_t kRelArgs = api::kEvArgs - kMsgStart;
constexpr size_t kRelStrings = api::kEvStringArea - kMsgStart;
}  // namespace

void EncodeMessage(const EventSpec& spec, uint8_t* msg) {
  platform::StoreText(msg + kRelFile, api::kEvMessageFileSize, spec.file);
  StoreU32(msg + kRelNumber, spec.message);
  // Arguments past kEvMaxArgs are dropped, and the count byte says how many slots hold one.
  size_t count = std::min(spec.args.size(), api::kEvMaxArgs);
  StoreU8(msg + kRelArgCount, static_cast<uint8_t>(count));
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    const EventArg& a = spec.args[i];
    uint8_t* slot = msg + kRelArgs + i * api::kEvArgSize;
    StoreU32(slot, a.type);
    if (a.type != api::kArgString) {
      StoreU32(slot + 4, a.value);
      continue;
    }
    // A string takes its text and a NUL; what does not fit is cut, and an argument
    // for which no byte is left points at the area's last NUL.
    size_t room = api::kEvStringAreaSize - used;
    if (room <= 1) {
      StoreU32(slot + 4, static_cast<uint32_t>(api::kEvStringAreaSize - 1));
      continue;
    }
    // For a 40-character text with 100 bytes of room: n = min(40, 32, 99) = 32, the NUL goes at
    // used + 32, and used grows by 33.
    size_t n = std::min({a.text.size(), kEventTextMax, room - 1});
    std::memcpy(msg + kRelStrings + used, a.text.data(), n);
    msg[kRelStrings + used + n] = 0;
    // The stored offset counts from the string area's start.
    StoreU32(slot + 4, static_cast<uint32_t>(used));
    used += n + 1;
  }
}

api::ApiEvent EncodeEvent(const EventSpec& spec, uint32_t number, uint32_t time, uint32_t stamp,
                          uint32_t identity) {
  // Zeroed, so unused slots and string bytes read 0 and the area's last byte is a NUL even when
  // nothing writes it.
  api::ApiEvent e{};
  uint8_t* p = e.data();
  StoreU32(p + api::kEvNumber, number);
  StoreU16(p + api::kEvVersionMajor, api::kEventVersionMajor);
  StoreU16(p + api::kEvVersionMinor, api::kEventVersionMinor);
  StoreU32(p + api::kEvTime, time);
  StoreU8(p + api::kEvSeverity, spec.severity);
  StoreU16(p + api::kEvCategory, spec.category);
  StoreU16(p + api::kEvStatusCode, spec.status);
  StoreU32(p + api::kEvConfigStamp, stamp);
  StoreU32(p + api::kEvLogicalIndex, spec.logical);
  StoreU32(p + api::kEvPhysicalIndex, spec.physical);
  StoreU32(p + api::kEvJobNumber, spec.job);
  StoreU32(p + api::kEvLogIdentity, identity);
  EncodeMessage(spec, p + kMsgStart);
  return e;
}

uint32_t EventLog::Append(const EventSpec& spec, uint32_t time, uint32_t stamp) {
  uint32_t number = next_number_++;
  history_.push_back(EncodeEvent(spec, number, time, stamp, identity_));
  while (history_.size() > kHistory) history_.pop_front();
  return number;
}

uint32_t EventLog::Next(uint32_t cursor, api::ApiEvent* out) const {
  if (history_.empty()) return api::kStatusNoNewerEvent;
  uint32_t newest = LoadU32(history_.back().data() + api::kEvNumber);
  // With events 5 to 9 held: cursor 12 gives 5, cursor 9 gives kStatusNoNewerEvent, cursor 6 gives
  // position 2 (event 7), and cursor 2 gives position 0 (event 5).
  if (cursor > newest) {
    *out = history_.front();
    return api::kStatusOk;
  }
  // Numbers are consecutive within the history.
  uint32_t oldest = LoadU32(history_.front().data() + api::kEvNumber);
  if (cursor >= newest) return api::kStatusNoNewerEvent;
  size_t pos = cursor < oldest ? 0 : cursor - oldest + 1;
  *out = history_[pos];
  return api::kStatusOk;
}

uint32_t EventLog::Last(api::ApiEvent* out) const {
  if (history_.empty()) return api::kStatusNoEvents;
  *out = history_.back();
  return api::kStatusOk;
}

void EventLog::Restart() {
  history_.clear();
  next_number_ = 1;
  ++identity_;
  // The identity never becomes 0, as in the constructor.
  if (identity_ == 0) identity_ = 1;
}

}  // namespace vmr::arraysvc
