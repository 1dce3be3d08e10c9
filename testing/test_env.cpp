// Linked into every test program: gives the tests the suite's folders and the source
// tree through the environment before any test or fixture runs:
//   VMR_BIN_DIR   the programs (build/bin; $VMR_TEST_PREFIX/bin when that is set)
//   VMR_LIB_DIR   the suite's shared libraries (<bin>/../lib/vmr)
//   VMR_DATA_DIR  the suite's data (<bin>/../share/vmr)
//   VMR_TEST_SOURCE_DIR  the source tree
// VMR_TEST_PREFIX names an installed tree (cmake --install, with its DESTDIR): the
// tests then run the installed programs. Otherwise a folder the caller set is kept.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    const char* prefix = std::getenv("VMR_TEST_PREFIX");
    const bool installed = prefix != nullptr && *prefix != '\0';
    if (installed) {
      setenv("VMR_BIN_DIR", (std::filesystem::path(prefix) / VMR_INSTALL_BINDIR).c_str(), 1);
    } else {
      setenv("VMR_BIN_DIR", VMR_BIN_DIR_DEFAULT, 0);
    }
    const std::filesystem::path bin = std::getenv("VMR_BIN_DIR");
    setenv("VMR_LIB_DIR", (bin / VMR_BIN_TO_LIBRARY).lexically_normal().c_str(), installed);
    setenv("VMR_DATA_DIR", (bin / VMR_BIN_TO_DATA).lexically_normal().c_str(), installed);
    setenv("VMR_TEST_SOURCE_DIR", VMR_TEST_SOURCE_DIR_DEFAULT, 0);
  }
};

const TestEnvironment kTestEnvironment;

}  // namespace
