#include "console/app/data_folder.h"

#include <cstdlib>
#include <string>

namespace vmr::console {

std::filesystem::path ConsoleDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vmr";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/vmr";
}

std::vector<std::filesystem::path> ConsoleSearchFolders(const std::filesystem::path& service,
                                                        const std::filesystem::path& shipped,
                                                        const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> folders = {service};
  // A program that cannot tell its own place has no installation folder to look in.
  if (!shipped.empty()) folders.push_back(shipped);
  folders.push_back(folder);
  return folders;
}

}  // namespace vmr::console
