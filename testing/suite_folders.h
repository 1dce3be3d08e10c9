// Where a test or a benchmark finds the suite's programs, shared libraries and data.
//
// The harness is built into the same tree as the programs (<tree>/bin), so it finds
// them by the rule the programs themselves use (platform/install_layout.h): from its
// own folder. A variable only overrides that, for an installed tree under test:
// VMR_BIN_DIR names the programs' folder, VMR_LIB_DIR and VMR_DATA_DIR the libraries'
// and the data's (each else beside VMR_BIN_DIR as the layout places them).
//
// What a caller may rely on: the paths are absolute and lexically normal, whether or
// not anything was set beforehand.
#pragma once

#include <filesystem>
#include <string>

namespace vmr::testing {

std::filesystem::path SuiteProgramFolder();
std::filesystem::path SuiteLibraryFolder();
std::filesystem::path SuiteDataFolder();

// SuiteProgramFolder() / program.
std::filesystem::path SuiteProgram(const std::string& program);

}  // namespace vmr::testing
