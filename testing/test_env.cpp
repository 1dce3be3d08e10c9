// Linked into every test program: gives the tests the build's program folder and the
// source tree through the environment (VMR_BIN_DIR, VMR_TEST_SOURCE_DIR), unless
// the caller set them already, before any test or fixture runs.
#include <cstdlib>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("VMR_BIN_DIR", VMR_BIN_DIR_DEFAULT, 0);
    setenv("VMR_TEST_SOURCE_DIR", VMR_TEST_SOURCE_DIR_DEFAULT, 0);
  }
};

const TestEnvironment kTestEnvironment;

}  // namespace
