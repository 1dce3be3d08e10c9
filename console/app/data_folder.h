// The console's data folder: its working directory, where it keeps its files (server
// list, defaults, performance settings, exports) and reads its catalogue, help file
// and splash picture. $XDG_DATA_HOME/vmr (~/.local/share/vmr), made on first run and
// seeded from the suite's shipped data (share/vmr beside the program's folder).
//
// What a caller may rely on: seeding copies only files that are missing, so what the
// user keeps or changed there stays; a file that cannot be copied is left out (the
// console then reads the shipped one through its search folders).
#pragma once

#include <filesystem>
#include <string_view>

namespace vmr::console {

// The shipped files a new data folder starts with.
inline constexpr std::string_view kSeededFiles[] = {"vxmgr.ems", "vxmgr.help", "vmr.bmp"};

std::filesystem::path ConsoleDataFolder();

// Copies each of kSeededFiles from `shipped` into `folder` where it is missing.
void SeedDataFolder(const std::filesystem::path& folder, const std::filesystem::path& shipped);

}  // namespace vmr::console
