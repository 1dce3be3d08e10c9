// The test fixture's arraysvc keeps none of the test's descriptors and does not
// outlive the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// True while `pid` is a process that has not ended (a zombie has).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  return stat >> pid_field >> name >> state && state != "Z" && state != "X";
}

// A test process killed with SIGKILL (ctest's time-out, or by hand) runs no
// destructor; the service it started must end all the same.
TEST(ArraySvcProcessTest, ServiceEndsWhenTheTestProcessIsKilled) {
  TempRoot root;
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t test_process = ::fork();
  ASSERT_GE(test_process, 0);
  if (test_process == 0) {
    ::close(report[0]);
    ArraySvcProcess svc;
    const pid_t pid = svc.running() ? svc.pid() : -1;
    (void)!::write(report[1], &pid, sizeof pid);
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t service = -1;
  ASSERT_EQ(::read(report[0], &service, sizeof service), static_cast<ssize_t>(sizeof service));
  ::close(report[0]);
  ASSERT_GT(service, 0) << "arraysvc did not start in the test process";
  ASSERT_TRUE(Alive(service));

  ::kill(test_process, SIGKILL);
  ::waitpid(test_process, nullptr, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Alive(service) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(Alive(service)) << "arraysvc " << service << " outlived the killed test";
  if (Alive(service)) ::kill(service, SIGKILL);
}

}  // namespace
}  // namespace vmr::testing
