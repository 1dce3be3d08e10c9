/*
 * Finds the library and data folders from the program's own folder, through relative paths that
 * the build may set. Each result is empty when the program folder is unknown.
 */
#include "platform/install_layout.h"

#include "platform/src/program_folder.h"

// The layout below the prefix, as the build states it (GNU install folders).
#ifndef VMR_BIN_TO_LIBRARY
#define VMR_BIN_TO_LIBRARY "../lib/vmr"
#endif
#ifndef VMR_BIN_TO_DATA
#define VMR_BIN_TO_DATA "../share/vmr"
#endif

namespace vmr::platform {
namespace {

std::filesystem::path Beside(const std::filesystem::path& folder, const char* relative) {
  if (folder.empty()) return {};
  // For example, "/usr/bin" with "../lib/vmr" gives "/usr/lib/vmr".
  return (folder / relative).lexically_normal();
}

}  // namespace

std::filesystem::path ProgramFolder() { return detail::ProgramFolder(); }

std::filesystem::path LibraryFolder() { return Beside(ProgramFolder(), VMR_BIN_TO_LIBRARY); }

std::filesystem::path DataFolder() { return Beside(ProgramFolder(), VMR_BIN_TO_DATA); }

std::filesystem::path DataFolderOf(const std::filesystem::path& program) {
  // A relative program path gives an empty path and is not resolved against the working folder.
  if (!program.is_absolute()) return {};
  return Beside(program.parent_path(), VMR_BIN_TO_DATA);
}

}  // namespace vmr::platform
