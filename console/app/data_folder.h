// The console's data folder: its working directory, where it keeps the files it
// writes (server list, defaults, performance settings, notification settings,
// exports). $XDG_DATA_HOME/vmr (~/.local/share/vmr), made on first run. Without HOME
// the home folder is the password database's; never a folder every user shares.
//
// The folder is used only when the user owns it and no other user may write it:
// whoever else could write it could plant the files the console reads or swap those
// it writes (a root console writing into a stranger's folder). The check is made on
// the folder the process has entered, so a folder swapped after it is never used.
//
// What it ships with (its catalogue, help file and splash picture) it reads from the
// installation's data folder (share/vmr beside the program's folder), so that an
// upgraded installation's files are the ones used; the data folder holds no copy of
// them. Copies an older console put there are read only where the installation lacks
// the file, and are left as they are (the user may have changed them).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::console {

// The shipped files the console reads from the installation.
inline constexpr std::string_view kShippedFiles[] = {"vxmgr.ems", "vxmgr.help", "vmr.bmp"};

// Empty when no home folder is known.
std::filesystem::path ConsoleDataFolder();

// Makes `folder` (mode 0700 for what it makes) and enters it (the working directory).
// Empty on success; otherwise the reason it cannot be used, naming the folder.
std::string EnterDataFolder(const std::filesystem::path& folder);

// Where the console looks for its catalogues and help file, in order: this machine's
// array service's folder (the message files its events name), the installation's
// data folder `shipped`, then the console's own `folder`.
std::vector<std::filesystem::path> ConsoleSearchFolders(const std::filesystem::path& service,
                                                        const std::filesystem::path& shipped,
                                                        const std::filesystem::path& folder);

}  // namespace vmr::console
