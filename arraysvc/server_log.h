// The server log that commands 43 to 46 read: every event the service raised, each
// with an enumeration sequence that is never reused, bounded to the newest 1,000.
#pragma once

#include <cstdint>

#include "arraysvc/model.h"

namespace vmr::arraysvc {

inline constexpr size_t kServerLogMax = 1000;

// Records the event numbered `number` (as the event log numbered it), dropping the
// oldest entries beyond kServerLogMax.
void AppendServerLog(Model& model, uint32_t number, uint32_t time, EventSpec spec);

// Writes the entry at `index` (0 the oldest held) as a log entry record; 0 or
// kStatusNoLogRecord.
uint32_t LogByIndex(const Model& model, uint32_t index, uint8_t* entry);

// Writes the first entry after the sequence `*cursor` and moves the cursor to it; 0 or
// kStatusEndOfEnumeration.
uint32_t LogNext(const Model& model, uint32_t* cursor, uint8_t* entry);

}  // namespace vmr::arraysvc
