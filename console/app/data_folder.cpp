#include "console/app/data_folder.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace vmr::console {

std::filesystem::path ConsoleDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vmr";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/vmr";
}

void SeedDataFolder(const std::filesystem::path& folder, const std::filesystem::path& shipped) {
  if (shipped.empty()) return;
  for (std::string_view name : kSeededFiles) {
    const std::filesystem::path from = shipped / std::string(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(from, ec)) continue;
    std::filesystem::copy_file(from, folder / std::string(name),
                               std::filesystem::copy_options::skip_existing, ec);
  }
}

}  // namespace vmr::console
