// Two machine roots on one host, each with its array service and command server: the
// host's rpcbind names one command server, the root's that started first. The library
// of the other root reaches its own root's command server for this machine's own
// server, never the one rpcbind names: its access password and its cehed-access
// changes never reach the other root, even where both roots have the same password.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "api/service_records.h"
#include "console/core/sessions/api_binding.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "platform/src/process_identity.h"
#include "platform/tests/test_util.h"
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

// The console's library with a CEHED session to this machine's own server.
class OwnServerSession {
 public:
  // Fatal failures when the library cannot be loaded or the session had.
  void Open() {
    ASSERT_EQ(binding_.Bind(), VxmApiBinding::kBound);
    uint16_t major = kConsoleApiMajor, minor = kConsoleApiMinor;
    ASSERT_EQ(api().vxmApiInitialize(kConsoleInitFlags, &major, &minor, nullptr, nullptr), 0u);
    initialised_ = true;
    uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
    platform::StoreText(open, 8, "TCP");
    platform::StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, "localhost");
    ASSERT_EQ(api().rmOpenSession(open, &session), 0u);
    uint8_t login[VXM_LOGIN_RECORD_SIZE] = {};
    platform::StoreU16(login, 1);
    platform::StoreU16(login + 2, 6);
    platform::StoreText(login + 4, 64, "CEHED ");
    ASSERT_EQ(api().rmServerLogin(session, &handle, login), 0u);
  }
  ~OwnServerSession() {
    if (handle != 0) api().rmServerLogout(session, handle);
    if (!initialised_) return;
    api().rmCloseSession(session);
    api().vxmApiTerminate();
  }
  const VxmEntryPoints& api() const { return binding_.Entries(); }

  VxmSessionRecord session{};
  uint32_t handle = 0;

 private:
  VxmApiBinding binding_;
  bool initialised_ = false;
};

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

    OwnServerSession own;
    ASSERT_NO_FATAL_FAILURE(own.Open());
    const VxmEntryPoints& api = own.api();
    const VxmSessionRecord& session = own.session;
    const uint32_t handle = own.handle;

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

    // Started again while root B's still holds rpcbind: root A's is reached once more.
    rpc::test::DaemonProcess again_a("cmdserver");
    ASSERT_TRUE(again_a.WaitUntil([&] { return rpc::CommandServerPortOfRoot(directory_a) != 0; }));
    flag = 0xffff;
    EXPECT_EQ(api.rmGuestManagement(session, handle, rpc::kGuestDisable, &flag), 0u);
    EXPECT_EQ(FlagAt(rpc::CommandServerPortOfRoot(directory_a)), 0);
    EXPECT_EQ(FlagAt(port_b), 1);
  }
}

// What a member of the root's group does to collect the access password: it listens
// on a port of its own and lays a place file naming that port (and a live process of
// its own) over the command server's. The library sends nothing there, and the
// command server lays its own file again.
// Exit codes: 0 nothing connected before the parent closed `done`; 1 something did.
int ForgePlaceAndListen(const std::string& service_directory, int ready, int done) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 10;
  }
  const std::string line = std::to_string(ntohs(address.sin_port)) + " " + std::to_string(::getpid()) +
                           " " + std::to_string(platform::detail::ProcessStartTicks(::getpid())) + "\n";
  const std::string forged = service_directory + "/forged.port";
  const std::string place = service_directory + "/" + rpc::kCommandServerPlaceName;
  const int fd = ::open(forged.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 11;
  ::close(fd);
  if (::rename(forged.c_str(), place.c_str()) != 0) return 12;
  if (::write(ready, "r", 1) != 1) return 13;
  pollfd waits[2] = {{listener, POLLIN, 0}, {done, POLLIN, 0}};
  if (::poll(waits, 2, 60'000) <= 0) return 14;
  return (waits[0].revents & POLLIN) != 0 ? 1 : 0;
}

TEST(OwnCommandServer, APlaceFileAMemberLaysNeverReceivesThePassword) {
  ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
  ::signal(SIGPIPE, SIG_IGN);
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess svc;
  ASSERT_TRUE(svc.running());
  const std::string directory = ServiceDirectory();
  ASSERT_TRUE(rpc::WritePasswordFile(rpc::PasswordFilePath(directory), kPassword));
  rpc::test::DaemonProcess cmdserver("cmdserver");
  ASSERT_TRUE(cmdserver.WaitUntil([&] { return rpc::CommandServerPortOfRoot(directory) != 0; }));
  const uint16_t port = rpc::CommandServerPortOfRoot(directory);

  // The member: not the root's owner, in the root's group, which may write its folders.
  ASSERT_EQ(::chmod(root.path().c_str(), 0750), 0);
  struct stat root_stat {};
  ASSERT_EQ(::stat(root.path().c_str(), &root_stat), 0);
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t member = platform::test::ForkChildAs(platform::test::kNobody, root_stat.st_gid, [&] {
    ::close(done[1]);
    return ForgePlaceAndListen(directory, ready[1], done[0]);
  });
  ::close(ready[1]);
  ::close(done[0]);
  char said = 0;
  if (::read(ready[0], &said, 1) != 1) {
    FAIL() << "the member could not lay its place file: " << platform::test::WaitChild(member);
  }
  ::close(ready[0]);

  OwnServerSession own;
  ASSERT_NO_FATAL_FAILURE(own.Open());
  const VxmEntryPoints& api = own.api();
  const VxmSessionRecord& session = own.session;
  const uint32_t handle = own.handle;
  ASSERT_EQ(api.rmSetReadWritePrivilege(session, handle, kPassword), 0u);

  // The change is refused: this root's command server is not reached. Nor is its flag
  // made up from the file's say.
  uint32_t flag = 0xffff;
  EXPECT_EQ(api.rmGuestManagement(session, handle, rpc::kGuestDisable, &flag), 0x20007u);
  EXPECT_EQ(flag, 0xffffu);
  EXPECT_EQ(api.rmGuestManagement(session, handle, rpc::kGuestQuery, &flag), 0x20007u);
  EXPECT_EQ(flag, 0xffffu);
  EXPECT_EQ(FlagAt(port), 1);
  ::close(done[1]);
  EXPECT_EQ(platform::test::WaitChild(member), 0) << "the library connected to the member's port";

  // The command server lays its own again, as it does when its file was removed.
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "the file removed" : "the member's file");
    if (removed) std::filesystem::remove(std::filesystem::path(directory) / rpc::kCommandServerPlaceName);
    ASSERT_TRUE(cmdserver.WaitUntil([&] { return rpc::CommandServerPortOfRoot(directory) == port; }));
    EXPECT_EQ(api.rmGuestManagement(session, handle, rpc::kGuestDisable, &flag), 0u);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(api.rmGuestManagement(session, handle, rpc::kGuestEnable, &flag), 0u);
  }
}

}  // namespace
}  // namespace vmr::console
