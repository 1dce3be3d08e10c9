/*
 * Resolves the suite's program, library and data folders. A non-empty variable wins and is made
 * absolute. Otherwise the library and data folders sit beside VMR_BIN_DIR, at the offset the
 * install layout puts between them and the program folder. Failing both, the layout's own folder
 * is used.
 */
#include "testing/suite_folders.h"

#include <cstdlib>
#include <string>

#include "platform/install_layout.h"

namespace vmr::testing {
namespace {

namespace fs = std::filesystem;

// The variable's folder, made absolute; empty when it is not set.
fs::path FromVariable(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so setting a variable to "" clears an override.
  if (value == nullptr || *value == '\0') return {};
  return fs::absolute(value).lexically_normal();
}

// `relative_to_bin` is where the layout puts the folder beside bin/ ("../lib/vmr").
fs::path Folder(const char* variable, const fs::path& own, const fs::path& relative_to_bin) {
  if (fs::path set = FromVariable(variable); !set.empty()) return set;
  if (fs::path bin = FromVariable("VMR_BIN_DIR"); !bin.empty()) {
    return (bin / relative_to_bin).lexically_normal();
  }
  return own;
}

// For example, program folder /t/bin and library /t/lib/vmr give ../lib/vmr, so
// VMR_BIN_DIR=/stage/usr/bin yields /stage/usr/lib/vmr.
fs::path RelativeToBin(const fs::path& folder) {
  return folder.lexically_relative(platform::ProgramFolder());
}

}  // namespace

fs::path SuiteProgramFolder() {
  if (fs::path set = FromVariable("VMR_BIN_DIR"); !set.empty()) return set;
  return platform::ProgramFolder();
}

fs::path SuiteLibraryFolder() {
  const fs::path own = platform::LibraryFolder();
  return Folder("VMR_LIB_DIR", own, RelativeToBin(own));
}

fs::path SuiteDataFolder() {
  const fs::path own = platform::DataFolder();
  return Folder("VMR_DATA_DIR", own, RelativeToBin(own));
}

fs::path SuiteProgram(const std::string& program) { return SuiteProgramFolder() / program; }

}  // namespace vmr::testing
