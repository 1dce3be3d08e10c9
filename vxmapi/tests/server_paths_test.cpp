// The library's paths to a server, through the real cmdrelay and cmdserver: a server
// called 127.0.0.2 is reached through the command relay (it is this machine, under a
// name the library does not take for its own), "localhost" by the library itself.
// Several programs share the relay and its one block, each getting the answers to its
// own requests; every password the rule takes goes whole on every path; read-only
// privilege drops the write privilege on every path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "api/service_records.h"
#include "console/core/sessions/api_binding.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "platform/tests/test_util.h"
#include "platform/window_endpoint.h"
#include "rpc/server/password_file.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"
#include "vxmapi/tests/relay_client_process.h"

namespace vmr::console {
namespace {

using test::ClientProcess;

constexpr const char* kServer = "127.0.0.2";

// True once the main thread of process `pid` has slept in one of the system calls
// `nrs` for a while, within `timeout_ms`.
bool SleepsIn(pid_t pid, std::initializer_list<long> nrs, int timeout_ms) {
  int seen = 0;
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    seen = platform::test::BlockedIn(pid, pid, nrs) ? seen + 1 : 0;
    if (seen == 4) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A wait for a message's answer.
bool WaitsForAnAnswer(pid_t pid, int timeout_ms) { return SleepsIn(pid, {SYS_poll, SYS_ppoll}, timeout_ms); }

class ServerPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(svc_.running());
    file_ = rpc::PasswordFilePath((platform::MachineRoot() / std::string(api::kServiceDirName)).string());
    cmdserver_ = std::make_unique<rpc::test::DaemonProcess>("cmdserver");
    ASSERT_TRUE(cmdserver_->WaitUntil([] { return rpc::test::Registered(rpc::kTconfProgram); }))
        << "cmdserver did not register";
    cmdrelay_ = std::make_unique<rpc::test::DaemonProcess>("cmdrelay");
    ASSERT_TRUE(cmdrelay_->WaitUntil([] {
      return platform::FindWindow(std::string(rpc::relay::kWindowClass),
                                  std::string(rpc::relay::kWindowTitle)) != platform::kNoWindow;
    })) << "cmdrelay's window did not appear";
  }

  // The library in this process, bound by name as the full console binds it.
  void Bind() {
    ASSERT_EQ(binding_.Bind(), VxmApiBinding::kBound);
    uint16_t major = kConsoleApiMajor, minor = kConsoleApiMinor;
    ASSERT_EQ(api().vxmApiInitialize(kConsoleInitFlags, &major, &minor, nullptr, nullptr), 0u);
    bound_ = true;
  }
  void TearDown() override {
    if (bound_) api().vxmApiTerminate();
  }
  const VxmEntryPoints& api() const { return binding_.Entries(); }

  struct Session {
    VxmSessionRecord record{};
    uint32_t handle = 0;
  };
  Session Open(const std::string& name, const std::string& login_text, uint32_t login_status = 0) {
    Session s;
    uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
    platform::StoreText(open, 8, "TCP");
    platform::StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, name);
    EXPECT_EQ(api().rmOpenSession(open, &s.record), 0u) << name;
    uint8_t login[VXM_LOGIN_RECORD_SIZE] = {};
    platform::StoreU16(login, 1);
    platform::StoreU16(login + 2, static_cast<uint16_t>(login_text.size()));
    platform::StoreText(login + 4, 64, login_text);
    EXPECT_EQ(api().rmServerLogin(s.record, &s.handle, login), login_status) << name << ": " << login_text;
    return s;
  }
  void Close(const Session& s) {
    api().rmServerLogout(s.record, s.handle);
    api().rmCloseSession(s.record);
  }
  // Rescans the SCSI buses, a change; its status.
  uint32_t Rescan(const Session& s) {
    uint8_t block[VXM_REQUEST_BLOCK_SIZE] = {};
    std::memcpy(block + 8, s.record.bytes, sizeof s.record.bytes);
    platform::StoreU32(block + 76, s.handle);
    return api().vxmRescanSCSI(block);
  }
  uint32_t ReadStamp(const Session& s) {
    uint8_t block[VXM_REQUEST_BLOCK_SIZE] = {};
    std::memcpy(block + 8, s.record.bytes, sizeof s.record.bytes);
    platform::StoreU32(block + 76, s.handle);
    uint32_t stamp = 0;
    return api().vxmGetTimeStamp(block, &stamp);
  }
  // Two programs that change the password "Start1" (file_ holds it), both ready; the
  // relay is stalled, and the first started: it holds the turn and waits for the answer.
  void FirstWaitsForTheStalledRelay(ClientProcess& first, ClientProcess& second) {
    ASSERT_TRUE(rpc::WritePasswordFile(file_, "Start1"));
    ASSERT_EQ(first.Line(), "ready");
    ASSERT_EQ(second.Line(), "ready");
    cmdrelay_->Signal(SIGSTOP);
    first.Start();
    ASSERT_TRUE(WaitsForAnAnswer(first.pid(), 10'000)) << "the program did not come to wait for the relay";
  }
  std::string Stored() {
    std::string stored;
    EXPECT_TRUE(rpc::ReadPlainPassword(file_, &stored));
    return stored;
  }

  vmr::testing::TempRoot root_;
  vmr::testing::ArraySvcProcess svc_;
  std::filesystem::path file_;
  std::unique_ptr<rpc::test::DaemonProcess> cmdserver_, cmdrelay_;
  VxmApiBinding binding_;
  bool bound_ = false;
};

// Every length the rule takes, 1 to 31 bytes, on the library's own path and through
// the relay to the command server: the logon, the read-write privilege and Change
// Password take the password whole; a text one byte longer is another password,
// never cut to this one; 32 bytes are refused by the rule and nothing is stored.
TEST_F(ServerPathsTest, EveryPasswordTheRuleTakesGoesWholeOnEveryPath) {
  ASSERT_NO_FATAL_FAILURE(Bind());
  const std::string first = "Abcdefghij0123456789Klmnopqrst_Z";
  const std::string second = "Zyxwvutsrq9876543210Ponmlkjihg-A";
  for (const std::string name : {"localhost", kServer}) {
    for (size_t n = 1; n <= 31; ++n) {
      SCOPED_TRACE(name + ", " + std::to_string(n) + " bytes");
      const std::string password = first.substr(0, n), next = second.substr(0, n);
      const std::string longer = password + "x";
      ASSERT_TRUE(rpc::WritePasswordFile(file_, password));
      Session s = Open(name, "SUPERUSER " + password);
      EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, longer.c_str()), rpc::kStatusWrongPassword);
      EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, password.c_str()), 0u);
      EXPECT_EQ(api().rmChangePassword(s.record, s.handle, longer.c_str(), next.c_str()),
                rpc::kStatusWrongPassword);
      EXPECT_EQ(Stored(), password);
      EXPECT_EQ(api().rmChangePassword(s.record, s.handle, password.c_str(), next.c_str()), 0u);
      EXPECT_EQ(Stored(), next);
      Close(s);
    }
    SCOPED_TRACE(name + ", 32 bytes");
    const std::string password = first.substr(0, 31);
    ASSERT_TRUE(rpc::WritePasswordFile(file_, password));
    Session s = Open(name, "SUPERUSER " + password);
    EXPECT_EQ(api().rmChangePassword(s.record, s.handle, password.c_str(), first.c_str()),
              rpc::kStatusWrongPassword);
    EXPECT_EQ(Stored(), password);
    Close(s);
  }
}

// A password file that cannot be read is answered as such on every path (0x30014),
// not as a wrong old password, and nothing is written.
TEST_F(ServerPathsTest, AnUnreadablePasswordFileIsSaidOnEveryPath) {
  ASSERT_NO_FATAL_FAILURE(Bind());
  for (const std::string name : {"localhost", kServer}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(rpc::WritePasswordFile(file_, "Secret7"));
    Session s = Open(name, "SUPERUSER Secret7");
    std::filesystem::remove(file_);
    std::filesystem::create_directory(file_);  // there, but no file to read
    EXPECT_EQ(api().rmChangePassword(s.record, s.handle, "Secret7", "Other8"), rpc::kStatusPasswordFile);
    EXPECT_TRUE(std::filesystem::is_directory(file_));
    std::filesystem::remove(file_);
    Close(s);
  }
}

// Read-only privilege drops the write privilege of a login, here as on a remote
// server, until the password gives it back; a login without it has none to drop.
TEST_F(ServerPathsTest, ReadOnlyPrivilegeDropsTheWritePrivilegeOnEveryPath) {
  ASSERT_NO_FATAL_FAILURE(Bind());
  ASSERT_TRUE(rpc::WritePasswordFile(file_, "Secret7"));
  for (const std::string name : {"localhost", kServer}) {
    SCOPED_TRACE(name);
    Session s = Open(name, "SUPERUSER Secret7");
    EXPECT_EQ(Rescan(s), 0u);
    EXPECT_EQ(api().rmSetReadOnlyPrivilege(s.record, s.handle), 0u);
    EXPECT_EQ(Rescan(s), rpc::kStatusPrivilegeTooLow);
    EXPECT_EQ(ReadStamp(s), 0u);
    EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, "Secret7"), 0u);
    EXPECT_EQ(Rescan(s), 0u);
    Close(s);
    Session guest = Open(name, "CEHED ");
    EXPECT_EQ(api().rmSetReadOnlyPrivilege(guest.record, guest.handle), rpc::kStatusSessionUnknown);
    EXPECT_EQ(Rescan(guest), rpc::kStatusPrivilegeTooLow);
    Close(guest);
  }
}

// Two programs read two different arrays (DATA and SYSTEM) at once, thousands of
// times each: every answer is the program's own array.
TEST_F(ServerPathsTest, TwoProgramsReadingAtOnceEachGetTheirOwnRecord) {
  constexpr const char* kReads = "2000";
  ClientProcess data("vxmapi_relay_client", {"read", kServer, "29", kReads});
  ClientProcess system("vxmapi_relay_client", {"read", kServer, "34", kReads});
  ASSERT_EQ(data.Line(), "ready");
  ASSERT_EQ(system.Line(), "ready");
  data.Start();
  system.Start();
  // "<reads that answered another array> <reads that failed>"
  EXPECT_EQ(data.Line(), "0 0");
  EXPECT_EQ(system.Line(), "0 0");
}

// The same with the second program run by a member of the machine root's group, not
// its owner: the machine's turn on the relay's block is theirs as well.
TEST_F(ServerPathsTest, AMembersProgramAndTheOwnersReadingAtOnceEachGetTheirOwnRecord) {
  ASSERT_EQ(::chmod(root_.path().c_str(), 0750), 0);
  struct stat root_stat {};
  ASSERT_EQ(::stat(root_.path().c_str(), &root_stat), 0);
  constexpr const char* kReads = "2000";
  ClientProcess owners("vxmapi_relay_client", {"read", kServer, "29", kReads});
  ASSERT_EQ(owners.Line(), "ready");  // the owner's program makes the turn
  ClientProcess members("vxmapi_relay_client", {"read", kServer, "34", kReads}, platform::test::kNobody,
                        root_stat.st_gid);
  ASSERT_EQ(members.Line(), "ready");
  owners.Start();
  members.Start();
  EXPECT_EQ(owners.Line(), "0 0");
  EXPECT_EQ(members.Line(), "0 0");
}

// Two programs change the password from the same old one at once through the relay:
// one is done, the other is told its old password is wrong, and the file holds the
// winner's password.
TEST_F(ServerPathsTest, OfTwoPasswordChangesThroughTheRelayOneWins) {
  test::OneOfTwoChangesWinsEveryRound(file_, "Start1", 30, [](const std::string& old_password,
                                                             const std::string& new_password) {
    auto change = std::make_unique<ClientProcess>(
        "vxmapi_relay_client", std::vector<std::string>{"change", kServer, old_password, new_password});
    EXPECT_EQ(change->Line(), "ready");
    return change;
  });
}

// The relay stalled in the middle of a password change: the program that waits for it
// ends its wait on a stop, and a program that comes after it, while the relay is still
// stalled, gets its own change done once the relay goes on: the message the first one
// left behind is served against no request of anyone's.
TEST_F(ServerPathsTest, AProgramWaitingForAStalledRelayEndsOnAStopAndLeavesNothingToTheNext) {
  ClientProcess stopped("vxmapi_relay_client", {"change", kServer, "Start1", "First2"});
  ClientProcess next("vxmapi_relay_client", {"change", kServer, "Start1", "Second3"});
  ASSERT_NO_FATAL_FAILURE(FirstWaitsForTheStalledRelay(stopped, next));
  ::kill(stopped.pid(), SIGTERM);
  const bool ended = stopped.SaysWithin(5'000);
  if (!ended) cmdrelay_->Signal(SIGCONT);  // lets it end, so that the test can
  ASSERT_TRUE(ended) << "a program waiting for a stalled relay did not end on a stop";
  EXPECT_EQ(stopped.Line(), "a0008");

  next.Start();
  EXPECT_TRUE(WaitsForAnAnswer(next.pid(), 10'000));
  cmdrelay_->Signal(SIGCONT);
  EXPECT_EQ(next.Line(), "0");
  EXPECT_EQ(Stored(), "Second3");
}

// A program stalled (SIGSTOP) while it holds the machine's turn on the relay's block:
// another that waits for the turn ends its wait on a stop, with a status, and the
// first goes on once it runs again.
TEST_F(ServerPathsTest, AProgramWaitingBehindAStalledHolderEndsOnAStop) {
  ClientProcess holder("vxmapi_relay_client", {"change", kServer, "Start1", "First2"});
  ClientProcess waiter("vxmapi_relay_client", {"change", kServer, "Start1", "Second3"});
  // The holder takes the turn and waits for the relay, which is stalled; then it is
  // stalled itself, and the relay goes on.
  ASSERT_NO_FATAL_FAILURE(FirstWaitsForTheStalledRelay(holder, waiter));
  ::kill(holder.pid(), SIGSTOP);
  cmdrelay_->Signal(SIGCONT);

  waiter.Start();
  EXPECT_TRUE(SleepsIn(waiter.pid(), {SYS_futex}, 10'000)) << "the program did not come to wait for the turn";
  ::kill(waiter.pid(), SIGTERM);
  const bool ended = waiter.SaysWithin(5'000);
  ::kill(holder.pid(), SIGCONT);
  ASSERT_TRUE(ended) << "a program waiting for the turn did not end on a stop";
  EXPECT_EQ(waiter.Line(), "2001a");
  EXPECT_EQ(holder.Line(), "0");
  EXPECT_EQ(Stored(), "First2");
}

}  // namespace
}  // namespace vmr::console
