// The console's data folder: its working directory, where it keeps the files it
// writes (server list, defaults, performance settings, notification settings,
// exports). $XDG_DATA_HOME/vmr (~/.local/share/vmr), made on first run.
//
// What it ships with (its catalogue, help file and splash picture) it reads from the
// installation's data folder (share/vmr beside the program's folder), so that an
// upgraded installation's files are the ones used; the data folder holds no copy of
// them. Copies an older console put there are read only where the installation lacks
// the file, and are left as they are (the user may have changed them).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace vmr::console {

// The shipped files the console reads from the installation.
inline constexpr std::string_view kShippedFiles[] = {"vxmgr.ems", "vxmgr.help", "vmr.bmp"};

std::filesystem::path ConsoleDataFolder();

// Where the console looks for its catalogues and help file, in order: this machine's
// array service's folder (the message files its events name), the installation's
// data folder `shipped`, then the console's own `folder`.
std::vector<std::filesystem::path> ConsoleSearchFolders(const std::filesystem::path& service,
                                                        const std::filesystem::path& shipped,
                                                        const std::filesystem::path& folder);

}  // namespace vmr::console
