// The console's two record files. The defaults file ("vmr.dfl", 18 bytes) holds the
// five settings a new server list starts with. The server-list file ("VMR.DAT")
// holds the format version 4.1, the console settings, the login prompt's name and
// every server; it is written whole and replaced atomically, mode 0600.
#pragma once

#include <string>

namespace vmr::console {

struct StoreDefaults;

inline constexpr uint16_t kListMajor = 4;
inline constexpr uint16_t kListMinor = 1;
inline constexpr size_t kDefaultsFileSize = 18;

// Reads the defaults; a missing, empty or short file gives the built-in ones.
void ReadDefaultsFile(const std::string& path, StoreDefaults& defaults);
bool WriteDefaultsFile(const std::string& path, const StoreDefaults& defaults);

}  // namespace vmr::console
