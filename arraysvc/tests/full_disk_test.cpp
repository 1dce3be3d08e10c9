// The service on a nearly full disk, where its journal still grows but its whole
// configuration can no longer be written: every event it answered survives a kill -9.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "arraysvc/config_json.h"
#include "arraysvc/tests/test_support.h"
#include "testing/arraysvc_process.h"
#include "testing/suite_folders.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

// Fills the file system of `folder` up to the last byte, then frees `room` bytes.
void FillUpBut(const std::filesystem::path& folder, off_t room) {
  const std::filesystem::path filler = folder / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ASSERT_EQ(::ftruncate(fd, size > room ? size - room : 0), 0);
  ::close(fd);
}

// True when this process has mounts of its own, which no other process sees.
bool OwnMounts() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Mounts a file system of 1 MiB at `folder`.
void MountSmallDisk(const std::filesystem::path& folder) {
  ASSERT_EQ(::mount("vmr-arraysvc", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0) << std::strerror(errno);
}

std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FullDisk, EveryAnsweredEventSurvivesAKillWhenOnlyTheJournalCanBeWritten) {
  if (!OwnMounts()) GTEST_SKIP() << "no mount namespace of its own can be made: " << std::strerror(errno);
  vmr::testing::TempRoot root;
  const std::filesystem::path disk = root.path() / "disk";
  std::filesystem::create_directories(disk);
  ASSERT_NO_FATAL_FAILURE(MountSmallDisk(disk));
  vmr::testing::ArraySvcProcess::Options options = vmr::testing::ArraySvcProcess::Quiet();
  options.config = disk / "arraysvc.json";
  {
    // A whole file far larger than the room left below (a long description makes it so).
    std::ifstream in(DefaultConfigPath());
    nlohmann::json doc = nlohmann::json::parse(in);
    doc["arrays"][0]["description"] = std::string(200000, 'd');
    std::ofstream(options.config) << doc.dump(2);
  }

  std::vector<uint32_t> answered;
  {
    vmr::testing::ArraySvcProcess service(options);
    ASSERT_TRUE(service.running());
    // Room for the journal's lines, none for a new copy of the whole file.
    FillUpBut(disk, 64 << 10);
    // Spread over more than a second, so that the whole file's turns come while they go.
    for (int i = 0; i < 150; ++i) {
      const std::string answer = service.Control("raise-event 12 1 3");
      ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
      answered.push_back(static_cast<uint32_t>(std::stoul(answer.substr(3))));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    service.Kill(SIGKILL);
    service.Stop();
  }
  std::filesystem::remove(disk / "filler");
  {
    vmr::testing::ArraySvcProcess restarted(options);
    ASSERT_TRUE(restarted.running());
    EXPECT_EQ(restarted.Stop(), 0);
  }
  std::string error;
  const std::optional<Model> model = LoadModel(options.config, &error);
  ASSERT_TRUE(model) << error;
  std::vector<uint32_t> logged;  // the events' numbers: a record's number is one past its event's
  for (const LogRecord& r : model->server_log) logged.push_back(r.number - 1);
  for (uint32_t number : answered)
    EXPECT_NE(std::find(logged.begin(), logged.end(), number), logged.end()) << "event " << number << " lost";
  ::umount2(disk.c_str(), MNT_DETACH);
}

// A first start on a full disk, with a configuration the service cannot load: it fails,
// leaves no part of a copy and loses nothing; the next one, with room, puts the sample
// in place and keeps the broken copy aside.
TEST(FullDisk, AFirstStartThatCannotWriteLeavesNoPartOfACopyAndTheNextOneMakesIt) {
  if (!OwnMounts()) GTEST_SKIP() << "no mount namespace of its own can be made: " << std::strerror(errno);
  vmr::testing::TempRoot root;
  ASSERT_NO_FATAL_FAILURE(MountSmallDisk(root.path()));
  const std::filesystem::path config = root.path() / "arraysvc.json";
  const std::string shipped = FileText(DefaultConfigPath());
  const std::string broken = shipped.substr(0, 5000);
  std::ofstream(config) << broken;
  ASSERT_NO_FATAL_FAILURE(FillUpBut(root.path(), 4096));
  const std::string first_start = "timeout 20 '" + vmr::testing::SuiteProgram("arraysvc").string() +
                                  "' --first-config '" + DefaultConfigPath().string() + "'";
  const int full = std::system(first_start.c_str());
  EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 1) << full;
  for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "filler" || name == "arraysvc.json" || name == "arraysvc.json.bad") << name << " left";
    if (name != "filler") {
      EXPECT_EQ(FileText(entry.path()), broken) << name;
    }
  }
  std::filesystem::remove(root.path() / "filler");
  const int roomy = std::system(first_start.c_str());
  EXPECT_TRUE(WIFEXITED(roomy) && WEXITSTATUS(roomy) == 0) << roomy;
  EXPECT_EQ(FileText(config), shipped);
  EXPECT_EQ(FileText(config.string() + ".bad"), broken);
  ::umount2(root.path().c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace vmr::arraysvc::test
