/*
 * Loads the notification library by name, resolves its functions into member pointers, and wraps
 * each one in a method that returns true only when the library answers kPenOk. The constructor
 * binds and initialises the library, and usable_ becomes 1 only when every function resolved and
 * init_ succeeded. Each public method that calls the library tests usable_ first, except
 * IsSocketLayerPresent. Recipient edits read the whole mail list through query_abonents_, change a
 * copy, and write it back with set_abonents_. Lists that the library returns are released with
 * std::free once they are copied.
 */
#include "console/core/events/herald_link.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "notify/pen_records.h"
#include "platform/bytes.h"

namespace vmr::console {
namespace {

using notify::kMailRecipientSize;
using notify::kMailSettingsSize;
using notify::kMrAddress;
using notify::kMrAddressSize;
using notify::kPenOk;
using notify::kPenTypeMail;

// Time-out for the event queue's lock when the console queues a record.
constexpr uint32_t kQueueTimeoutMs = 3000;
// penCreate_ModifyRASEntry's types.
constexpr uint32_t kCreateEntry = 1;
constexpr uint32_t kEditEntry = 2;

// Writes the library's raw result only when the caller passed a status pointer. Each wrapper calls
// this right after its library call, so a wrapper that returns false before calling leaves status
// untouched.
void Report(uint32_t* status, uint32_t result) {
  if (status != nullptr) *status = result;
}

// Fn is deduced from the member pointer, so the looked-up symbol gets that export's type. The
// result tells whether the name resolved; a missing name leaves the pointer null.
template <typename Fn>
bool Bind(const platform::Library& library, const char* name, Fn* out) {
  *out = library.Function<Fn>(name);
  return *out != nullptr;
}

}  // namespace

RHeraldLink* theHeraldLink = nullptr;

RHeraldLink::RHeraldLink(const std::string& library_name) {
  library_ = platform::Library::Load(library_name);
  // Without the library every pointer stays null and usable_ stays 0, so each wrapper returns
  // false.
  if (!library_) return;
  // In this order; the first missing name leaves the binding unusable.
  if (!Bind(*library_, "penInitLibrary", &init_) || !Bind(*library_, "penCloseLibrary", &close_) ||
      !Bind(*library_, "penCreate_ModifyRASEntry", &create_modify_ras_entry_) ||
      !Bind(*library_, "penQuerySettings", &query_settings_) ||
      !Bind(*library_, "penQueryAbonents", &query_abonents_) ||
      !Bind(*library_, "penSetAbonents", &set_abonents_) ||
      !Bind(*library_, "penSetSettings", &set_settings_) ||
      !Bind(*library_, "penAddEventToQueue", &add_event_to_queue_) ||
      !Bind(*library_, "penIsRASInstalled", &is_ras_installed_) ||
      !Bind(*library_, "penGetRASEntries", &get_ras_entries_) ||
      !Bind(*library_, "penIsSocketLayerPresent", &is_socket_layer_present_)) {
    return;
  }
  // Only a successful penInitLibrary makes the binding usable. A failed init still leaves the
  // library loaded and every pointer bound, so IsSocketLayerPresent, which ignores usable_, can
  // still answer.
  usable_ = init_() == kPenOk ? 1 : 0;
}

RHeraldLink::~RHeraldLink() { Unbind(); }

void RHeraldLink::Unbind() {
  // close_ is called only after init_ succeeded, so each successful initialisation gets one close.
  // A second Unbind, such as the destructor's after an explicit call, finds usable_ at 0 and only
  // resets state that is already empty.
  if (usable_) close_();
  usable_ = 0;
  library_.reset();
  is_socket_layer_present_ = nullptr;
}

bool RHeraldLink::CreateModifyRasEntry(uint32_t* status) {
  if (!usable_ || !IsDialUpInstalled()) return false;
  // With kCreateEntry and no name, the library is asked for a new entry. The named variant below
  // passes kEditEntry and refuses a null or empty name.
  uint32_t result = create_modify_ras_entry_(kCreateEntry, nullptr);
  Report(status, result);
  return result == kPenOk;
}

bool RHeraldLink::CreateModifyRasEntryNamed(const char* entry, uint32_t* status) {
  if (!usable_ || entry == nullptr || entry[0] == '\0' || !IsDialUpInstalled()) return false;
  uint32_t result = create_modify_ras_entry_(kEditEntry, entry);
  Report(status, result);
  return result == kPenOk;
}

bool RHeraldLink::QuerySettings(uint8_t* settings, uint32_t* status) {
  if (!usable_) return false;
  uint32_t result = query_settings_(kPenTypeMail, settings, kMailSettingsSize);
  Report(status, result);
  return result == kPenOk;
}

bool RHeraldLink::SetSettings(const uint8_t* settings, uint32_t* status) {
  if (!usable_) return false;
  uint32_t result = set_settings_(kPenTypeMail, settings, kMailSettingsSize);
  Report(status, result);
  return result == kPenOk;
}

bool RHeraldLink::GetRecipientCount(uint32_t* count, uint32_t* status) {
  if (!usable_) return false;
  void* array = nullptr;
  uint32_t n = 0;
  // The count arrives with a full copy of the list. That copy is freed at once, whether or not the
  // query succeeded, and count is written only on success.
  uint32_t result = query_abonents_(&array, kPenTypeMail, &n);
  Report(status, result);
  std::free(array);  // the library allocates from the heap it shares with the console
  if (result != kPenOk) return false;
  if (count != nullptr) *count = n;
  return true;
}

bool RHeraldLink::GetRecipients(uint8_t* buffer, size_t buffer_size, uint32_t* status) {
  if (!usable_ || buffer == nullptr) return false;
  void* array = nullptr;
  uint32_t n = 0;
  uint32_t result = query_abonents_(&array, kPenTypeMail, &n);
  Report(status, result);
  // With n recipients the buffer needs n × kMailRecipientSize bytes. A smaller buffer gets nothing
  // copied and false, even though status already holds kPenOk.
  bool ok = result == kPenOk && buffer_size >= static_cast<size_t>(n) * kMailRecipientSize;
  if (ok && n > 0) std::memcpy(buffer, array, static_cast<size_t>(n) * kMailRecipientSize);
  std::free(array);
  return ok;
}

bool RHeraldLink::ReadRecipients(size_t extra, std::unique_ptr<uint8_t[]>* buffer,
                                 uint32_t* count, uint32_t* status) {
  void* array = nullptr;
  uint32_t n = 0;
  // Callers test usable_ before this. On failure it reports status and frees whatever the library
  // returned; on success status is left for the caller's write call to set.
  uint32_t result = query_abonents_(&array, kPenTypeMail, &n);
  if (result != kPenOk) {
    Report(status, result);
    std::free(array);
    return false;
  }
  // Never empty, so that a list with no recipients left is still a buffer.
  buffer->reset(new uint8_t[(n + extra + 1) * kMailRecipientSize]());
  // The zero-filled buffer holds n + extra + 1 records. With 3 recipients and extra 1 it has room
  // for 5, and records 0 to 2 are copied from the library.
  if (n > 0) std::memcpy(buffer->get(), array, static_cast<size_t>(n) * kMailRecipientSize);
  std::free(array);
  *count = n;
  return true;
}

bool RHeraldLink::AddRecipient(const uint8_t* recipient, uint32_t* status) {
  if (!usable_ || recipient == nullptr) return false;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t count = 0;
  if (!ReadRecipients(1, &buffer, &count, status)) return false;
  // The new record goes into slot count, just past the copied ones, and the list is written back
  // with one more entry. For example, 3 stored recipients give a write of 4.
  std::memcpy(buffer.get() + static_cast<size_t>(count) * kMailRecipientSize, recipient,
              kMailRecipientSize);
  uint32_t result = set_abonents_(buffer.get(), kPenTypeMail, count + 1);
  Report(status, result);
  return result == kPenOk;
}

bool RHeraldLink::RemoveRecipient(const char* address, uint32_t* status) {
  if (!usable_ || address == nullptr) return false;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t count = 0;
  if (!ReadRecipients(0, &buffer, &count, status) || count == 0) return false;
  uint32_t kept = 0;
  // Compacts in place: matching records are skipped, and each kept record moves down to slot kept.
  // With addresses A, B, a and address "a", both A and a are dropped, B moves to slot 0, and one
  // record is written back.
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* record = buffer.get() + static_cast<size_t>(i) * kMailRecipientSize;
    std::string stored = platform::LoadText(record + kMrAddress, kMrAddressSize);
    if (::strcasecmp(stored.c_str(), address) == 0) continue;
    if (kept != i) {
      std::memmove(buffer.get() + static_cast<size_t>(kept) * kMailRecipientSize, record,
                   kMailRecipientSize);
    }
    ++kept;
  }
  if (kept == count) return false;  // no such recipient: nothing to write
  uint32_t result = set_abonents_(buffer.get(), kPenTypeMail, kept);
  Report(status, result);
  return result == kPenOk;
}

bool RHeraldLink::QueueRecord(const PenEventRecord& record, uint32_t* status) {
  // QueueEvent and QueueControl both end here, after their own usable_ check.
  uint32_t result = add_event_to_queue_(&record, kQueueTimeoutMs);
  Report(status, result);
  return result == kPenOk;
}

bool RHeraldLink::QueueEvent(std::string_view text, uint8_t severity_mask, uint32_t* status) {
  if (!usable_) return false;
  PenEventRecord record{};
  // The record is value-initialised, so text shorter than the field is followed by zeros. Longer
  // text is cut at the field's size.
  std::memcpy(record.text, text.data(), std::min(text.size(), sizeof record.text));
  record.kind = notify::kEventKindNotify;
  record.severity = severity_mask;
  record.next = nullptr;
  return QueueRecord(record, status);
}

bool RHeraldLink::QueueControl(uint8_t code, uint32_t* status) {
  if (!usable_) return false;
  PenEventRecord record{};
  record.kind = notify::kEventKindControl;
  // A control record carries its code in the severity field and has no text.
  record.severity = code;
  record.next = nullptr;
  return QueueRecord(record, status);
}

bool RHeraldLink::IsDialUpInstalled() {
  if (!usable_) return false;
  // Each dial-up wrapper asks this first, so each of their calls also makes one penIsRASInstalled
  // call.
  return is_ras_installed_() == kPenOk;
}

bool RHeraldLink::GetRasEntryCount(uint32_t* count, uint32_t* entry_size, uint32_t* status) {
  if (!usable_ || !IsDialUpInstalled()) return false;
  DialEntryList list{};
  // The library fills count, entry_size and an entries block. Only the two counts are returned
  // here, and the block is freed.
  uint32_t result = get_ras_entries_(&list);
  Report(status, result);
  if (result != kPenOk) return false;
  if (count != nullptr) *count = list.count;
  if (entry_size != nullptr) *entry_size = list.entry_size;
  std::free(list.entries);
  return true;
}

bool RHeraldLink::GetRasEntries(uint8_t* buffer, size_t buffer_length, uint32_t* status) {
  if (!usable_ || buffer == nullptr || !IsDialUpInstalled()) return false;
  DialEntryList list{};
  uint32_t result = get_ras_entries_(&list);
  Report(status, result);
  if (result != kPenOk) return false;
  // The needed length is count × entry_size as the library reports them; for example, 4 entries of
  // 32 bytes need 128. The entries are freed whether or not they were copied.
  const size_t size = static_cast<size_t>(list.count) * list.entry_size;
  bool ok = buffer_length >= size;
  if (ok && size > 0) std::memcpy(buffer, list.entries, size);
  std::free(list.entries);
  return ok;
}

bool RHeraldLink::IsSocketLayerPresent() {
  // Tests the library and this pointer rather than usable_, so it can answer after a failed init.
  // Unbind nulls the pointer, so afterwards this returns false.
  if (!library_ || is_socket_layer_present_ == nullptr) return false;
  return is_socket_layer_present_() == kPenOk;
}

}  // namespace vmr::console
