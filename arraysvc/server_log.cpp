/*
 * Keeps the service's bounded server log in the model and writes its entries as wire log entry
 * records. AppendServerLog gives each record the next value of the model's sequence counter and
 * drops the oldest records beyond kServerLogMax. LogByIndex reads by position among the records
 * held, while LogNext walks by sequence, so a cursor still points at the right place after
 * trimming shifts the positions.
 */
#include "arraysvc/server_log.h"

#include <cstring>

#include "api/service_records.h"
#include "arraysvc/event_log.h"
#include "platform/bytes.h"

namespace vmr::arraysvc {

using platform::StoreU16;
using platform::StoreU32;
using platform::StoreU8;

namespace {

void EncodeLogEntry(const LogRecord& r, uint8_t* e) {
  namespace f = api::log_entry;
  // Zeroed first, so any byte that no field below writes reads as 0.
  std::memset(e, 0, f::kSize);
  StoreU32(e + f::kRecordNumber, r.number);
  StoreU32(e + f::kTime, r.time);
  StoreU8(e + f::kSeverity, r.spec.severity);
  StoreU16(e + f::kCategory, r.spec.category);
  StoreU16(e + f::kStatusCode, r.spec.status);
  StoreU32(e + f::kLogicalIndex, r.spec.logical);
  StoreU32(e + f::kPhysicalIndex, r.spec.physical);
  StoreU32(e + f::kJobNumber, r.spec.job);
  EncodeMessage(r.spec, e + f::kMessage);
}

}  // namespace

void AppendServerLog(Model& m, uint32_t number, uint32_t time, EventSpec spec) {
  LogRecord rec;
  rec.seq = m.next_log_seq++;
  // The stored number is one above the `number` passed in.
  rec.number = number + 1;
  rec.time = time;
  rec.spec = std::move(spec);
  m.server_log.push_back(std::move(rec));
  // Example: with 1,001 records the excess is 1, and only the oldest record is erased.
  if (m.server_log.size() > kServerLogMax) {
    const auto excess = static_cast<long>(m.server_log.size() - kServerLogMax);
    m.server_log.erase(m.server_log.begin(), m.server_log.begin() + excess);
  }
}

uint32_t LogByIndex(const Model& m, uint32_t index, uint8_t* entry) {
  if (index >= m.server_log.size()) return api::kStatusNoLogRecord;
  EncodeLogEntry(m.server_log[index], entry);
  return api::kStatusOk;
}

uint32_t LogNext(const Model& m, uint32_t* cursor, uint8_t* entry) {
  for (const auto& r : m.server_log)
    if (r.seq > *cursor) {
      EncodeLogEntry(r, entry);
      *cursor = r.seq;
      return api::kStatusOk;
    }
  return api::kStatusEndOfEnumeration;
}

}  // namespace vmr::arraysvc
