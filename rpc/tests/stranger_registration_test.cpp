// A local user the machine root does not admit registers TCONF or TEV with this host's
// rpcbind before the suite's program starts, and answers there as the program would.
// The real cmdserver and evtrelay, run as the superuser, remove that registration and
// take it, saying whose it was: the SUPERUSER logon and the events reach them, and the
// stranger gets no call. A copy running as a member of the root's group, which may not
// remove it, refuses to stand by for it and says so. Two admitted command servers keep
// to one holder while rpcbind loses every registration again and again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <grp.h>
#include <rpc/pmap_clnt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/machine_root.h"
#include "platform/window_endpoint.h"
#include "rpc/server/event_sender.h"
#include "rpc/server/password_file.h"
#include "rpc/station/event_slots.h"
#include "rpc/station/tconf_client.h"
#include "rpc/station/tev_registration.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/tests/daemons_machine.h"
#include "rpc/tests/rpc_test_support.h"
#include "rpc/tests/stranger_registration.h"
#include "rpc/wire/portmap_registration.h"
#include "rpc/wire/portmap_registration_owner.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/tev_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/scoped_environment.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::DaemonProcess;
using test::StrangerRegistration;

// `program` started with its standard error into `said`.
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

// Whom rpcbind names as the owner of version 1 of `program`; "" when nobody.
std::string OwnerOf(uint32_t program) {
  std::optional<std::string> owner;
  EXPECT_TRUE(RegistrationOwner(program, 1, &owner)) << "rpcbind did not answer its dump";
  return owner.value_or("");
}

class StrangerRegistrationTest : public vmr::testing::RpcbindTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RpcbindTest::SetUp());
    ASSERT_EQ(::geteuid(), 0u) << "this test plays a stranger and a member: run it as root";
    pmap_unset(kTconfProgram, kTconfVersion);
    pmap_unset(kTevProgram, kTevVersion);
  }
  vmr::testing::TempRoot root_;
};

TEST_F(StrangerRegistrationTest, TheCommandServerRemovesAStrangersRegistrationAndTheLogonReachesIt) {
  std::unique_ptr<vmr::testing::ArraySvcProcess> service;
  ASSERT_NO_FATAL_FAILURE(test::StartArrayServiceForDaemons(service));
  std::string service_dir;
  ASSERT_NO_FATAL_FAILURE(test::InitialiseClientLibrary(&service_dir));
  ASSERT_TRUE(WritePasswordFile(PasswordFilePath(service_dir), "Secret7"));
  StrangerRegistration stranger(kTconfProgram);
  ASSERT_NE(stranger.port(), 0) << "the stranger could not register";
  ASSERT_EQ(OwnerOf(kTconfProgram), std::to_string(test::kStrangerUid));

  const auto said = root_.path() / "cmdserver.err";
  auto cmdserver = StartSaying("cmdserver", said);
  ASSERT_TRUE(cmdserver->WaitUntil([&] {
    const uint16_t now = MappedPort(kTconfProgram, kTconfVersion);
    return now != 0 && now != stranger.port();
  })) << "cmdserver left the stranger's registration: " << Said(said);
  EXPECT_EQ(OwnerOf(kTconfProgram), "superuser");
  EXPECT_NE(Said(said).find("removed TCONF's registration with rpcbind that user 65534"), std::string::npos)
      << Said(said);

  auto client = TconfClient::Open("127.0.0.1", std::chrono::seconds(25));
  ASSERT_TRUE(client);
  CallerSession caller = test::Caller("server-one", 7);
  const uint16_t seed = DrawCallSeed();
  LoginText login = test::Login("SUPERUSER", "Secret7", seed);
  uint32_t key = 0;
  EXPECT_TRUE(client->Logon(caller, &login, seed, test::Console("127.0.0.1").Bytes(), &key).ok());
  EXPECT_EQ(stranger.Calls(), 0) << "a call reached the stranger";
  client.reset();
  EXPECT_EQ(cmdserver->Stop(), 0);
  api::vxmApiTerminate();
}

TEST_F(StrangerRegistrationTest, TheEventRelayRemovesAStrangersRegistration) {
  StrangerRegistration stranger(kTevProgram);
  ASSERT_NE(stranger.port(), 0) << "the stranger could not register";
  const auto said = root_.path() / "evtrelay.err";
  auto relay = StartSaying("evtrelay", said);
  ASSERT_TRUE(relay->WaitUntil([&] {
    const uint16_t now = MappedTevPort();
    return now != 0 && now != stranger.port() && TevAnswersAt(now);
  })) << "evtrelay left the stranger's registration: " << Said(said);
  EXPECT_EQ(OwnerOf(kTevProgram), "superuser");
  EXPECT_NE(Said(said).find("removed TEV's registration with rpcbind that user 65534"), std::string::npos)
      << Said(said);

  // A window of this root stands in for the console; an event sent to this host as an
  // event sender sends it reaches that window, and none reaches the stranger.
  platform::WindowHandle window = platform::kNoWindow;
  ASSERT_TRUE(relay->WaitUntil([&] {
    window = platform::FindWindow(std::string(event_slots::kWindowClass), std::string(event_slots::kWindowTitle));
    return window != platform::kNoWindow;
  }));
  const uint32_t event_message = platform::RegisterWindowMessage(event_slots::kEventMessageName);
  int events = 0;
  auto console = platform::WindowEndpoint::Create("TestConsole", "console", [&](const platform::WindowMessage& m) {
    if (m.message == event_message) ++events;
    return int64_t{0};
  });
  ASSERT_TRUE(console);
  int64_t answer = -1;
  ASSERT_EQ(platform::SendMessage(window, platform::RegisterWindowMessage(event_slots::kRegisterMessageName), 0,
                                  static_cast<int64_t>(console->handle()), 5000, &answer),
            platform::kWindowOk);
  EXPECT_EQ(answer, event_slots::kRegisterHeld);
  uint8_t record[kTevRecordSize] = {};
  EXPECT_EQ(SendToConsole("127.0.0.1", record, std::chrono::seconds(10)), Delivery::kDelivered);
  for (int i = 0; i < 200 && events == 0; ++i) {
    while (console->DispatchOne()) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(events, 1);
  EXPECT_EQ(stranger.Calls(), 0) << "an event reached the stranger";
  EXPECT_EQ(relay->Stop(), 0);
}

// A copy that runs as a member of the root's group may not remove the stranger's
// registration: it does not stand by for it (it is refused, with the owner named),
// while an admitted user's registration that answers is stood by for.
TEST_F(StrangerRegistrationTest, AMemberRefusesAStrangersRegistrationAndStandsByForAnAdmittedOne) {
  struct stat root {};
  ASSERT_EQ(::stat(platform::MachineRoot().c_str(), &root), 0);
  struct Case {
    const char* what;
    bool stranger;
    PortmapRegistration::State state;
  } cases[] = {{"a stranger's", true, PortmapRegistration::State::kRefused},
               {"the superuser's", false, PortmapRegistration::State::kStandby}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrangerRegistration holding(kTevProgram, c.stranger ? test::kStrangerUid : 0,
                                 c.stranger ? test::kStrangerGid : 0);
    ASSERT_NE(holding.port(), 0);
    const uint16_t holder = MappedTevPort();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t member = ::fork();
    if (member == 0) {
      const gid_t groups[] = {root.st_gid};
      if (::setgroups(1, groups) != 0 || ::setgid(root.st_gid) != 0 || ::setuid(4242) != 0) _exit(2);
      TevRegistration registration(1);  // a port of its own; nothing need answer there
      const auto change = registration.Check();
      const int answer[3] = {static_cast<int>(registration.state()), static_cast<int>(change),
                             registration.holder()};
      (void)!::write(pipe_fds[1], answer, sizeof answer);
      _exit(0);
    }
    ::close(pipe_fds[1]);
    int answer[3] = {-1, -1, -1};
    EXPECT_EQ(::read(pipe_fds[0], answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
    ::close(pipe_fds[0]);
    ::waitpid(member, nullptr, 0);
    EXPECT_EQ(answer[0], static_cast<int>(c.state));
    EXPECT_EQ(answer[2], holder);
    if (c.stranger) {
      EXPECT_EQ(answer[1], static_cast<int>(PortmapRegistration::Change::kRefused));
    }
    EXPECT_EQ(MappedTevPort(), holder) << "the member moved the registration";
    EXPECT_EQ(holding.Calls(), 0);
    pmap_unset(kTevProgram, kTevVersion);
  }
}

// The real event relay run as a member of the root's group, which may not remove the
// stranger's registration: it says so naming the owner, answers its console that the
// registration is refused (with the owner's uid), and the stranger keeps it.
TEST_F(StrangerRegistrationTest, AMembersEventRelayRefusesAStrangersRegistrationAndTellsItsConsole) {
  // The member is a user the system counts in the root's group (the files it makes are
  // judged by their owner): the root is given the primary group of the system's
  // "daemon" user, before anything is made in it.
  const struct passwd* member = ::getpwnam("daemon");
  ASSERT_NE(member, nullptr) << "no user \"daemon\" to play a member";
  const uid_t member_uid = member->pw_uid;
  const gid_t member_gid = member->pw_gid;
  ASSERT_EQ(::chown(platform::MachineRoot().c_str(), 0, member_gid), 0);
  struct stat root {};
  ASSERT_EQ(::stat(platform::MachineRoot().c_str(), &root), 0);
  ASSERT_EQ(::chmod(platform::MachineRoot().c_str(), 0770), 0);
  StrangerRegistration stranger(kTevProgram);
  ASSERT_NE(stranger.port(), 0);
  // The console's window first: the root's folders are made as a console of the root's
  // owner makes them, and the member's relay finds them.
  auto console = platform::WindowEndpoint::Create("TestConsole", "console",
                                                  [](const platform::WindowMessage&) { return int64_t{0}; });
  ASSERT_TRUE(console);
  const auto said = root_.path() / "evtrelay.err";
  const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int own = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  DaemonProcess relay("evtrelay", {"/usr/bin/setpriv", "--reuid=" + std::to_string(member_uid),
                                   "--regid=" + std::to_string(member_gid), "--clear-groups"});
  ::dup2(own, STDERR_FILENO);
  ::close(own);
  ::close(file);
  platform::WindowHandle window = platform::kNoWindow;
  ASSERT_TRUE(relay.WaitUntil([&] {
    window = platform::FindWindow(std::string(event_slots::kWindowClass), std::string(event_slots::kWindowTitle));
    return window != platform::kNoWindow;
  })) << Said(said);
  int64_t answer = -1;
  ASSERT_EQ(platform::SendMessage(window, platform::RegisterWindowMessage(event_slots::kRegisterMessageName), 0,
                                  static_cast<int64_t>(console->handle()), 5000, &answer),
            platform::kWindowOk);
  EXPECT_TRUE(event_slots::IsRefusedAnswer(answer)) << answer;
  uint32_t owner = 0;
  EXPECT_TRUE(event_slots::RefusedOwner(answer, &owner));
  EXPECT_EQ(owner, test::kStrangerUid);
  EXPECT_NE(Said(said).find("TEV's registration with rpcbind is held by user 65534"), std::string::npos)
      << Said(said);
  EXPECT_EQ(MappedTevPort(), stranger.port());
  EXPECT_EQ(relay.Stop(), 0);
}

}  // namespace
}  // namespace vmr::rpc
