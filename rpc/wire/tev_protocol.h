// The TEV program: its numbers, its one procedure and the sizes of its record.
// The wire records are generated from tev_wire.x.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/api_records.h"

namespace vmr::rpc {

inline constexpr uint32_t kTevProgram = 300504;
inline constexpr uint32_t kTevVersion = 1;

enum TevProcedure : uint32_t {
  kTevProcNull = 0,
  kTevProcSendEv = 1,  // SendEv_V1
};

// TevEventRecord: the service's event, then the name under which the receiving
// console logged on to the sending server.
inline constexpr size_t kTevEvent = 0;
inline constexpr size_t kTevEventSize = api::kEventSize;
inline constexpr size_t kTevName = kTevEventSize;
inline constexpr size_t kTevNameSize = 64;
inline constexpr size_t kTevRecordSize = kTevEventSize + kTevNameSize;
static_assert(kTevRecordSize == 320);

}  // namespace vmr::rpc
