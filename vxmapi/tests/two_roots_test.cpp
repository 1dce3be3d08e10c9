// Two machine roots on one host, each with its array service and command server: the
// host's rpcbind names one command server, the root's that started first. The library
// of the other root reaches its own root's command server for this machine's own
// server, never the one rpcbind names: its access password and its cehed-access
// changes never reach the other root, even where both roots have the same password.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "api/service_records.h"
#include "console/core/sessions/api_binding.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "platform/window_endpoint.h"
#include "rpc/server/command_server_place.h"
#include "rpc/server/password_file.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/station/tconf_client.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/portmap_registration.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

constexpr const char* kPassword = "Apass7";

std::string ServiceDirectory() {
  return (platform::MachineRoot() / std::string(api::kServiceDirName)).string();
}

// The cehed-access flag of the command server at `port` on this host; -1 when it
// does not answer.
int FlagAt(uint16_t port) {
  auto client = rpc::TconfClient::OpenLoopback(port, std::chrono::seconds(5));
  if (!client) return -1;
  uint16_t flag = 0;
  if (!client->GuestManagement(rpc::CallerSession{}, rpc::kGuestQuery, &flag).ok()) return -1;
  return flag;
}

TEST(TwoRootsOnOneHost, TheOwnServerIsThisRootsCommandServerNotTheOneRpcbindNames) {
  ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
  ::signal(SIGPIPE, SIG_IGN);

  // Root B, started first: its command server holds rpcbind's registration. Its
  // password is the same as A's, so a password sent there would be taken.
  vmr::testing::TempRoot root_b;
  vmr::testing::ArraySvcProcess svc_b;
  ASSERT_TRUE(svc_b.running());
  ASSERT_TRUE(rpc::WritePasswordFile(rpc::PasswordFilePath(ServiceDirectory()), kPassword));
  rpc::test::DaemonProcess cmdserver_b("cmdserver");
  ASSERT_TRUE(cmdserver_b.WaitUntil([] { return rpc::test::Registered(rpc::kTconfProgram); }));
  const uint16_t port_b = rpc::MappedPort(rpc::kTconfProgram, rpc::kTconfVersion);
  ASSERT_NE(port_b, 0);

  {
    // Root A: its command server stands by; the console's library works under it.
    vmr::testing::TempRoot root_a;
    vmr::testing::ArraySvcProcess svc_a;
    ASSERT_TRUE(svc_a.running());
    const std::string directory_a = ServiceDirectory();
    ASSERT_TRUE(rpc::WritePasswordFile(rpc::PasswordFilePath(directory_a), kPassword));
    rpc::test::DaemonProcess cmdserver_a("cmdserver");
    ASSERT_TRUE(cmdserver_a.WaitUntil([&] { return rpc::CommandServerPortOfRoot(directory_a) != 0; }))
        << "root A's command server did not say where it answers";
    const uint16_t port_a = rpc::CommandServerPortOfRoot(directory_a);
    ASSERT_NE(port_a, port_b);
    EXPECT_EQ(rpc::MappedPort(rpc::kTconfProgram, rpc::kTconfVersion), port_b);
    rpc::test::DaemonProcess cmdrelay_a("cmdrelay");
    ASSERT_TRUE(cmdrelay_a.WaitUntil([] {
      return platform::FindWindow(std::string(rpc::relay::kWindowClass),
                                  std::string(rpc::relay::kWindowTitle)) != platform::kNoWindow;
    }));

    VxmApiBinding binding;
    ASSERT_EQ(binding.Bind(), VxmApiBinding::kBound);
    const VxmEntryPoints& api = binding.Entries();
    uint16_t major = kConsoleApiMajor, minor = kConsoleApiMinor;
    ASSERT_EQ(api.vxmApiInitialize(kConsoleInitFlags, &major, &minor, nullptr, nullptr), 0u);
    uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
    platform::StoreText(open, 8, "TCP");
    platform::StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, "localhost");
    VxmSessionRecord session{};
    ASSERT_EQ(api.rmOpenSession(open, &session), 0u);
    uint8_t login[VXM_LOGIN_RECORD_SIZE] = {};
    platform::StoreU16(login, 1);
    platform::StoreU16(login + 2, 6);
    platform::StoreText(login + 4, 64, "CEHED ");
    uint32_t handle = 0;
    ASSERT_EQ(api.rmServerLogin(session, &handle, login), 0u);

    uint32_t flag = 0xffff;
    EXPECT_EQ(api.rmGuestManagement(session, handle, rpc::kGuestQuery, &flag), 0u);
    EXPECT_EQ(flag, 1u);
    ASSERT_EQ(api.rmSetReadWritePrivilege(session, handle, kPassword), 0u);
    flag = 0xffff;
    EXPECT_EQ(api.rmGuestManagement(session, handle, rpc::kGuestDisable, &flag), 0u);
    EXPECT_EQ(flag, 0u);
    // Root A's command server changed; root B's did not.
    EXPECT_EQ(FlagAt(port_a), 0);
    EXPECT_EQ(FlagAt(port_b), 1);
    flag = 0xffff;
    EXPECT_EQ(api.rmGuestManagement(session, handle, rpc::kGuestQuery, &flag), 0u);
    EXPECT_EQ(flag, 0u);

    // Root A's command server gone: nothing of root B's is asked or changed instead.
    cmdserver_a.Stop();
    flag = 0xffff;
    EXPECT_EQ(api.rmGuestManagement(session, handle, rpc::kGuestEnable, &flag), 0x20007u);
    EXPECT_EQ(flag, 0xffffu);
    EXPECT_EQ(FlagAt(port_b), 1);
    api.rmServerLogout(session, handle);
    api.rmCloseSession(session);
    api.vxmApiTerminate();
  }
}

}  // namespace
}  // namespace vmr::console
