// Fifty clients at once against the real service, some of them killed at random
// while they call: every call of a client that was left alone is answered correctly,
// and the service's descriptors and memory are the same after a second wave as after
// the first. Bounded: two waves of a few seconds each.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/tests/forked_service.h"
#include "api/vxm_client.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::api {
namespace {

constexpr int kClients = 50;
constexpr int kKilledPerWave = 10;
constexpr auto kWave = std::chrono::seconds(4);

// Exit codes of a client.
constexpr int kAllRight = 0;
constexpr int kNoConnection = 1;
constexpr int kFailedCall = 2;
constexpr int kWrongAnswer = 3;

struct Shared {
  std::atomic<uint32_t> stop{0};
  std::atomic<uint64_t> calls{0};
};

int RunClient(const Shared& shared, uint32_t expected_stamp) {
  if (vxmApiInitialize(4, nullptr, nullptr) != kStatusOk) return kNoConnection;
  auto& calls = const_cast<Shared&>(shared).calls;
  while (shared.stop.load() == 0) {
    uint32_t stamp = 0;
    const uint32_t status = vxmGetTimeStamp(0, &stamp);
    if (status != kStatusOk) return kFailedCall;
    if (stamp != expected_stamp) return kWrongAnswer;
    calls.fetch_add(1);
  }
  vxmApiTerminate();
  return kAllRight;
}

size_t OpenDescriptors(pid_t pid) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// What each descriptor of `pid` names, for a failure's message.
std::string DescriptorTargets(pid_t pid) {
  std::string list;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code link_ec;
    list += "\n  " + it->path().filename().string() + " -> " +
            std::filesystem::read_symlink(it->path(), link_ec).string();
  }
  return list;
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return -1;
}

class LoadTest : public ::testing::Test {
 protected:
  // One wave: every client calls until the wave ends; kKilledPerWave of them are
  // killed at random moments. Returns the calls made.
  uint64_t Wave(uint32_t expected_stamp, std::mt19937& random) {
    auto* shared = static_cast<Shared*>(::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                                               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(shared, MAP_FAILED);
    new (shared) Shared();
    std::vector<pid_t> clients;
    for (int i = 0; i < kClients; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) _exit(RunClient(*shared, expected_stamp));
      clients.push_back(pid);
    }
    std::set<pid_t> killed;
    std::uniform_int_distribution<int> which(0, kClients - 1);
    std::uniform_int_distribution<int> pause_ms(0, static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kWave).count() / kKilledPerWave));
    const auto end = std::chrono::steady_clock::now() + kWave;
    while (killed.size() < kKilledPerWave) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      const pid_t victim = clients[static_cast<size_t>(which(random))];
      if (killed.insert(victim).second) ::kill(victim, SIGKILL);
    }
    std::this_thread::sleep_until(end);
    shared->stop.store(1);
    for (pid_t pid : clients) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (killed.count(pid) != 0) continue;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kAllRight)
          << "a client left alone ended with "
          << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
          << " (1: no connection, 2: a failed call, 3: a wrong answer)";
    }
    const uint64_t calls = shared->calls.load();
    ::munmap(shared, sizeof(Shared));
    return calls;
  }

  testing::TempRoot root_;
  testing::ArraySvcProcess service_;
};

TEST_F(LoadTest, FiftyClientsSomeKilledAreAnsweredAndTheServiceStaysFlat) {
  ASSERT_TRUE(service_.running());
  const std::string stamp_answer = service_.Control("stamp");
  ASSERT_EQ(stamp_answer.rfind("ok ", 0), 0u) << stamp_answer;
  const uint32_t stamp = static_cast<uint32_t>(std::stoul(stamp_answer.substr(3)));
  const pid_t svc = service_.pid();
  const size_t descriptors = OpenDescriptors(svc);
  const std::string before = DescriptorTargets(svc);
  std::mt19937 random(20261212);

  // Connections of killed clients are dropped within the service's bounds.
  const auto settled = [&] {
    return test::WaitFor([&] { return OpenDescriptors(svc) <= descriptors; });
  };
  EXPECT_GT(Wave(stamp, random), 0u);
  EXPECT_TRUE(settled()) << OpenDescriptors(svc) << " descriptors, " << descriptors << " before:"
                         << before << "\nafter:" << DescriptorTargets(svc);
  [[maybe_unused]] const long resident = ResidentKb(svc);

  EXPECT_GT(Wave(stamp, random), 0u);
  EXPECT_TRUE(settled()) << OpenDescriptors(svc) << " descriptors, " << descriptors << " before:"
                         << before << "\nafter:" << DescriptorTargets(svc);
#if !defined(__SANITIZE_ADDRESS__)
  // The allocator may keep a little; a leak per call or per client shows as megabytes.
  EXPECT_LT(ResidentKb(svc) - resident, 1024) << resident << " kB after the first wave";
#endif
  EXPECT_EQ(service_.Control("ping"), "ok pong");
}

}  // namespace
}  // namespace vmr::api
