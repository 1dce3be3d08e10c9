// The notification manager's exports: argument checks, then the configuration
// file, the event queue or the dial-up library.
#include "notify/herald.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "notify/event_queue.h"
#include "notify/herald_config.h"
#include "notify/notification_worker.h"
#include "notify/pen_records.h"
#include "notify/ringup.h"
#include "platform/machine_root.h"

namespace vmr::notify {
namespace {

// The library's state in this process. Exports hold the lifecycle lock shared;
// initialisation and close hold it alone.
struct Herald {
  std::shared_mutex lifecycle;
  bool initialised = false;
  std::unique_ptr<HeraldConfig> config;
  std::unique_ptr<EventQueue> events;
  std::unique_ptr<NotificationWorker> worker;
};

Herald& State() {
  static Herald* state = new Herald;  // never destroyed: the unload hook below uses it
  return *state;
}

// The TCP/IP stack is present when a TCP socket can be created.
bool TcpIpPresent() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool KnownType(uint32_t type) { return type == kPenTypeMail || type == kPenTypePager; }

// Starts the library when a process loads it, so that a client that never calls
// penInitLibrary finds it working; a start that fails here leaves it closed, and
// the client's own penInitLibrary tries again. A machine root that does not exist is
// not made here: a program that only loads the library (a test program listing its
// tests, on a machine the suite was never set up on) leaves nothing behind.
__attribute__((constructor)) void InitOnLoad() {
  std::error_code ec;
  if (!std::filesystem::exists(vmr::platform::MachineRoot(), ec)) return;
  penInitLibrary();
}

// Closes the library when a process unloads it without closing it first.
__attribute__((destructor)) void CloseOnUnload() { penCloseLibrary(); }

}  // namespace
}  // namespace vmr::notify

using namespace vmr::notify;

extern "C" uint32_t penInitLibrary(void) {
  Herald& h = State();
  std::unique_lock lock(h.lifecycle);
  if (h.initialised) return kPenOk;
  if (!TcpIpPresent()) return kPenNoTcpIp;
  auto file_lock = vmr::platform::Mutex::Create(kFileLockName);
  if (!file_lock) return kPenInitFailed;
  try {
    h.config = std::make_unique<HeraldConfig>(std::move(file_lock));
    h.events = std::make_unique<EventQueue>();
    h.worker = std::make_unique<NotificationWorker>(*h.events, *h.config);
  } catch (const std::bad_alloc&) {
    h.config.reset();
    h.events.reset();
    return kPenInitFailed;
  }
  if (!h.worker->Start()) {
    h.worker.reset();
    h.events.reset();
    h.config.reset();
    return kPenInitFailed;
  }
  h.initialised = true;
  return kPenOk;
}

extern "C" uint32_t penCloseLibrary(void) {
  Herald& h = State();
  std::unique_lock lock(h.lifecycle);
  if (!h.initialised) return kPenOk;
  h.worker->Stop();
  h.worker.reset();
  h.events.reset();
  h.config.reset();
  dialClose();
  h.initialised = false;
  return kPenOk;
}

extern "C" uint32_t penIsSocketLayerPresent(void) { return TcpIpPresent() ? kPenOk : kPenFailed; }

extern "C" uint32_t penAddEventToQueue(const PenEventRecord* first, uint32_t timeout_ms) {
  if (first == nullptr) return kPenMissingArgument;
  std::vector<QueuedEvent> copies;
  size_t length = 0;
  for (const PenEventRecord* r = first; r != nullptr; r = r->next) {
    if (++length > kPenMaxChain) return kPenFailed;
    if (std::memchr(r->text, '\0', sizeof r->text) == nullptr) return kPenTextTooLong;
  }
  try {
    copies.reserve(length);
    for (const PenEventRecord* r = first; r != nullptr; r = r->next) {
      QueuedEvent e;
      std::memcpy(e.text.data(), r->text, sizeof r->text);
      e.kind = r->kind;
      e.severity = r->severity;
      copies.push_back(e);
    }
  } catch (const std::bad_alloc&) {
    return kPenNoMemory;
  }
  Herald& h = State();
  std::shared_lock lock(h.lifecycle);
  if (!h.initialised) return kPenFailed;
  uint32_t status = h.events->Append(copies, static_cast<long>(timeout_ms));
  return status == kPenLockTimeout || status == kPenOk ? status : kPenFailed;
}

extern "C" uint32_t penQuerySettings(uint32_t type, void* buffer, uint32_t size) {
  if (buffer == nullptr) return kPenMissingArgument;
  Herald& h = State();
  std::shared_lock lock(h.lifecycle);
  if (!h.initialised) return kPenNoData;
  if (!KnownType(type)) return kPenBadType;
  if (size < HeraldConfig::SettingsSize(type)) return kPenBadSize;
  return h.config->QuerySettings(type, static_cast<uint8_t*>(buffer));
}

extern "C" uint32_t penSetSettings(uint32_t type, const void* buffer, uint32_t size) {
  if (buffer == nullptr) return kPenMissingArgument;
  Herald& h = State();
  std::shared_lock lock(h.lifecycle);
  if (!h.initialised) return kPenFailed;
  if (!KnownType(type)) return kPenBadType;
  // Only a whole record is taken: a smaller buffer would be read past its end.
  if (size != HeraldConfig::SettingsSize(type)) return kPenBadSize;
  return h.config->StoreSettings(type, static_cast<const uint8_t*>(buffer));
}

extern "C" uint32_t penQueryAbonents(void** array, uint32_t type, uint32_t* count) {
  Herald& h = State();
  std::shared_lock lock(h.lifecycle);
  if (!h.initialised) return kPenFailed;
  if (count == nullptr || array == nullptr) return kPenMissingArgument;
  if (!KnownType(type)) return kPenBadType;
  std::vector<uint8_t> entries;
  uint32_t n = 0;
  uint32_t status = h.config->QueryRecipients(type, &entries, &n);
  if (status != kPenOk) return status;
  void* out = nullptr;
  if (n > 0) {
    out = std::malloc(entries.size());
    if (out == nullptr) return kPenNoMemory;
    std::memcpy(out, entries.data(), entries.size());
  }
  *array = out;
  *count = n;
  return kPenOk;
}

extern "C" uint32_t penSetAbonents(const void* array, uint32_t type, uint32_t count) {
  Herald& h = State();
  std::shared_lock lock(h.lifecycle);
  if (!h.initialised) return kPenFailed;
  if (array == nullptr) return kPenMissingArgument;
  if (count > kMaxRecipients || !KnownType(type)) return kPenBadType;
  return h.config->StoreRecipients(type, static_cast<const uint8_t*>(array), count);
}

extern "C" uint32_t penIsRASInstalled(void) {
  return (dialIsRASInstalled() & 0xff) == 1 ? kPenOk : kPenFailed;
}

extern "C" uint32_t penGetRASEntries(DialEntryList* list) {
  if (list == nullptr) return kPenMissingArgument;
  return dialGetRASEntries(list) == kDialOk ? kPenOk : kPenFailed;
}

extern "C" uint32_t penCreate_ModifyRASEntry(uint32_t type, const char* entry) {
  uint32_t status;
  if (type == 1) {
    status = dialCreateRASEntry();
  } else if (type == 2) {
    if (entry == nullptr) return kPenMissingArgument;
    status = dialEditRASEntry(entry);
  } else {
    return kPenBadType;
  }
  return status == kDialOk ? kPenOk : kPenFailed;
}
