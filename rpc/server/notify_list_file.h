// The notification list file "vxmgr.pls" in the array service's directory: 200-byte
// console entries back to back, at most 164 of them. Every change replaces the file
// whole through the temporary copy "vxmgr.ptm", in its writer's turn: under the lock
// "vxmgr.pls.lock" (waited for 5 s at most, then 0x30005), so that two writers at
// once (two command servers of one root, for a moment) lose no change.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "rpc/wire/console_address.h"

namespace vmr::rpc {

inline constexpr const char* kListFileName = "vxmgr.pls";
inline constexpr const char* kListTempName = "vxmgr.ptm";

class NotifyListFile {
 public:
  // The files of the service directory (see InServiceDirectory).
  explicit NotifyListFile(const std::string& service_directory);
  NotifyListFile(std::filesystem::path list, std::filesystem::path temp);

  // The entries in file order, at most 164; a trailing partial entry is ignored.
  // 0, 0x30005 when the file is missing, 0x30015 when it cannot be read.
  uint32_t Load(std::vector<NotifyEntryBytes>* records) const;
  // Adds the console under `name` unless it is listed already (then 0 without a
  // change); 0x30016 when the list is full, 0x30017 for a console without address
  // and host name, 0x30005 when the file cannot be written. Creates the file.
  uint32_t Append(const ConsoleAddr& console, const ServerName& name) const;
  // Removes the first entry that is the console (none: the file is rewritten
  // unchanged and 0 answered); 0x30005 when the file is missing or cannot be written.
  uint32_t Remove(const ConsoleAddr& console) const;

  const std::filesystem::path& path() const { return list_; }

 private:
  uint32_t ReadAll(std::vector<NotifyEntryBytes>* records, bool* missing) const;
  std::filesystem::path list_;
  std::filesystem::path temp_;
};

}  // namespace vmr::rpc
