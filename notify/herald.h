// The notification manager (libherald.so): the notification settings and recipients
// kept in "herald.cfg", and the events that its worker thread turns into e-mail
// messages, one per matching recipient, each after its recipient's delay.
//
// What a caller may rely on: penInitLibrary first (a second call answers 0), then
// the others in any order from any thread, penCloseLibrary last. Loading the library
// runs penInitLibrary too, under the machine (VMR_ROOT) of that moment, and unloading
// it runs penCloseLibrary. The caller keeps
// its records; the array returned by penQueryAbonents is the caller's, released with
// free(). Each process has its own worker, queues and stop signal; only the lock on
// the configuration file is shared between processes. Statuses: kPen* below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "notify/export.h"
#include "notify/ringup.h"

extern "C" {

// An event or control record for penAddEventToQueue; records may be chained through
// `next` (nullptr at the end).
#pragma pack(push, 1)
struct PenEventRecord {
  char text[512];      // NUL-terminated within its 512 bytes
  uint8_t kind;        // 2 event to notify, 1 control
  uint8_t severity;    // event: 1 critical, 2 warning, 4 informational;
                       // control: 1 drop every pending notification, 2 those not yet due
  PenEventRecord* next;
};
#pragma pack(pop)

VMR_NOTIFY_EXPORT uint32_t penInitLibrary(void);
VMR_NOTIFY_EXPORT uint32_t penCloseLibrary(void);
// type 1 create an entry, 2 edit `entry`.
VMR_NOTIFY_EXPORT uint32_t penCreate_ModifyRASEntry(uint32_t type, const char* entry);
// Copies the stored settings of a type (1 mail, 343 bytes; 2 pager, 68 bytes).
VMR_NOTIFY_EXPORT uint32_t penQuerySettings(uint32_t type, void* buffer, uint32_t size);
// A new array of the type's recipients (133 or 85 bytes each), nullptr when none.
VMR_NOTIFY_EXPORT uint32_t penQueryAbonents(void** array, uint32_t type, uint32_t* count);
// Replaces the type's recipients (at most 20); settings of that type must be stored.
VMR_NOTIFY_EXPORT uint32_t penSetAbonents(const void* array, uint32_t type, uint32_t count);
// Stores the settings of a type; `size` must be the whole record.
VMR_NOTIFY_EXPORT uint32_t penSetSettings(uint32_t type, const void* buffer, uint32_t size);
// Copies the chain into the event queue, waiting at most timeout_ms for its lock.
VMR_NOTIFY_EXPORT uint32_t penAddEventToQueue(const PenEventRecord* first, uint32_t timeout_ms);
VMR_NOTIFY_EXPORT uint32_t penIsRASInstalled(void);
VMR_NOTIFY_EXPORT uint32_t penGetRASEntries(DialEntryList* list);
VMR_NOTIFY_EXPORT uint32_t penIsSocketLayerPresent(void);

}  // extern "C"

static_assert(offsetof(PenEventRecord, kind) == 512);
static_assert(offsetof(PenEventRecord, severity) == 513);
static_assert(offsetof(PenEventRecord, next) == 514);

namespace vmr::notify {

inline constexpr uint32_t kPenOk = 0;
inline constexpr uint32_t kPenMissingArgument = 0xffe10001;
inline constexpr uint32_t kPenBadSize = 0xffe10002;
inline constexpr uint32_t kPenLockTimeout = 0xffe10003;
inline constexpr uint32_t kPenBadType = 0xffe10004;       // also: more than 20 recipients
inline constexpr uint32_t kPenNoData = 0xffe10005;
inline constexpr uint32_t kPenNoMemory = 0xffe10006;
inline constexpr uint32_t kPenTextTooLong = 0xffe10007;
inline constexpr uint32_t kPenInitFailed = 0xffe10009;
inline constexpr uint32_t kPenNoTcpIp = 0xffe1000a;
inline constexpr uint32_t kPenFailed = 0xffe1000b;        // also: not initialised

// Lock time-out of the configuration file, in milliseconds.
inline constexpr long kPenFileLockTimeoutMs = 60000;
// Records of one chain that penAddEventToQueue follows; a longer (or looping)
// chain is refused.
inline constexpr size_t kPenMaxChain = 4096;

}  // namespace vmr::notify
