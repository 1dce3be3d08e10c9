// The test fixture's arraysvc keeps none of the test's descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::testing {
namespace {

// A descriptor left open across exec (as flock(1) leaves its lock to the command it
// runs) does not reach the service, which may outlive a killed test.
TEST(ArraySvcProcessTest, ServiceInheritsOnlyTheStandardDescriptors) {
  TempRoot root;
  const std::filesystem::path marker = root.path() / "held-by-the-test";
  const int fd = ::open(marker.c_str(), O_CREAT | O_RDWR, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  ArraySvcProcess svc;
  ASSERT_TRUE(svc.running());
  bool inherited = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(svc.pid()) + "/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == marker) inherited = true;
  }
  EXPECT_FALSE(inherited);
  ::close(fd);
}

}  // namespace
}  // namespace vmr::testing
