// The console's binding to the notification manager, libherald.so, loaded by name at
// run time so that the console still runs without it. One instance, created by the
// data store at start-up and reached through theHeraldLink.
//
// What a caller may rely on: when the library is missing, lacks an export or does
// not initialise, the binding is unusable and every wrapper returns false without
// calling anything (IsSocketLayerPresent needs only the library). Otherwise each
// wrapper returns true on success and, where it has a status pointer that is not
// null, stores the library's raw result there once the library was called. Records
// are the byte layouts of notify/pen_records.h; the settings and recipient type is
// always mail. Not thread-safe: the console calls it from its user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "notify/herald.h"
#include "platform/library.h"

namespace vmr::console {

class RHeraldLink {
 public:
  // Loads the library, binds its eleven functions and initialises it.
  explicit RHeraldLink(const std::string& library_name = "herald");
  ~RHeraldLink();  // Unbind()
  RHeraldLink(const RHeraldLink&) = delete;
  RHeraldLink& operator=(const RHeraldLink&) = delete;

  // Closes and releases the library; the binding is unusable afterwards.
  void Unbind();
  bool IsUsable() const { return usable_; }

  bool CreateModifyRasEntry(uint32_t* status);
  bool CreateModifyRasEntryNamed(const char* entry, uint32_t* status);
  // A buffer of kMailSettingsSize bytes.
  bool QuerySettings(uint8_t* settings, uint32_t* status);
  bool SetSettings(const uint8_t* settings, uint32_t* status);
  bool GetRecipientCount(uint32_t* count, uint32_t* status);
  // Copies count × kMailRecipientSize bytes; false when the buffer is smaller.
  bool GetRecipients(uint8_t* buffer, size_t buffer_size, uint32_t* status);
  // A record of kMailRecipientSize bytes, appended to the stored list.
  bool AddRecipient(const uint8_t* recipient, uint32_t* status);
  // Removes every recipient whose address equals `address` regardless of case and
  // writes back the ones kept; false (nothing written) when none matches.
  bool RemoveRecipient(const char* address, uint32_t* status);
  // The text's first 512 bytes are passed whole; it must end within them.
  bool QueueEvent(std::string_view text, uint8_t severity_mask, uint32_t* status);
  bool QueueControl(uint8_t code, uint32_t* status);
  bool IsDialUpInstalled();
  bool GetRasEntryCount(uint32_t* count, uint32_t* entry_size, uint32_t* status);
  bool GetRasEntries(uint8_t* buffer, size_t buffer_length, uint32_t* status);
  bool IsSocketLayerPresent();

 private:
  // Reads all mail recipients into a buffer with room for `extra` more.
  bool ReadRecipients(size_t extra, std::unique_ptr<uint8_t[]>* buffer, uint32_t* count,
                      uint32_t* status);
  bool QueueRecord(const PenEventRecord& record, uint32_t* status);

  decltype(&penInitLibrary) init_ = nullptr;
  decltype(&penCloseLibrary) close_ = nullptr;
  decltype(&penCreate_ModifyRASEntry) create_modify_ras_entry_ = nullptr;
  decltype(&penQuerySettings) query_settings_ = nullptr;
  decltype(&penQueryAbonents) query_abonents_ = nullptr;
  decltype(&penSetAbonents) set_abonents_ = nullptr;
  decltype(&penSetSettings) set_settings_ = nullptr;
  decltype(&penAddEventToQueue) add_event_to_queue_ = nullptr;
  decltype(&penIsRASInstalled) is_ras_installed_ = nullptr;
  decltype(&penGetRASEntries) get_ras_entries_ = nullptr;
  decltype(&penIsSocketLayerPresent) is_socket_layer_present_ = nullptr;
  uint32_t usable_ = 0;
  std::unique_ptr<platform::Library> library_;
};

// The console's one binding (nullptr until the data store creates it).
extern RHeraldLink* theHeraldLink;

}  // namespace vmr::console
