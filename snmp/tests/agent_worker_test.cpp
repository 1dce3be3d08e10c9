// The agent's worker thread over the real agent library and a real arraysvc: an owner
// that ends while the thread waits inside the agent on a stopped service takes the
// thread with it, so that nothing runs in the agent once its host has gone.
#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "snmp/hosting/agent_worker.h"
#include "snmp/mib_oid.h"
#include "snmp/ticks.h"
#include "testing/arraysvc_process.h"
#include "testing/suite_folders.h"
#include "testing/temp_root.h"

namespace vmr::snmp {
namespace {

constexpr auto kLimit = std::chrono::seconds(60);  // a guard against a hung test

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task :
       std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Polls until `done` holds; false when it still does not after kLimit.
template <typename Done>
bool PollUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The state letter of a process ("T" once it has stopped).
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

class AgentWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_ = std::make_unique<vmr::testing::ArraySvcProcess>();
    ASSERT_TRUE(svc_->running());
    std::string error;
    host_ = ExtensionHost::Load((vmr::testing::SuiteLibraryFolder() / "libvmrmib.so").string(),
                                &error);
    ASSERT_TRUE(host_) << error;
  }

  void TearDown() override {
    if (svc_) svc_->Kill(SIGCONT);
  }

  // The service stopped (all of it, not just asked to).
  void StopService() {
    svc_->Kill(SIGSTOP);
    ASSERT_TRUE(PollUntil([&] { return ProcessState(svc_->pid()) == 'T'; }));
  }

  std::unique_ptr<AgentWorker> StartWorker() {
    // A short budget: the host's wait is not what is tested.
    return AgentWorker::Start(host_, TickCount(), std::chrono::milliseconds(300));
  }

  vmr::testing::TempRoot root_;
  std::unique_ptr<vmr::testing::ArraySvcProcess> svc_;
  std::shared_ptr<ExtensionHost> host_;
};

TEST_F(AgentWorkerTest, EndsItsThreadWhileACallWaitsOnAStoppedService) {
  std::unique_ptr<AgentWorker> worker = StartWorker();
  ASSERT_TRUE(worker);
  ASSERT_TRUE(PollUntil([&] { return worker->state() != AgentWorker::State::kStarting; }));
  ASSERT_EQ(worker->state(), AgentWorker::State::kReady);

  ASSERT_NO_FATAL_FAILURE(StopService());
  // A live statistic comes from the service: the call goes to the worker, which waits
  // inside the agent for the stopped service long after the host gave up on it.
  Oid live = kViewOid;
  live.insert(live.end(), {16, 1, 1, 2, 1});
  EXPECT_EQ(worker->Query(VMR_PDU_GET, live).status, VMR_SNMP_GEN_ERR);
  const size_t threads = ThreadCount();
  worker.reset();
  // The worker's thread has left the agent, and the agent ended with its host: its
  // event thread is gone too.
  EXPECT_TRUE(PollUntil([&] { return ThreadCount() == threads - 2; }))
      << "the worker's thread was left inside the agent, or the agent did not end";

  // Once the service goes on, the agent starts again for a new owner.
  svc_->Kill(SIGCONT);
  worker = StartWorker();
  ASSERT_TRUE(worker);
  ASSERT_TRUE(PollUntil([&] { return worker->state() != AgentWorker::State::kStarting; }));
  EXPECT_EQ(worker->state(), AgentWorker::State::kReady);
  EXPECT_EQ(worker->Query(VMR_PDU_GET, live).status, VMR_SNMP_NO_ERROR);
}

// The same while the agent starts: it waits for the stopped service to register it.
TEST_F(AgentWorkerTest, EndsItsThreadWhileTheAgentWaitsToStart) {
  ASSERT_NO_FATAL_FAILURE(StopService());
  const size_t threads = ThreadCount();
  std::unique_ptr<AgentWorker> worker = StartWorker();
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->state(), AgentWorker::State::kStarting);
  worker.reset();
  EXPECT_TRUE(PollUntil([&] { return ThreadCount() == threads; }))
      << "the worker's thread was left inside the agent";
}

}  // namespace
}  // namespace vmr::snmp
