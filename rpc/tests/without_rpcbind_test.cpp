// cmdserver and evtsender on a machine where rpcbind does not run, as an administrator
// meets them who starts them before rpcbind: the command server says that rpcbind does
// not answer and how to start it, ends 1 and leaves no console table behind; the event
// sender started beside it says it waits for the command server, also when a table that
// an earlier command server left is there, and ends on a stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/machine_root.h"
#include "rpc/server/console_table.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/tests/daemons_machine.h"
#include "rpc/wire/portmap_registration.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::DaemonProcess;

std::unique_ptr<DaemonProcess> StartSaying(const std::string& program, const std::filesystem::path& said) {
  const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int own = ::dup(STDERR_FILENO);
  if (file >= 0) ::dup2(file, STDERR_FILENO);
  auto process = std::make_unique<DaemonProcess>(program);
  if (file >= 0) ::dup2(own, STDERR_FILENO);
  if (own >= 0) ::close(own);
  if (file >= 0) ::close(file);
  return process;
}

std::string Said(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WithoutRpcbind : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(RpcbindAnswers()) << "this test wants a machine without rpcbind (vmr-test-ns)";
    ASSERT_NO_FATAL_FAILURE(test::StartArrayServiceForDaemons(service_));
  }
  vmr::testing::TempRoot root_;
  std::unique_ptr<vmr::testing::ArraySvcProcess> service_;
};

TEST_F(WithoutRpcbind, TheCommandServerSaysSoAndLeavesNothingTheEventSenderWaitsForIt) {
  const auto cmdserver_said = root_.path() / "cmdserver.err";
  auto cmdserver = StartSaying("cmdserver", cmdserver_said);
  EXPECT_EQ(cmdserver->Wait(), 1);
  EXPECT_NE(Said(cmdserver_said).find("rpcbind does not answer on this host: start it"), std::string::npos)
      << Said(cmdserver_said);
  EXPECT_FALSE(std::filesystem::exists(platform::ObjectPath("shm", kConsoleBlockName)));
  EXPECT_FALSE(std::filesystem::exists(platform::ObjectPath("sem", kConsoleSemaphoreName)));

  // Also beside a table that an earlier command server left.
  for (const bool left_table : {false, true}) {
    SCOPED_TRACE(left_table ? "a table left behind" : "no table");
    uint32_t status = 0;
    std::unique_ptr<ConsoleTable> left;
    if (left_table) {
      left = ConsoleTable::Create(&status);
      ASSERT_TRUE(left);
    }
    const auto said = root_.path() / "evtsender.err";
    auto evtsender = StartSaying("evtsender", said);
    EXPECT_TRUE(evtsender->WaitUntil([&] {
      return Said(said).find("waiting up to") != std::string::npos;
    })) << Said(said);
    EXPECT_NE(Said(said).find("for the command server"), std::string::npos) << Said(said);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(evtsender->running());
    EXPECT_EQ(evtsender->Stop(), 0) << Said(said);  // stopped as asked
    EXPECT_NE(Said(said).find("stopped while waiting"), std::string::npos) << Said(said);
  }
}

}  // namespace
}  // namespace vmr::rpc
