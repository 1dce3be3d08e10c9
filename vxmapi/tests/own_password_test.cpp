// This machine's own server through libvxmapi.so, as the full console binds it:
// read-write privilege and Change Password under each of the machine's names are
// checked against the access password that this machine's command server keeps,
// whether the command server (and the command relay) run or not, and fail closed
// when no password can be checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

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
  Session Open(const std::string& name) {
    Session s;
    uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
    platform::StoreText(open, 8, "TCP");
    platform::StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, name);
    EXPECT_EQ(api().rmOpenSession(open, &s.record), 0u) << name;
    uint8_t login[VXM_LOGIN_RECORD_SIZE] = {};
    platform::StoreU16(login, 1);
    platform::StoreU16(login + 2, 6);
    platform::StoreText(login + 4, 64, "CEHED ");
    EXPECT_EQ(api().rmServerLogin(s.record, &s.handle, login), 0u) << name;
    return s;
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

// The cehed-access flag of this machine is its command server's: the query answers
// it (guests allowed while no command server runs), and a change needs the access
// password this process found right, which the command server checks again.
TEST_F(OwnServerPasswordTest, CehedAccessOfTheOwnServerIsThisMachinesCommandServers) {
  ASSERT_TRUE(rpc::WritePasswordFile(file_, kRight));
  auto guests = [&](const std::string& name, uint16_t operation, uint32_t* flag) {
    Session s = Open(name);
    *flag = 0xffff;
    const uint32_t status = api().rmGuestManagement(s.record, s.handle, operation, flag);
    api().rmServerLogout(s.record, s.handle);
    api().rmCloseSession(s.record);
    return status;
  };
  Session s = Open("localhost");
  uint32_t flag = 0;

  // No command server: nothing restricts guests, and nothing can be changed.
  EXPECT_EQ(guests("localhost", rpc::kGuestQuery, &flag), 0u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, "notthepw"), kWrong);
  EXPECT_EQ(guests("localhost", rpc::kGuestDisable, &flag), rpc::kStatusPrivilegeTooLow);
  ASSERT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, kRight), 0u);
  EXPECT_EQ(guests("localhost", rpc::kGuestDisable, &flag), 0x20007u);

  ASSERT_NO_FATAL_FAILURE(StartCommandServer());
  EXPECT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, ""), kWrong);
  EXPECT_EQ(guests("127.0.0.1", rpc::kGuestDisable, &flag), rpc::kStatusPrivilegeTooLow);
  ASSERT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, kRight), 0u);
  EXPECT_EQ(guests("127.0.0.1", rpc::kGuestDisable, &flag), 0u);
  EXPECT_EQ(flag, 0u);
  for (const std::string& name : {std::string("localhost"), std::string("127.0.0.1"), HostName()}) {
    EXPECT_EQ(guests(name, rpc::kGuestQuery, &flag), 0u) << name;
    EXPECT_EQ(flag, 0u) << name;
  }
  // The password changed behind the console's back: the command server refuses it.
  ASSERT_TRUE(rpc::WritePasswordFile(file_, "Other8"));
  EXPECT_EQ(guests("localhost", rpc::kGuestEnable, &flag), kWrong);
  EXPECT_EQ(guests("localhost", rpc::kGuestQuery, &flag), 0u);
  EXPECT_EQ(flag, 0u);
  ASSERT_EQ(api().rmSetReadWritePrivilege(s.record, s.handle, "Other8"), 0u);
  EXPECT_EQ(guests(HostName(), rpc::kGuestEnable, &flag), 0u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(guests("localhost", rpc::kGuestQuery, &flag), 0u);
  EXPECT_EQ(flag, 1u);
}

}  // namespace
}  // namespace vmr::console
