// This machine's own server through libvxmapi.so, as the full console binds it:
// read-write privilege and Change Password under each of the machine's names are
// checked against the access password that this machine's command server keeps,
// whether the command server (and the command relay) run or not, and fail closed
// when no password can be checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/core/sessions/api_binding.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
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

constexpr uint32_t kWrong = rpc::kStatusWrongPassword;
constexpr uint32_t kNoFile = rpc::kStatusPasswordFile;
constexpr const char* kRight = "Secret7";

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Whether process `pid` is stopped (state T in /proc/<pid>/stat).
bool Stopped(pid_t pid) {
  const std::string stat = Contents("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

class OwnServerPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(svc_.running());
    ASSERT_EQ(binding_.Bind(), VxmApiBinding::kBound);
    uint16_t major = kConsoleApiMajor, minor = kConsoleApiMinor;
    ASSERT_EQ(api().vxmApiInitialize(kConsoleInitFlags, &major, &minor, nullptr, nullptr), 0u);
    file_ = rpc::PasswordFilePath((platform::MachineRoot() / std::string(api::kServiceDirName)).string());
  }
  void TearDown() override {
    if (binding_.IsLoaded()) api().vxmApiTerminate();
    cmdrelay_.reset();
    cmdserver_.reset();
  }
  const VxmEntryPoints& api() const { return binding_.Entries(); }

  // This machine's command server and the command relay that reaches it.
  void StartCommandServer() {
    cmdserver_ = std::make_unique<rpc::test::DaemonProcess>("cmdserver");
    ASSERT_TRUE(cmdserver_->WaitUntil([] { return rpc::test::Registered(rpc::kTconfProgram); }))
        << "cmdserver did not register";
    cmdrelay_ = std::make_unique<rpc::test::DaemonProcess>("cmdrelay");
    ASSERT_TRUE(cmdrelay_->WaitUntil([] {
      return platform::FindWindow(std::string(rpc::relay::kWindowClass),
                                  std::string(rpc::relay::kWindowTitle)) != platform::kNoWindow;
    })) << "cmdrelay's window did not appear";
  }

  // A logged-on session of the console to the server called `name`.
  struct Session {
    VxmSessionRecord record{};
    uint32_t handle = 0;
  };
  Session Open(const std::string& name, const std::string& login_text = "CEHED ",
               uint32_t login_status = 0) {
    Session s;
    uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
    platform::StoreText(open, 8, "TCP");
    platform::StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, name);
    EXPECT_EQ(api().rmOpenSession(open, &s.record), 0u) << name;
    uint8_t login[VXM_LOGIN_RECORD_SIZE] = {};
    platform::StoreU16(login, 1);
    platform::StoreU16(login + 2, static_cast<uint16_t>(login_text.size()));
    platform::StoreText(login + 4, 64, login_text);
    EXPECT_EQ(api().rmServerLogin(s.record, &s.handle, login), login_status) << name;
    return s;
  }
  // The request block the console fills for a session: its record and login handle.
  static std::array<uint8_t, VXM_REQUEST_BLOCK_SIZE> BlockOf(const Session& s) {
    std::array<uint8_t, VXM_REQUEST_BLOCK_SIZE> block{};
    std::memcpy(block.data() + 8, s.record.bytes, sizeof s.record.bytes);
    platform::StoreU32(block.data() + 76, s.handle);
    return block;
  }

  // Every name of this machine, a wrong, an empty and the right password, with the
  // password file missing, damaged or set.
  void ExpectPrivilegeGuarded(const std::string& phase) {
    const struct {
      const char* what;
      const char* content;  // nullptr: no file; else the file's bytes
      uint32_t wrong, empty, right;
    } files[] = {
        {"no password file", nullptr, kNoFile, kNoFile, kNoFile},
        {"a file without its seed", "Secret7\r\n", kNoFile, kNoFile, kNoFile},
        {"a file cut short", "1234,", kNoFile, kNoFile, kNoFile},
        {"a file holding an empty password", "1234,\r\n", kNoFile, kNoFile, kNoFile},
        {"the password set", "", kWrong, kWrong, 0},
    };
    for (const auto& f : files) {
      std::filesystem::remove(file_);
      if (f.content && *f.content) {
        std::ofstream(file_, std::ios::binary) << f.content;
      } else if (f.content) {
        ASSERT_TRUE(rpc::WritePasswordFile(file_, kRight));
      }
      for (const std::string& name : {std::string("localhost"), std::string("127.0.0.1"), HostName()}) {
        SCOPED_TRACE(phase + ", " + f.what + ", " + name);
        Session s = Open(name);
        EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, "notthepw"), f.wrong);
        EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, ""), f.empty);
        EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, kRight), f.right);
        // A password that holds the right one and more is another password.
        EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, "Secret7 "), f.wrong);
        EXPECT_EQ(api().rmServerLogout(s.record, s.handle), 0u);
        EXPECT_EQ(api().rmCloseSession(s.record), 0u);
      }
    }
  }

  vmr::testing::TempRoot root_;
  vmr::testing::ArraySvcProcess svc_;
  VxmApiBinding binding_;
  std::filesystem::path file_;
  std::unique_ptr<rpc::test::DaemonProcess> cmdserver_, cmdrelay_;
};

TEST_F(OwnServerPasswordTest, ReadWritePrivilegeNeedsThePasswordUnderEveryNameOfThisMachine) {
  ASSERT_NO_FATAL_FAILURE(ExpectPrivilegeGuarded("without cmdserver"));
  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  ASSERT_NO_FATAL_FAILURE(ExpectPrivilegeGuarded("with cmdserver and cmdrelay"));
}

TEST_F(OwnServerPasswordTest, ChangePasswordReplacesThePasswordFileOnlyForTheRightOldPassword) {
  const struct {
    const char* set_first;  // the administrator sets this password first (as vmrpassword does)
    const char* old_password;
    const char* new_password;
    uint32_t status;
    const char* stored_after;  // nullptr: no file
  } steps[] = {
      // Without a file nothing can be checked: no password is defined from here.
      {nullptr, "", "First1", kNoFile, nullptr},
      {nullptr, "First1", "Second2", kNoFile, nullptr},
      {kRight, "wrong", "Second2", kWrong, kRight},
      {nullptr, "", "Second2", kWrong, kRight},
      {nullptr, kRight, "with blank", rpc::kStatusPasswordHasBlank, kRight},
      {nullptr, kRight, "", rpc::kStatusPasswordHasBlank, kRight},
      {nullptr, kRight, "0123456789012345678901234567890123", kWrong, kRight},
      {nullptr, kRight, "Second2", 0, "Second2"},
      {nullptr, kRight, "Third3", kWrong, "Second2"},
      {nullptr, "Second2", "Third3", 0, "Third3"},
  };
  Session s = Open("localhost");
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.old_password) + " -> " + step.new_password);
    if (step.set_first) {
      ASSERT_TRUE(rpc::WritePasswordFile(file_, step.set_first));
    }
    const bool existed = std::filesystem::exists(file_);
    const std::string before = existed ? Contents(file_) : std::string();
    EXPECT_EQ(api().rmChangePassword(s.record, s.handle, step.old_password, step.new_password), step.status);
    if (!step.stored_after) {
      EXPECT_FALSE(std::filesystem::exists(file_));
      continue;
    }
    std::string stored;
    ASSERT_TRUE(rpc::ReadPlainPassword(file_, &stored));
    EXPECT_EQ(stored, step.stored_after);
    if (step.status != 0) {
      EXPECT_EQ(Contents(file_), before) << "a refused change touched the file";
    } else {
      struct stat st {};
      ASSERT_EQ(::stat(file_.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      // The new password is the one every name of this machine now takes.
      Session other = Open("127.0.0.1");
      EXPECT_EQ(api().rmSetReadWritePrivilege(other.record, other.handle, step.stored_after), 0u);
      EXPECT_EQ(api().rmSetReadWritePrivilege(other.record, other.handle, step.old_password), kWrong);
    }
  }
}

// A local session is guarded as a remote one: until its login holds the read-write
// privilege, every change answers 0x30012 and is not done, whatever was tried for
// the privilege; reading stays open. The privilege belongs to the login that got it.
TEST_F(OwnServerPasswordTest, ALocalSessionChangesNothingUntilItHoldsThePrivilege) {
  constexpr uint32_t kData = 29;   // the array DATA of the shipped configuration
  constexpr uint32_t kDrive = 24;  // one of its drives
  constexpr uint32_t kTooLow = rpc::kStatusPrivilegeTooLow;
  constexpr uint32_t kNotAsked = 0xffffffff;
  auto array_name = [&](const Session& s) {
    auto block = BlockOf(s);
    api::ApiComponent c{};
    uint32_t size = c.size();
    EXPECT_EQ(api().vxmGetLogicalComponent(block.data(), kData, c.data(), &size), 0u);
    return platform::LoadText(c.data() + api::comp::array::kName, api::comp::array::kNameSize);
  };
  auto drive_down = [&](const Session& s) {
    auto block = BlockOf(s);
    api::ApiComponent c{};
    uint32_t size = c.size();
    EXPECT_EQ(api().vxmGetPhysicalComponent(block.data(), kDrive, c.data(), &size), 0u);
    return platform::LoadU32(c.data() + api::comp::device::kState) == api::comp::kDeviceDown;
  };
  // Renames DATA and downs the drive; both statuses.
  auto change = [&](const Session& s, uint32_t* renamed, uint32_t* downed) {
    auto block = BlockOf(s);
    uint32_t stamp = 0;
    ASSERT_EQ(api().vxmGetTimeStamp(block.data(), &stamp), 0u);
    uint8_t alias[api::alias_request::kWireSize] = {};
    platform::StoreU32(alias + api::alias_request::kArray, kData);
    platform::StoreText(alias + api::alias_request::kName, api::alias_request::kNameSize, "TAKEN");
    platform::StoreU32(alias + api::alias_request::kStamp, stamp);
    *renamed = api().amChangeAlias(block.data(), alias);
    // A rename that went through moved the configuration on: the down is meant for the new one.
    ASSERT_EQ(api().vxmGetTimeStamp(block.data(), &stamp), 0u);
    uint8_t down[api::down_request::kWireSize] = {};
    platform::StoreU32(down + api::down_request::kDevice, kDrive);
    platform::StoreU32(down + api::down_request::kStamp, stamp);
    *downed = api().amDownADrive(block.data(), down);
  };
  const struct {
    const char* what;
    bool file;              // the access password is set
    std::string login;      // the login text
    uint32_t login_status;  // what the login answers
    const char* password;   // given for the privilege afterwards (nullptr: not asked)
    uint32_t privilege_status;
  } refused[] = {
      {"a wrong password", true, "CEHED ", 0, "notthepw", kWrong},
      {"an empty password", true, "CEHED ", 0, "", kWrong},
      {"no privilege asked", true, "CEHED ", 0, nullptr, kNotAsked},
      {"a password file this process cannot read", false, "CEHED ", 0, kRight, kNoFile},
      {"a superuser login with a wrong password", true, "SUPERUSER notthepw", kWrong, nullptr, kNotAsked},
      {"an unknown user", true, "GUEST ", rpc::kStatusUnknownUser, nullptr, kNotAsked},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file_);
    if (c.file) {
      ASSERT_TRUE(rpc::WritePasswordFile(file_, kRight));
    }
    Session s = Open("localhost", c.login, c.login_status);
    if (c.login_status != 0) {
      s.handle = 0;  // the console then has no login; its block names none
    } else if (c.password) {
      EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, c.password), c.privilege_status);
    }
    uint32_t renamed = 0, downed = 0;
    ASSERT_NO_FATAL_FAILURE(change(s, &renamed, &downed));
    EXPECT_EQ(renamed, kTooLow);
    EXPECT_EQ(downed, kTooLow);
    EXPECT_EQ(array_name(s), "DATA");
    EXPECT_FALSE(drive_down(s));
    api().rmServerLogout(s.record, s.handle);
    api().rmCloseSession(s.record);
  }

  // The right password, given to one login: that login changes, another does not.
  ASSERT_TRUE(rpc::WritePasswordFile(file_, kRight));
  Session guest = Open(HostName());
  Session privileged = Open("127.0.0.1");
  ASSERT_EQ(api().rmSetReadWritePrivilege(privileged.record, privileged.handle, kRight), 0u);
  uint32_t renamed = 0, downed = 0;
  ASSERT_NO_FATAL_FAILURE(change(guest, &renamed, &downed));
  EXPECT_EQ(renamed, kTooLow);
  EXPECT_EQ(downed, kTooLow);
  ASSERT_NO_FATAL_FAILURE(change(privileged, &renamed, &downed));
  EXPECT_EQ(renamed, 0u);
  EXPECT_EQ(downed, 0u);
  EXPECT_EQ(array_name(guest), "TAKEN");
  EXPECT_TRUE(drive_down(guest));
  // Logged out, its handle grants nothing any more.
  api().rmServerLogout(privileged.record, privileged.handle);
  auto block = BlockOf(privileged);
  EXPECT_EQ(api().vxmRescanSCSI(block.data()), kTooLow);
  // A superuser's login with the right password holds the privilege from the start.
  Session superuser = Open("localhost", std::string("SUPERUSER ") + kRight);
  block = BlockOf(superuser);
  EXPECT_EQ(api().vxmRescanSCSI(block.data()), 0u);
}

// Two changes of the password from the same old one, started together in two
// processes: one is done, the other is told that the old password is wrong, and the
// file holds the winner's password.
TEST_F(OwnServerPasswordTest, OfTwoChangesAtOnceOneWinsAndTheOtherIsRefused) {
  test::OneOfTwoChangesWinsEveryRound(file_, kRight, 100, [](const std::string& old_password,
                                                            const std::string& new_password) {
    return std::make_unique<test::ClientProcess>("vxmapi_password_writer",
                                                 std::vector<std::string>{old_password, new_password});
  });
}

// The cehed-access flag of this machine is its command server's: the query answers
// it (guests allowed while no command server runs), and a change needs a session
// holding the read-write privilege and the access password this process found
// right, which the command server checks again.
TEST_F(OwnServerPasswordTest, CehedAccessOfTheOwnServerIsThisMachinesCommandServers) {
  ASSERT_TRUE(rpc::WritePasswordFile(file_, kRight));
  auto query = [&](const std::string& name, uint32_t* flag) {
    Session q = Open(name);
    *flag = 0xffff;
    const uint32_t status = api().rmGuestManagement(q.record, q.handle, rpc::kGuestQuery, flag);
    api().rmServerLogout(q.record, q.handle);
    api().rmCloseSession(q.record);
    return status;
  };
  auto change = [&](Session& on, uint16_t operation, uint32_t* flag) {
    *flag = 0xffff;
    return api().rmGuestManagement(on.record, on.handle, operation, flag);
  };
  Session s = Open("localhost");
  Session by_address = Open("127.0.0.1");
  Session by_host = Open(HostName());
  uint32_t flag = 0;

  // No command server: nothing restricts guests, and nothing can be changed.
  EXPECT_EQ(query("localhost", &flag), 0u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, "notthepw"), kWrong);
  EXPECT_EQ(change(s, rpc::kGuestDisable, &flag), rpc::kStatusPrivilegeTooLow);
  ASSERT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, kRight), 0u);
  EXPECT_EQ(change(s, rpc::kGuestDisable, &flag), 0x20007u);

  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  EXPECT_EQ(api().rmSetReadWritePrivilege(by_address.record, by_address.handle, ""), kWrong);
  EXPECT_EQ(change(by_address, rpc::kGuestDisable, &flag), rpc::kStatusPrivilegeTooLow);
  ASSERT_EQ(api().rmSetReadWritePrivilege(by_address.record, by_address.handle, kRight), 0u);
  EXPECT_EQ(change(by_address, rpc::kGuestDisable, &flag), 0u);
  EXPECT_EQ(flag, 0u);
  for (const std::string& name : {std::string("localhost"), std::string("127.0.0.1"), HostName()}) {
    EXPECT_EQ(query(name, &flag), 0u) << name;
    EXPECT_EQ(flag, 0u) << name;
  }
  // The password changed behind the console's back: the command server refuses it.
  ASSERT_TRUE(rpc::WritePasswordFile(file_, "Other8"));
  EXPECT_EQ(change(s, rpc::kGuestEnable, &flag), kWrong);
  EXPECT_EQ(query("localhost", &flag), 0u);
  EXPECT_EQ(flag, 0u);
  ASSERT_EQ(api().rmSetReadWritePrivilege(by_host.record, by_host.handle, "Other8"), 0u);
  EXPECT_EQ(change(by_host, rpc::kGuestEnable, &flag), 0u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(query("localhost", &flag), 0u);
  EXPECT_EQ(flag, 1u);

  // Guests shut out, then the command relay gone: this root's command server is
  // reached without it and answers its flag.
  ASSERT_EQ(change(by_host, rpc::kGuestDisable, &flag), 0u);
  cmdrelay_.reset();
  EXPECT_EQ(query("localhost", &flag), 0u);
  EXPECT_EQ(flag, 0u);
  // The command server stalled: it holds its flag, which can no longer be asked. The
  // query says so; it reports no flag it did not read.
  cmdserver_->Signal(SIGSTOP);
  ASSERT_TRUE(cmdserver_->WaitUntil([&] { return Stopped(cmdserver_->pid()); }));
  for (const std::string& name : {std::string("localhost"), HostName()}) {
    EXPECT_EQ(query(name, &flag), 0x20007u) << name;
    EXPECT_EQ(flag, 0xffffu) << name;
  }
  cmdserver_->Signal(SIGCONT);
}

}  // namespace
}  // namespace vmr::console
