// Internal: the folder of the running program, where a library or a program named
// without a path is looked for first; empty when the system does not tell.
#pragma once

#include <filesystem>
#include <system_error>

namespace vmr::platform::detail {

inline std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace vmr::platform::detail
