#include "console/core/files/server_list_file.h"

#include <cerrno>
#include <vector>

#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "console/core/files/unsaved_file.h"
#include "platform/atomic_file.h"
#include "platform/persist/record_file.h"

namespace vmr::console {

using persist::RecordFile;

namespace {

// Longer than any list of servers a console keeps; a longer file is damaged.
constexpr size_t kListFileMax = 16 * 1024 * 1024;
// More than a defaults file ever holds, so that one byte too many is seen.
constexpr size_t kDefaultsFileMax = 4096;

constexpr uint16_t kSeverityBits = 0x0F;
constexpr uint32_t kNotificationBits = 0x1F;

bool MinutesInRange(int32_t minutes, int32_t low) {
  return minutes >= low && minutes <= kSettingMinutesMax;
}

}  // namespace

bool SettingsInRange(const StoreDefaults& v) {
  return (v.severity_mask == -1 || (static_cast<uint16_t>(v.severity_mask) & ~kSeverityBits) == 0) &&
         (v.notification & ~kNotificationBits) == 0 && v.start_hidden <= 1 &&
         MinutesInRange(v.ping_minutes, 1) && MinutesInRange(v.password_cache_minutes, -1);
}

void ReadDefaultsFile(const std::string& path, StoreDefaults& defaults) {
  const StoreDefaults builtin;
  defaults = builtin;
  std::string bytes;
  const int error = platform::ReadWholeFile(path, kDefaultsFileMax, &bytes);
  if (error == ENOENT || (error == 0 && bytes.empty())) return;
  bool damaged = error != 0 || bytes.size() != kDefaultsFileSize;
  auto f = RecordFile::InMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  StoreDefaults read;
  if (!f->Read(read.severity_mask) || !f->Read(read.notification) || !f->Read(read.start_hidden) ||
      !f->Read(read.ping_minutes) || !f->Read(read.password_cache_minutes)) {
    damaged = true;
  } else {
    // Each value in its range is taken; any other keeps the built-in one.
    const auto take = [&](auto field) {
      StoreDefaults probe = builtin;
      probe.*field = read.*field;
      if (SettingsInRange(probe)) {
        defaults.*field = read.*field;
      } else {
        damaged = true;
      }
    };
    take(&StoreDefaults::severity_mask);
    take(&StoreDefaults::notification);
    take(&StoreDefaults::start_hidden);
    take(&StoreDefaults::ping_minutes);
    take(&StoreDefaults::password_cache_minutes);
  }
  // Rewritten at exit from what could be taken: the damaged file goes aside first.
  if (damaged) platform::KeepDamagedAside(path);
}

bool WriteDefaultsFile(const std::string& path, const StoreDefaults& defaults) {
  int error = 0;
  auto f = RecordFile::Open(path, 0600, RecordFile::kDefaultMaxFile, &error);
  if (f) {
    f->Erase();
    f->Write(defaults.severity_mask);
    f->Write(defaults.notification);
    f->Write(defaults.start_hidden);
    f->Write(defaults.ping_minutes);
    f->Write(defaults.password_cache_minutes);
    if (f->Flush()) return true;
    error = errno;
  }
  ReportUnsavedFile("The default settings", path, error);
  return false;
}

uint32_t RDataStore::ReadServerList() {
  int error = 0;
  auto f = RecordFile::Open(FilePath(file_name_), 0600, kListFileMax, &error);
  if (!f) {
    // A file that is there but is no list (a folder, a pipe, one far too long) is
    // invalid; one that cannot be read or made (a folder the console may not write,
    // a read-only or full file system) is said as such, with the reason.
    list_open_error_ = error;
    const bool invalid = error == EINVAL || error == EISDIR || error == EFBIG || error == ELOOP;
    return invalid ? kStatusBadServerList : kStatusServerListNotOpened;
  }
  if (f->IsEmpty()) return kStatusOk;
  uint16_t major = 0, minor = 0;
  if (!f->Read(major) || !f->Read(minor) || major != kListMajor || minor != kListMinor) {
    return kStatusBadServerList;
  }
  // A file cut short inside the settings leaves the missing ones at their defaults.
  int32_t cache, ping;
  uint32_t notification, hidden;
  int16_t mask;
  // A value the Preferences sheet never writes takes the default as well.
  const auto in_range = [](auto field, auto value) {
    StoreDefaults probe;
    probe.*field = value;
    return SettingsInRange(probe);
  };
  if (f->Read(cache) && in_range(&StoreDefaults::password_cache_minutes, cache)) {
    settings_.password_cache_minutes = cache;
  }
  if (!f->Read(ping) || !in_range(&StoreDefaults::ping_minutes, ping)) ping = defaults_.ping_minutes;
  if (f->Read(notification) && in_range(&StoreDefaults::notification, notification)) {
    settings_.notification = notification;
  }
  if (f->Read(mask) && in_range(&StoreDefaults::severity_mask, mask)) {
    settings_.severity_mask = mask;
  }
  ping_minutes_ = ping;
  if (f->Read(hidden) && in_range(&StoreDefaults::start_hidden, hidden)) {
    settings_.start_hidden = hidden;
  }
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
  int error = 0;
  auto f = RecordFile::Open(FilePath(file_name_), 0600, RecordFile::kDefaultMaxFile, &error);
  if (!f) {
    ReportUnsavedFile("The server list and its settings", FilePath(file_name_), error);
    return false;
  }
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
  if (f->Flush()) return true;
  ReportUnsavedFile("The server list and its settings", FilePath(file_name_), errno);
  return false;
}

}  // namespace vmr::console
