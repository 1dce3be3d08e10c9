// The console's two record files. The defaults file ("vmr.dfl", 18 bytes) holds the
// five settings a new server list starts with. The server-list file ("VMR.DAT")
// holds the format version 4.1, the console settings, the login prompt's name and
// every server; it is written whole and replaced atomically, mode 0600.
//
// Both are read as files that may be damaged: only a regular file of bounded size is
// read (a pipe or a device under the name is refused without blocking), and a file
// that cannot be read whole is kept aside ("<name>.bad", a kept copy never replaced)
// before anything is written under its name, so that what the administrator set
// survives in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vmr::console {

struct StoreDefaults;

inline constexpr uint16_t kListMajor = 4;
inline constexpr uint16_t kListMinor = 1;
inline constexpr size_t kDefaultsFileSize = 18;
// The Preferences sheet's bounds on minutes (the ping interval from 1, the password
// cache from -1, "never expires").
inline constexpr int32_t kSettingMinutesMax = 999;

// True when each value lies where the Preferences sheet can put it.
bool SettingsInRange(const StoreDefaults& values);

// Reads the defaults; a missing or empty file gives the built-in ones. A damaged
// file (not 18 bytes, not a regular file, a value the Preferences sheet never
// writes) gives the built-in value for each value it cannot give, and is kept aside.
void ReadDefaultsFile(const std::string& path, StoreDefaults& defaults);
bool WriteDefaultsFile(const std::string& path, const StoreDefaults& defaults);

}  // namespace vmr::console
