#include "console/core/files/server_list_file.h"

#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "platform/persist/record_file.h"

namespace vmr::console {

using persist::RecordFile;

void ReadDefaultsFile(const std::string& path, StoreDefaults& defaults) {
  StoreDefaults builtin;
  defaults = builtin;
  if (!RecordFile::Exists(path)) return;
  auto f = RecordFile::Open(path, 0600);
  if (!f || f->IsEmpty()) return;
  StoreDefaults read;
  if (f->Read(read.severity_mask) && f->Read(read.notification) && f->Read(read.start_hidden) &&
      f->Read(read.ping_minutes) && f->Read(read.password_cache_minutes)) {
    defaults = read;
  }
}

bool WriteDefaultsFile(const std::string& path, const StoreDefaults& defaults) {
  auto f = RecordFile::Open(path, 0600);
  if (!f) return false;
  f->Erase();
  f->Write(defaults.severity_mask);
  f->Write(defaults.notification);
  f->Write(defaults.start_hidden);
  f->Write(defaults.ping_minutes);
  f->Write(defaults.password_cache_minutes);
  return f->Flush();
}

uint32_t RDataStore::ReadServerList() {
  auto f = RecordFile::Open(FilePath(file_name_), 0600);
  if (!f) return kStatusBadServerList;
  if (f->IsEmpty()) return kStatusOk;
  uint16_t major = 0, minor = 0;
  if (!f->Read(major) || !f->Read(minor) || major != kListMajor || minor != kListMinor) {
    return kStatusBadServerList;
  }
  // A file cut short inside the settings leaves the missing ones at their defaults.
  int32_t cache, ping;
  uint32_t notification, hidden;
  int16_t mask;
  if (f->Read(cache)) settings_.password_cache_minutes = cache;
  ping = defaults_.ping_minutes;
  if (!f->Read(ping)) ping = defaults_.ping_minutes;
  if (f->Read(notification)) settings_.notification = notification;
  if (f->Read(mask)) settings_.severity_mask = mask;
  ping_minutes_ = ping > 0 ? ping : defaults_.ping_minutes;
  if (f->Read(hidden)) settings_.start_hidden = hidden;
  if (options_.local_only || f->Remaining() == 0) return kStatusOk;

  std::string name;
  RSystemDictionary* systems = Systems();
  if (!f->ReadString(name, 4096) || !systems || !systems->Restore(*f)) {
    if (systems) systems->Clear();
    return kStatusBadServerList;
  }
  bool keys_ok = true;
  systems->ForEach([&](RElement& e) {
    if (e.Key().Element() != 1 || e.Key().System() <= 0) keys_ok = false;
  });
  if (!keys_ok) {
    systems->Clear();
    return kStatusBadServerList;
  }
  login_prompt_.SetName(name);
  return kStatusOk;
}

bool RDataStore::WriteServerList() {
  if (list_unwritable_) return false;
  auto f = RecordFile::Open(FilePath(file_name_), 0600);
  if (!f) return false;
  // Written whole: a shorter list leaves no tail of the old one behind.
  f->Erase();
  f->Write(kListMajor);
  f->Write(kListMinor);
  f->Write(settings_.password_cache_minutes);
  f->Write(ping_minutes_);
  f->Write(settings_.notification);
  f->Write(settings_.severity_mask);
  f->Write(settings_.start_hidden);
  WriteDefaultsFile(FilePath(kDefaultsFile), defaults_);
  if (!options_.local_only) {
    f->WriteString(login_prompt_.Name());
    if (RSystemDictionary* systems = Systems()) {
      systems->Save(*f);
    } else {
      f->Write(uint32_t{0});
    }
  }
  return f->Flush();
}

}  // namespace vmr::console
